// The dialog for one misspelt occurrence: the word, the text around it,
// Aspell's suggestions, and Replace, Replace all, Ignore, Add and Cancel.
#pragma once

#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/windowid.h>

class wxListBox;

namespace velmora::spelling {

class results_dialog : public wxDialog {
 public:
  // `context` is the editor text around the word.
  results_dialog(wxWindow* parent, const std::u32string& word, const std::u32string& context,
                 const std::vector<std::u32string>& suggestions);

  // The selected suggestion, or the word when none is selected.
  std::u32string replacement() const;

  // Each command button ends the dialog with its own id, reserved from the
  // toolkit while the dialog lives; Cancel ends it with wxID_CANCEL.
  wxWindowIDRef replace_id, replace_all_id, ignore_id, add_id;

 private:
  std::u32string word_;
  wxListBox* list_ = nullptr;
};

}  // namespace velmora::spelling
