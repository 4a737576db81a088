/*
 * Builds the dialog for one unknown word: a label, a read-only field with the surrounding text, a
 * single-choice list of suggestions and five buttons. Each command button ends the modal loop with
 * its own id, so the value ShowModal returns names the action the caller should take. Once
 * ShowModal has returned, replacement() reads the list's selection, so the caller must read it
 * while the dialog object still exists.
 */
#include "spelling/results_dialog.hpp"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"

namespace velmora::spelling {

using wxsupport::from_wx;
using wxsupport::to_wx;

results_dialog::results_dialog(wxWindow* parent, const std::u32string& word, const std::u32string& context,
                               const std::vector<std::u32string>& suggestions)
    : wxDialog(parent, wxID_ANY, "Spell check", wxDefaultPosition, wxSize(600, 430),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      replace_id(NewControlId()),
      replace_all_id(NewControlId()),
      ignore_id(NewControlId()),
      add_id(NewControlId()),
      word_(word) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, "Unknown word: " + to_wx(word)), 0, wxALL, 8);
  auto* context_ctrl = new wxTextCtrl(this, wxID_ANY, to_wx(context), wxDefaultPosition, wxDefaultSize,
                                      wxTE_READONLY | wxTE_MULTILINE);
  setname(context_ctrl, "Context for misspelled word " + to_wx(word));
  sizer->Add(context_ctrl, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);

  wxArrayString choices;
  for (const std::u32string& s : suggestions) choices.Add(to_wx(s));
  // With no suggestions, the word itself is listed, so the list is never empty and selecting item
  // 0 always succeeds; Replace then writes the word back unchanged.
  if (choices.IsEmpty()) choices.Add(to_wx(word));
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, choices, wxLB_SINGLE);
  setname(list_, "Spelling suggestions");
  list_->SetSelection(0);
  // A screen reader reads the dialog's description with its title as each
  // dialog comes up; the label above is only the context field's, which it
  // does not read while the focus is on the list.
  set_description(this, "Unknown word: " + to_wx(word));
  sizer->Add(list_, 1, wxEXPAND | wxALL, 8);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& [id, label] : {std::pair<wxWindowID, const char*>{replace_id, "Replace"},
                                  {replace_all_id, "Replace all"},
                                  {ignore_id, "Ignore"},
                                  {add_id, "Add"}}) {
    auto* button = new wxButton(this, id, label);
    // The lambda captures this and only runs while the dialog is shown modally.
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) { EndModal(e.GetId()); });
    buttons->Add(button, 0, wxALL, 4);
  }
  // Cancel is not bound here; wxDialog ends the modal loop with wxID_CANCEL for this id on its
  // own.
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
  sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 4);
  SetSizer(sizer);
  // The first key press then moves among the suggestions rather than inside the context field.
  list_->SetFocus();
}

std::u32string results_dialog::replacement() const {
  const int sel = list_->GetSelection();
  // When nothing is selected, the original word is returned, so a replacement with it leaves the
  // text as it was.
  return sel == wxNOT_FOUND ? word_ : from_wx(list_->GetString(static_cast<unsigned>(sel)));
}

}  // namespace velmora::spelling
