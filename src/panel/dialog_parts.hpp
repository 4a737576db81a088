// Pieces shared by the panel's small modal dialogs.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

#include <wx/sizer.h>
#include <wx/stattext.h>

namespace velmora::panel {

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

}  // namespace velmora::panel
