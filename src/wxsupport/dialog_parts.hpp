// Pieces shared by the panel's small modal dialogs.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

namespace velmora::wxsupport {

// A two-column form: each row a label and its field, the field column
// growing. Each label is made before its field (`make` builds the field):
// GTK relates a label to the control made right after it.
inline wxFlexGridSizer* labelled_fields(
    wxWindow* dialog, std::initializer_list<std::pair<wxString, std::function<wxWindow*()>>> rows, int gap) {
  auto* grid = new wxFlexGridSizer(static_cast<int>(rows.size()), 2, gap, gap);
  grid->AddGrowableCol(1, 1);
  for (const auto& [caption, make] : rows) {
    grid->Add(new wxStaticText(dialog, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(make(), 1, wxEXPAND);
  }
  return grid;
}

// A dialog that a command inside it ends whether or not it runs modally (a
// test answers it without a modal loop).
class closable_dialog : public wxDialog {
 public:
  using wxDialog::wxDialog;
  void finish(int code) {
    SetReturnCode(code);
    EndDialog(code);
  }
};

// The modal dialog the user is in (the newest, when one opened another), or
// none.
inline wxDialog* modal_dialog() {
  for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
    if (auto* dialog = dynamic_cast<wxDialog*>(*it); dialog && dialog->IsModal()) return dialog;
  return nullptr;
}

}  // namespace velmora::wxsupport
