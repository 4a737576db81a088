// The spell check of a tab: the worker and its completion, the results walk
// with each action, and the language dialog, against the real Aspell (with
// a home folder of the test's own) and a fake one for exact failures.
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include "gui/message_answer.hpp"
#include "gui/atspi_tree.hpp"
#include "panel/panel_fixture.hpp"
#include "spelling/aspell_fixture.hpp"
#include "spelling/aspell_runner.hpp"
#include "spelling/busy_notice.hpp"
#include "spelling/language_dialog.hpp"
#include "spelling/spell_check.hpp"
#include "support/threads.hpp"
#include "support/u.hpp"

namespace velmora::test {
namespace {

using spelling::spell_checker;
using velmora::testing::read_bytes;
using velmora::testing::temp_folder;
using velmora::testing::message_answer;

int button(wxWindow* dialog, const char* label) {
  wxWindow* b = wxWindow::FindWindowByLabel(label, dialog);
  EXPECT_NE(b, nullptr) << label;
  return b ? b->GetId() : wxID_NONE;
}

class SpellCheckTest : public PanelTest {
 protected:
  temp_folder t;
  velmora::testing::scoped_env home{"HOME", (t / "home").string()};
  spelling::aspell_setup setup;
  std::u32string language = U"en";
  std::unique_ptr<spell_checker> checker;

  void SetUp() override {
    PanelTest::SetUp();
    std::filesystem::create_directories(t / "home");
    setup.application_directory = t / "app";
    setup.aspell_path = U"/usr/bin/aspell";
    setup.user_dict_directory = t / "dict";
    setup.user_data_directory = t / "data";
    checker = std::make_unique<spell_checker>([this] { return setup; }, [this] { return language; });
  }
  void TearDown() override {
    checker.reset();
    PanelTest::TearDown();
  }

  // A fake Aspell: `list` prints LIST_OUT, `pipe` prints PIPE_OUT.
  void fake(const std::string& body) {
    velmora::testing::write_fake_aspell(t / "fake/aspell", t / "fake", body);
    setup.aspell_path = velmora::testing::U((t / "fake/aspell").string());
  }

  void wait_for_checks() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (checker->running() > 0 && std::chrono::steady_clock::now() < until) {
      pump_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(checker->running(), 0u);
  }
};

TEST_F(SpellCheckTest, WalksTheRealAspellsResultsWithEachAction) {
  DocumentPanel* doc = open(U"# Helo\n\nThe wrld and the wrld, `codde` [zorblex](http://x.org/qqzx) Teh.");
  checker->start(*doc);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Checking spelling\u2026"});
  wxTEST_DIALOG(
      wait_for_checks(),
      answer([](wxDialog* d) {
        EXPECT_EQ(d->GetTitle(), "Spell check");
        auto* list = child<wxListBox>(d, "Spelling suggestions");
        EXPECT_EQ(list->GetSelection(), 0);
        EXPECT_TRUE(list->HasFocus() || wxWindow::FindFocus() == list);
        list->SetSelection(list->FindString("Hello", true));
        EXPECT_NE(child<wxTextCtrl>(d, "Context for misspelled word Helo"), nullptr);
        return button(d, "Replace");
      }),
      answer([](wxDialog* d) { return button(d, "Ignore"); }),
      answer([](wxDialog* d) {
        // The context shows the text as changed by the first Replace.
        EXPECT_EQ(child<wxTextCtrl>(d, "Context for misspelled word wrld")->GetValue().substr(0, 7), "# Hello");
        auto* list = child<wxListBox>(d, "Spelling suggestions");
        list->SetSelection(list->FindString("world", true));
        return button(d, "Replace");
      }),
      answer([](wxDialog* d) { return button(d, "Add"); }), answer([](wxDialog*) { return wxID_CANCEL; }));
  EXPECT_EQ(text_of(doc->editor), U"# Hello\n\nThe wrld and the world, `codde` [zorblex](http://x.org/qqzx) Teh.");
  // The closing words wait for the word just added to be heard out.
  EXPECT_EQ(speech_test::take(),
            (std::vector<speech_test::utterance>{{U"Added zorblex to the personal dictionary.", true},
                                                 {U"Spell check complete.", false}}));
  EXPECT_NE(read_bytes(t / "home/.aspell.en.pws").find("zorblex"), std::string::npos);
  ASSERT_EQ(doc->spell_results.size(), 5u);
  EXPECT_EQ(doc->spell_results[4].word, U"Teh");
  EXPECT_EQ(doc->spell_results[4].start, 70u);  // moved by both replacements

  // Nothing left to find once the rest is mended.
  doc->replace_range(0, doc->editor_text().size(), U"The world and the world.");
  checker->start(*doc);
  wait_for_checks();
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Checking spelling\u2026",
                                                   U"Spell check complete. No spelling errors found."}));
}

TEST_F(SpellCheckTest, ReplaceAllIsLiteralWholeWordAndChecksAgain) {
  fake("case \"$*\" in *list*) grep -x Teh '" + (t / "fake/stdin").string() +
       "' || true ;; *) printf '& Teh 1 0: $1&\\\\x\\n' ;; esac");
  DocumentPanel* doc = open(U"Teh cat. teh Teh x-Teh Tehs _Teh_");
  wxTEST_DIALOG(
      {
        checker->start(*doc);
        wait_for_checks();
      },
      answer([](wxDialog* d) { return button(d, "Replace all"); }));
  // The occurrences the check offered, emphasised ones too; not the letters
  // within the longer words "x-Teh" and "Tehs", nor the other capitals.
  EXPECT_EQ(text_of(doc->editor), U"$1&\\x cat. teh $1&\\x x-Teh Tehs _$1&\\x_");
  // The count is heard out: what the new check says queues behind it.
  using said = std::vector<speech_test::utterance>;
  EXPECT_EQ(speech_test::take(),
            (said{{U"Checking spelling\u2026", true}, {U"Replaced 3 occurrences.", true},
                  {U"Checking spelling\u2026", false}, {U"Spell check complete. No spelling errors found.", false}}));

  // Nothing left after Replace all: the new check's outcome queues too.
  DocumentPanel* mended = open(U"Teh cat.");
  speech_test::take();
  wxTEST_DIALOG(
      {
        checker->start(*mended);
        wait_for_checks();
      },
      answer([](wxDialog* d) { return button(d, "Replace all"); }));
  EXPECT_EQ(speech_test::take(),
            (said{{U"Checking spelling\u2026", true}, {U"Replaced 1 occurrences.", true},
                  {U"Checking spelling\u2026", false}, {U"Spell check complete. No spelling errors found.", false}}));
}

TEST_F(SpellCheckTest, FailuresAreShownAndNothingIsChecked) {
  DocumentPanel* doc = open(U"Some words");
  fake("exit 1");
  wxTEST_DIALOG(
      {
        checker->start(*doc);
        wait_for_checks();
      },
      message_answer("Spell check failed:\nAspell returned an error.", "Spell check"));
  fake("printf 'Error: No word lists can be found for the language \"xx\".\\n' >&2; exit 1");
  wxTEST_DIALOG(
      {
        checker->start(*doc);
        wait_for_checks();
      },
      message_answer("Spell check failed:\nError: No word lists can be found for the language \"xx\".",
                     "Spell check"));

  velmora::testing::scoped_env path("PATH", (t / "nowhere").string());
  setup.aspell_path.clear();
  wxTEST_DIALOG(checker->start(*doc), message_answer(spelling::ASPELL_NOT_FOUND, "Spell check"));
  EXPECT_EQ(checker->running(), 0u);

  setup.aspell_path = U"/usr/bin/aspell";
  DocumentPanel* empty = open(U"# 42 `code` http://x.org");
  speech_test::take();
  checker->start(*empty);
  EXPECT_EQ(checker->running(), 0u);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"No words to check."});
}

TEST_F(SpellCheckTest, AddThatAspellRefusesShowsItsError) {
  fake("case \"$*\" in *list*) printf 'zorblex\\n' ;; *) printf 'Error: cannot save\\n' >&2 ;; esac");
  DocumentPanel* doc = open(U"zorblex");
  wxTEST_DIALOG(
      {
        checker->start(*doc);
        wait_for_checks();
      },
      answer([](wxDialog* d) { return button(d, "Add"); }), message_answer("Error: cannot save", "Dictionary error"));
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Checking spelling\u2026", U"Spell check complete."}));
}

TEST_F(SpellCheckTest, EditsDuringTheCheckAreNeverOverwritten) {
  fake("case \"$*\" in *list*) sleep 1; printf 'wrld\\n' ;; *) printf '& wrld 1 0: world\\n' ;; esac");
  DocumentPanel* doc = open(U"the wrld");
  checker->start(*doc);
  doc->replace_range(0, 3, U"A");
  wait_for_checks();
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Checking spelling\u2026",
                                                   U"The document changed during the spell check. Check it again "
                                                   U"for current results."}));
  EXPECT_TRUE(doc->spell_results.empty());

  // Results whose text has gone are passed over by Replace.
  doc->spell_results = {{U"wrld", 0, 4}, {U"wrld", 2, 6}};
  wxTEST_DIALOG(checker->show_spell_results(*doc, U"en"),
                answer([](wxDialog* d) { return button(d, "Replace"); }),
                answer([](wxDialog* d) { return button(d, "Replace"); }));
  EXPECT_EQ(text_of(doc->editor), U"A world");
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"The word wrld is no longer there; passed over.",
                                                   U"Spell check complete."}));
}

// A check whose tab closes, or whose window goes, while Aspell runs stops
// that Aspell and joins its worker before the close returns: the Aspell
// (which would run for ten minutes) is gone, no worker is left, and nothing
// is reported. Other checks run on.
TEST_F(SpellCheckTest, ClosingTheTabOrTheWindowStopsItsAspellAndItsWorker) {
  const std::filesystem::path pids = t / "fake/pids";
  fake("case \"$*\" in *list*) echo $$ >> '" + pids.string() + "'; exec sleep 600 ;; esac");
  // GLib starts its own helper threads on the first child; they stay.
  spelling::run_program({"/bin/true"}, "", std::chrono::seconds(10));
  DocumentPanel* first = open(U"the wrld");
  DocumentPanel* second = open(U"the wrld");
  pump_events();
  speech_test::take();
  const std::size_t threads = velmora::testing::thread_count();
  // The Aspells' process ids, once `n` of them have started.
  const auto started = [&](std::size_t n) {
    std::vector<pid_t> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
      out.clear();
      std::istringstream in(std::filesystem::exists(pids) ? read_bytes(pids) : "");
      for (pid_t pid; in >> pid;) out.push_back(pid);
      if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  };
  const auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };

  // One at a time, so the order of the process ids is the order of the tabs.
  checker->start(*first);
  ASSERT_EQ(started(1).size(), 1u);
  checker->start(*second);
  const std::vector<pid_t> aspells = started(2);
  ASSERT_EQ(aspells.size(), 2u);
  frame->book->DeletePage(1);  // the second tab
  EXPECT_EQ(checker->running(), 1u);
  EXPECT_TRUE(gone(aspells[1])) << "the closed tab's Aspell still runs";
  EXPECT_FALSE(gone(aspells[0])) << "the other tab's check was stopped too";

  checker.reset();  // the window goes
  EXPECT_TRUE(gone(aspells[0]));
  EXPECT_TRUE(velmora::testing::threads_come_down_to(threads)) << "a worker outlives its check";
  pump_events();
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Checking spelling\u2026", U"Checking spelling\u2026"}));
}

TEST_F(SpellCheckTest, BusyNoticeClosesWithItsParent) {
  DocumentPanel* doc = open(U"x");
  auto notice = std::make_unique<spelling::busy_notice>(doc, "Working");
  EXPECT_TRUE(notice->showing());
  frame->book->DeletePage(0);
  EXPECT_FALSE(notice->showing());
  notice.reset();
}

TEST_F(SpellCheckTest, LanguageDialogSelectsTheStoredOrTheFirst) {
  const std::vector<std::u32string> names{U"de", U"en_GB", U"en_US"};
  std::optional<std::u32string> got;
  wxTEST_DIALOG(got = spelling::choose_language(frame, names, U"en_GB"), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Spell-check language");
                  auto* list = child<wxListBox>(d, "Installed Aspell language dictionaries");
                  EXPECT_EQ(list->GetStringSelection(), "en_GB");
                  list->SetSelection(2);
                  return wxID_OK;
                }));
  EXPECT_EQ(got, U"en_US");
  wxTEST_DIALOG(got = spelling::choose_language(frame, names, U"fr"), answer([](wxDialog* d) {
                  EXPECT_EQ(child<wxListBox>(d, "Installed Aspell language dictionaries")->GetSelection(), 0);
                  return wxID_OK;
                }));
  EXPECT_EQ(got, U"de");
  wxTEST_DIALOG(got = spelling::choose_language(frame, names, U"de"), answer([](wxDialog*) { return wxID_CANCEL; }));
  EXPECT_FALSE(got);
}

// What a screen reader finds in the dialog, shown for the moment.
std::string tree_of(wxDialog* d) {
  d->Show();
  pump_events();
  std::string tree = accessibility_tree(VELMORA_ATSPI_SCRIPT);
  d->Hide();
  return tree;
}

TEST_F(SpellCheckTest, EveryControlIsNamedInTheAccessibilityTree) {
  DocumentPanel* doc = open(U"the wrld");
  doc->spell_results = {{U"wrld", 4, 8}};
  std::string results, languages;
  wxTEST_DIALOG(checker->show_spell_results(*doc, U"en"), answer([&](wxDialog* d) {
                  results = tree_of(d);
                  return wxID_CANCEL;
                }));
  for (const char* name : {"\tContext for misspelled word wrld\t", "\tSpelling suggestions\t",
                           "push button\tReplace\t", "push button\tReplace all\t", "push button\tIgnore\t",
                           "push button\tAdd\t", "push button\tCancel\t", "\tUnknown word: wrld\t",
                           // read with the dialog's title as it comes up
                           "\tSpell check\tUnknown word: wrld\n"})
    EXPECT_NE(results.find(name), std::string::npos) << name << "\n" << results;
  wxTEST_DIALOG(spelling::choose_language(frame, {U"de", U"en"}, U"en"), answer([&](wxDialog* d) {
                  languages = tree_of(d);
                  return wxID_CANCEL;
                }));
  for (const char* name : {"\tInstalled Aspell language dictionaries\t", "push button\tOK\t",
                           "push button\tCancel\t", "\tChoose an installed Aspell dictionary:\t"})
    EXPECT_NE(languages.find(name), std::string::npos) << name << "\n" << languages;
}

}  // namespace
}  // namespace velmora::test
