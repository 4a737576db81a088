// Mywin's spelling commands: the check of a tab, the language and the Aspell
// executable override.
#include <wx/confbase.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "app/mywin.hpp"
#include "app/spelling_options.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/speak.hpp"
#include "spelling/language_dialog.hpp"
#include "spelling/spell_check.hpp"
#include "text/utf8.hpp"

namespace velmora {

using wxsupport::from_wx;
using wxsupport::to_wx;

// Does nothing when no spell checker exists; the check itself is run by the checker.
void Mywin::start_spellcheck(DocumentPanel& doc) {
  if (spell_checker_) spell_checker_->start(doc);
}

// Only languages that Aspell reports as installed can be offered. With none, an information box
// explains this and the setting stays as it was.
void Mywin::choose_spell_language() {
  const std::vector<std::u32string> languages = available_aspell_languages();
  if (languages.empty()) {
    wxMessageBox(spelling::NO_DICTIONARIES, "Spell-check language", wxOK | wxICON_INFORMATION, this);
    return;
  }
  const auto chosen = spelling::choose_language(this, languages, spelling_->language());
  if (!chosen) return;
  spelling_->set_language(*chosen);
  // Flushed at once, so the choice is on disk even if the program ends badly before exit.
  config->Write("spell_language", to_wx(spelling_->language()));
  config->Flush();
  speak(U"Spell-check language set to " + spelling_->language(), true);
}

// When a bundled executable exists, the user is asked first, and any answer but Yes keeps the
// current override.
void Mywin::choose_aspell_executable() {
  if (bundled_aspell_executable() &&
      wxMessageBox(spelling::BUNDLED_ASPELL_QUESTION, "Aspell executable", wxYES_NO | wxICON_INFORMATION, this) !=
          wxYES)
    return;
  // The dialog opens in the folder of the current override, or in the working directory when none
  // is set.
  const std::filesystem::path start =
      spelling_->aspell_path().empty() ? working_directory
                                       : std::filesystem::path(text::to_utf8(spelling_->aspell_path())).parent_path();
  wxFileDialog dialog(this, "Choose Aspell executable", wxString::FromUTF8(start.string()), wxEmptyString,
                      wxFileSelectorDefaultWildcardStr, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Cancel or an empty path leaves the override untouched.
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  set_aspell_path(dialog.GetPath());
}

// The new path goes both into the spelling settings and into the config, flushed at once, and is
// then announced.
void Mywin::set_aspell_path(const wxString& path) {
  spelling_->set_aspell_path(from_wx(path));
  config->Write("aspell_path", path);
  config->Flush();
  speak(U"Aspell executable override updated.", true);
}

}  // namespace velmora
