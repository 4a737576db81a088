/*
 * Lets the user pick one of the installed languages in a modal, resizable dialog with a
 * single-choice list, with `current` preselected. It returns the chosen name, or nothing when the
 * dialog is cancelled or no row is selected.
 */
#include "spelling/language_dialog.hpp"

#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"

namespace velmora::spelling {

using wxsupport::from_wx;
using wxsupport::to_wx;

std::optional<std::u32string> choose_language(wxWindow* parent, const std::vector<std::u32string>& languages,
                                              std::u32string_view current) {
  wxDialog dialog(parent, wxID_ANY, "Spell-check language", wxDefaultPosition, wxSize(480, 400),
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Choose an installed Aspell dictionary:"), 0, wxALL, 8);
  wxArrayString rows;
  // If `current` is not in the list, selected stays 0 and the first row is preselected. If it
  // appears twice, the later row wins.
  int selected = 0;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    rows.Add(to_wx(languages[i]));
    if (languages[i] == current) selected = static_cast<int>(i);
  }
  auto* list = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, rows, wxLB_SINGLE);
  setname(list, "Installed Aspell language dictionaries");
  sizer->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  // An empty list has no row 0 to select.
  if (!rows.IsEmpty()) list->SetSelection(selected);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizer(sizer);
  list->SetFocus();
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  const int row = list->GetSelection();
  // With an empty list nothing is selected, so even OK returns nothing.
  if (row == wxNOT_FOUND) return std::nullopt;
  return from_wx(list->GetString(static_cast<unsigned>(row)));
}

}  // namespace velmora::spelling
