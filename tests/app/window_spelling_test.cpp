// The window's spelling commands: F7 on a tab, the language among the
// installed dictionaries, and the Aspell executable override.
#include <chrono>
#include <thread>

#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "gui/message_answer.hpp"
#include "app/spelling_options.hpp"
#include "support/temp_folder.hpp"
#include "app/window_fixture.hpp"
#include "spelling/aspell_fixture.hpp"
#include "spelling/language_dialog.hpp"
#include "spelling/spell_check.hpp"
#include "support/threads.hpp"

namespace velmora::test {
namespace {

using velmora::testing::message_answer;

using answer_dialog = velmora::testing::answer;

class answer_file : public wxExpectModalBase<wxFileDialog, answer_file> {
 public:
  explicit answer_file(std::string folder) : folder_(std::move(folder)) {}

 protected:
  int OnInvoked(wxFileDialog* dialog) const override {
    EXPECT_EQ(dialog->GetMessage(), "Choose Aspell executable");
    EXPECT_EQ(dialog->GetDirectory().utf8_string(), folder_);
    return wxID_CANCEL;
  }

 private:
  std::string folder_;
};

std::string config_text(Mywin* win) { return velmora::testing::read_bytes(win->settings_file); }

class WindowSpellingTest : public WindowTest {
 protected:
  std::unique_ptr<velmora::testing::scoped_env> path;
  void SetUp() override {
    WindowTest::SetUp();
    // PATH is pointed at a folder under the temporary home that nothing creates, so no Aspell on
    // the system path can be found and only an explicitly configured executable is ever run.
    path = std::make_unique<velmora::testing::scoped_env>("PATH", (home->path() / "nowhere").string());
  }
  void TearDown() override {
    // The window is torn down while PATH still points nowhere, and only then is the override
    // undone.
    WindowTest::TearDown();
    path.reset();
  }
  // Writes a shell script with the given body under home/fake and makes it the configured Aspell
  // executable, so the spelling commands run the script instead of a real Aspell.
  void fake_aspell(const std::string& body) {
    velmora::testing::write_fake_aspell(home->path() / "fake/aspell", home->path() / "fake", body);
    win->spell_options().set_aspell_path(wxsupport::from_wx(wxString::FromUTF8((home->path() / "fake/aspell").string())));
  }
};

TEST_F(WindowSpellingTest, LanguageIsChosenAmongTheInstalledDictionaries) {
  start();
  // The fake lists " en_GB ", "de" and "en_GB"; the dialog shows two rows, so surrounding spaces
  // are trimmed and the duplicate merged, and the current language en_GB starts selected. Row 0 is
  // "de", which comes first though it is printed second.
  fake_aspell("printf ' en_GB \\nde\\nen_GB\\n'");
  wxTEST_DIALOG(choose("Options", L"Spell-check language\u2026"), answer_dialog([](wxDialog* d) {
                  auto* list = dynamic_cast<wxListBox*>(
                      wxWindow::FindWindowByName("Installed Aspell language dictionaries", d));
                  EXPECT_EQ(list->GetCount(), 2u);
                  EXPECT_EQ(list->GetStringSelection(), "en_GB");
                  list->SetSelection(0);
                  return wxID_OK;
                }));
  EXPECT_EQ(win->spell_options().language(), U"de");
  EXPECT_NE(config_text(win).find("spell_language=de"), std::string::npos);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Spell-check language set to de"});

  // Cancelling keeps the stored language and says nothing.
  wxTEST_DIALOG(choose("Options", L"Spell-check language\u2026"),
                answer_dialog([](wxDialog*) { return wxID_CANCEL; }));
  EXPECT_EQ(win->spell_options().language(), U"de");
  EXPECT_TRUE(spoken().empty());

  // With the override cleared and PATH pointing nowhere, no executable is found, so the command
  // shows the no-dictionaries message instead of the list.
  win->spell_options().set_aspell_path({});
  wxTEST_DIALOG(choose("Options", L"Spell-check language\u2026"),
                message_answer(spelling::NO_DICTIONARIES, "Spell-check language", wxID_OK));
  EXPECT_TRUE(spoken().empty());
}

TEST_F(WindowSpellingTest, OverrideStartsInTheWorkingDirectoryAndIsStored) {
  start();
  // With no override stored, the file dialog starts in the working directory, and cancelling it
  // writes no aspell_path key.
  wxTEST_DIALOG(choose("Options", L"Advanced: set Aspell executable\u2026"),
                answer_file(win->working_directory.string()));
  EXPECT_EQ(config_text(win).find("aspell_path"), std::string::npos);

  win->set_aspell_path(wxString::FromUTF8((home->path() / "tools/aspell").string()));
  EXPECT_EQ(win->spell_options().aspell_path(), wxsupport::from_wx(wxString::FromUTF8((home->path() / "tools/aspell").string())));
  EXPECT_NE(config_text(win).find("aspell_path=" + (home->path() / "tools/aspell").string()), std::string::npos);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Aspell executable override updated."});
  // Once an override is stored, the dialog starts in that executable's folder.
  wxTEST_DIALOG(choose("Options", L"Advanced: set Aspell executable\u2026"),
                answer_file((home->path() / "tools").string()));

  // With a runtime beside the program, the user is asked first.
  win->application_directory = home->path() / "app";
  // An executable at app/aspell/bin/aspell under application_directory makes the command ask about
  // the bundled runtime first; after No nothing is spoken.
  velmora::testing::write_fake_aspell(home->path() / "app/aspell/bin/aspell", home->path(), "");
  wxTEST_DIALOG(choose("Options", L"Advanced: set Aspell executable\u2026"),
                message_answer(spelling::BUNDLED_ASPELL_QUESTION, "Aspell executable", wxID_NO));
  EXPECT_TRUE(spoken().empty());
}

TEST_F(WindowSpellingTest, F7ChecksTheCurrentTabThroughTheRealAspell) {
  start();
  // The real Aspell with English dictionaries, on a text where "wrld" is misspelled.
  win->spell_options().set_aspell_path(U"/usr/bin/aspell");
  win->spell_options().set_language(U"en");
  DocumentPanel* doc = win->add_document(std::nullopt, std::nullopt, U"Hello wrld.");
  // Clears queued speech so only the words caused by F7 are checked.
  speech_test::take();
  send_key(doc->editor, WXK_F7);
  wxTEST_DIALOG(
      {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (win->spell_checker()->running() > 0 && std::chrono::steady_clock::now() < until) {
          pump_events();
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      },
      answer_dialog([](wxDialog* d) {
        // The correction dialog names a control after the misspelled word.
        EXPECT_NE(wxWindow::FindWindowByName("Context for misspelled word wrld", d), nullptr);
        return wxID_CANCEL;
      }));
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Checking spelling\u2026", U"Spell check complete."}));

  // Closing the window while a check runs ends nothing badly: its worker
  // is gone (so nothing of it can come later) and it reported nothing.
  fake_aspell("sleep 1; printf 'wrld\\n'");
  // The thread count before F7 lets threads_come_down_to show that the worker ended.
  const std::size_t threads = velmora::testing::thread_count();
  send_key(doc->editor, WXK_F7);
  close_window();
  EXPECT_TRUE(velmora::testing::threads_come_down_to(threads)) << "the check's worker outlives the window";
  pump_events();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Checking spelling\u2026"});
}

}  // namespace
}  // namespace velmora::test
