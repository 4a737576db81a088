// The editing commands of the real program as a user runs them from the
// keyboard, with what they leave in the editor read back through the
// accessibility tree, as a screen reader reads it: an insert command takes
// the place of the selection it began with, a one-line field writes no line
// break, and a paste over a selection is one undo step.
#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

class ProgramEditTest : public ProgramTest {
 protected:
  // Waits for the field to hold `expected`; what it held instead goes with the failure.
  bool holds(const child_process& app, const std::string& name, const std::string& expected) {
    std::optional<std::string> last;
    const bool ok = wait_until([&] {
      last = text_of(app, name);
      return last == expected;
    });
    if (!ok) std::cerr << name << " held " << ::testing::PrintToString(last) << "\n";
    return ok;
  }
  // The steps, each in the window that has the keys:
  //   "in:TITLE"     a dialog so titled is open; it takes the keys
  //   "back"         that dialog has closed; the main window takes the keys
  //   "type:TEXT"    types the text
  //   "wait:NAME=T"  the field so named holds T (a paste has landed)
  //   anything else  one key
  struct edit_case {
    const char* name;
    std::string before;
    std::string clipboard;
    std::vector<std::string> steps;
    std::string after;
  };
  // Each case in a program of its own, started on a file that holds
  // `before`, with another program's clipboard holding `clipboard`.
  void run_cases(const std::vector<edit_case>& cases) {
    const std::string EDITOR = "Markdown editor";
    int run = 0;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // A home of its own: the one before ended with its edits unsaved.
      const fs::path home = dir / ("home" + std::to_string(++run));
      fs::create_directories(home);
      const fs::path file = dir / "notes.md";
      write_bytes(file, c.before);
      fs::remove(speech_log());
      taken_ = 0;
      child_process source({VELMORA_TEXT_SOURCE, "", c.clipboard, ""}, {{"DISPLAY", display}}, dir / "source.out",
                           dir / "source.err");
      ASSERT_TRUE(wait_until([&] { return read_bytes(dir / "source.out") == "ready\n"; })) << source.err();
      auto app = launch({"--autosave-seconds", "0", file.string()},
                        {{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (home / "config").string()},
                         {"XDG_DATA_HOME", (home / "data").string()}});
      const std::string win = window_titled("notes.md - " + BASE);
      ASSERT_FALSE(win.empty()) << app->err();
      ASSERT_TRUE(heard("Opened notes.md"));
      ASSERT_TRUE(holds(*app, EDITOR, c.before));
      std::string target = win;
      std::string dialog;
      for (const auto& step : c.steps) {
        if (step.starts_with("in:")) {
          dialog = step.substr(3);
          target = window_titled(dialog);
          ASSERT_FALSE(target.empty()) << "no dialog " << dialog;
        } else if (step == "back") {
          ASSERT_TRUE(wait_until([&] { return xdotool({"search", "--name", dialog}).value_or("").empty(); }))
              << "the dialog " << dialog << " stayed open";
          target = win;
        } else if (step.starts_with("type:")) {
          type(target, step.substr(5));
        } else if (step.starts_with("wait:")) {
          const auto eq = step.find('=');
          if (!holds(*app, step.substr(5, eq - 5), step.substr(eq + 1))) {
            ADD_FAILURE() << "at " << step;
            break;
          }
        } else {
          keys(target, {step});
        }
      }
      EXPECT_TRUE(holds(*app, EDITOR, c.after));
    }
  }
};

TEST_F(ProgramEditTest, EditingCommandsChangeOnlyWhatTheUserMeant) {
  // "two" selected with the caret after it, as Ctrl+Shift+Right leaves it.
  const std::vector<std::string> two = {"ctrl+Right", "Right", "ctrl+shift+Right"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<edit_case> cases = {
      {"a link takes the selection's place", "one two three", "",
       with(two, {"ctrl+k", "in:Insert link", "Tab", "type:https://e.x", "Return", "back"}),
       "one [two](https://e.x) three"},
      {"a list takes the selection's place", "one two three", "",
       with(two, {"ctrl+l", "in:Insert bullet list", "ctrl+a", "alt+o", "back"}), "one - two three"},
      {"a table takes the selection's place", "one two three", "",
       with(two, {"alt+i", "Up", "Return", "in:Insert table", "alt+o", "back", "in:Table designer", "alt+o",
                  "back"}),
       "one |  |  |\n| --- | --- |\n|  |  |\n|  |  | three"},
      {"a cancelled link leaves the selection", "one two three", "",
       with(two, {"ctrl+k", "in:Insert link", "Escape", "back", "type:X"}), "one X three"},
      // Shift and an arrow move the selection's caret end: it is where it was.
      {"a cancelled link leaves a selection made forwards, caret at its end", "one two three", "",
       with(two, {"ctrl+k", "in:Insert link", "Escape", "back", "shift+Right", "type:X"}), "one Xthree"},
      {"a cancelled link leaves a selection made backwards, caret at its start", "one two three", "",
       {"ctrl+Right", "ctrl+Right", "ctrl+shift+Left", "ctrl+k", "in:Insert link", "Escape", "back", "shift+Left",
        "type:X"},
       "oneX three"},
      {"a heading pasted over two lines stays on one", "intro\nold\nnext", "My\ntitle",
       {"Down", "ctrl+2", "in:Insert heading level 2", "ctrl+a", "ctrl+v", "wait:Heading level 2 text=My title",
        "Return", "back"},
       "intro\n## My title\nnext"},
      {"a link address pasted over two lines stays on one", "see ", "https://e.x/a\nb",
       {"ctrl+End", "ctrl+k", "in:Insert link", "Tab", "ctrl+v", "wait:Link URL=https://e.x/a b", "Return", "back"},
       "see [https://e.x/a b](https://e.x/a b)"},
      {"a paste over a selection", "alpha beta", "ZETA", {"ctrl+shift+Right", "ctrl+v"}, "ZETA beta"},
      {"a paste over a selection undone", "alpha beta", "ZETA",
       {"ctrl+shift+Right", "ctrl+v", "wait:Markdown editor=ZETA beta", "ctrl+z"}, "alpha beta"},
      {"a paste over a selection undone and redone", "alpha beta", "ZETA",
       {"ctrl+shift+Right", "ctrl+v", "wait:Markdown editor=ZETA beta", "ctrl+z", "wait:Markdown editor=alpha beta",
        "ctrl+y"},
       "ZETA beta"},
  };
  run_cases(cases);
}

// Typing after a change that is not typing (a paste, a cut, a word deleted,
// an insert command) is a step of its own: two Ctrl+Z take back the typing,
// then the change. Typed words keep their steps.
TEST_F(ProgramEditTest, TypingAfterAChangeThatIsNotTypingIsAStepOfItsOwn) {
  const std::string EDITOR = "wait:Markdown editor=";
  const std::vector<edit_case> cases = {
      {"typing after a paste", "alpha ", "ZETA",
       {"ctrl+End", "ctrl+v", EDITOR + "alpha ZETA", "type:xy", EDITOR + "alpha ZETAxy", "ctrl+z",
        EDITOR + "alpha ZETA", "ctrl+z"},
       "alpha "},
      {"typing after a paste of one letter", "alpha ", "Z",
       {"ctrl+End", "ctrl+v", EDITOR + "alpha Z", "type:xy", EDITOR + "alpha Zxy", "ctrl+z", EDITOR + "alpha Z",
        "ctrl+z"},
       "alpha "},
      {"typing after a cut", "alpha beta", "",
       {"ctrl+End", "ctrl+shift+Left", "ctrl+x", EDITOR + "alpha ", "type:xy", EDITOR + "alpha xy", "ctrl+z",
        EDITOR + "alpha ", "ctrl+z"},
       "alpha beta"},
      {"typing after Ctrl+Backspace", "alpha beta", "",
       {"ctrl+End", "ctrl+BackSpace", EDITOR + "alpha ", "type:xy", EDITOR + "alpha xy", "ctrl+z", EDITOR + "alpha ",
        "ctrl+z"},
       "alpha beta"},
      {"typing after Ctrl+Backspace took one letter", "alpha b", "",
       {"ctrl+End", "ctrl+BackSpace", EDITOR + "alpha ", "type:xy", EDITOR + "alpha xy", "ctrl+z", EDITOR + "alpha ",
        "ctrl+z"},
       "alpha b"},
      {"typing after Ctrl+Delete", "alpha beta", "",
       {"ctrl+Home", "ctrl+Delete", EDITOR + " beta", "type:xy", EDITOR + "xy beta", "ctrl+z", EDITOR + " beta",
        "ctrl+z"},
       "alpha beta"},
      {"typing after an inserted link", "see ", "",
       {"ctrl+End", "ctrl+k", "in:Insert link", "Tab", "type:https://e.x", "Return", "back",
        EDITOR + "see [https://e.x](https://e.x)", "type:xy", EDITOR + "see [https://e.x](https://e.x)xy", "ctrl+z",
        EDITOR + "see [https://e.x](https://e.x)", "ctrl+z"},
       "see "},
      {"typed words", "", "",
       {"type:one two", EDITOR + "one two", "ctrl+z", EDITOR + "one ", "ctrl+z"}, ""},
  };
  run_cases(cases);
}

// A later start hands a file over while a dialog of the first is open. The
// file opens behind the dialog, and the tabs stay as they were: the dialog's
// command still changes (or finds in) its own tab, still in front, and a
// cancelled one leaves it there. Either way the keys typed next land in the
// tab on screen, never in one the user cannot see.
TEST_F(ProgramEditTest, AHandOverDuringADialogLeavesNoKeysForATabNotOnScreen) {
  struct handover_case {
    const char* name;
    std::vector<std::string> to_dialog;  // from the main window to the dialog
    std::string dialog;                  // open when the later start comes
    std::vector<std::string> in_dialog;  // its keys after the hand-over
    std::string title;                   // of the window after the dialog, once "Z" is typed
    std::string heard;                   // said as the dialog closed, if anything
    std::string text;                    // on screen then
  };
  const std::vector<handover_case> cases = {
      {"a link inserted", {"ctrl+Right", "Right", "ctrl+shift+Right", "ctrl+k"}, "Insert link",
       {"Tab", "type:https://e.x", "Return"}, "a.md *", "", "one [two](https://e.x)Z three"},
      {"a table designed", {"ctrl+End", "alt+i", "Up", "Return", "in:Insert table", "alt+o"}, "Table designer",
       {"alt+o"}, "a.md *", "", "one two three|  |  |\n| --- | --- |\n|  |  |\n|  |  |Z"},
      {"a found word", {"ctrl+f"}, "Find", {"type:two", "alt+o"}, "a.md *", "Found two.", "one Ztwo three"},
      {"a link cancelled", {"ctrl+k"}, "Insert link", {"Escape"}, "a.md *", "", "Zone two three"},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto env = own_home("home" + std::to_string(++run));
    write_bytes(dir / "a.md", "one two three");
    write_bytes(dir / "b.md", "bee");
    fs::remove(speech_log());
    taken_ = 0;
    auto app = launch_as("first", {"--autosave-seconds", "0", (dir / "a.md").string()}, env);
    const std::string win = window_titled("a.md - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    ASSERT_TRUE(heard("Opened a.md"));
    ASSERT_TRUE(holds(*app, "Markdown editor", "one two three"));
    std::string target = win;
    for (const auto& step : c.to_dialog) {
      if (step.starts_with("in:")) {
        target = window_titled(step.substr(3));
        ASSERT_FALSE(target.empty()) << "no dialog " << step;
      } else {
        keys(target, {step});
      }
    }
    target = window_titled(c.dialog);
    ASSERT_FALSE(target.empty()) << "no dialog " << c.dialog;

    auto later = launch_as("later", {(dir / "b.md").string()}, env);
    ASSERT_EQ(later->wait(), 0) << later->err();
    ASSERT_TRUE(heard("Opened b.md"));
    EXPECT_EQ(title_of(win), "a.md - " + BASE);
    const std::size_t before_close = spoken().size();
    for (const auto& step : c.in_dialog) {
      if (step.starts_with("type:"))
        type(target, step.substr(5));
      else
        keys(target, {step});
    }
    ASSERT_TRUE(wait_until([&] { return xdotool({"search", "--name", c.dialog}).value_or("").empty(); }));
    type(win, "Z");
    EXPECT_TRUE(title_becomes(win, c.title + " - " + BASE)) << title_of(win);
    EXPECT_TRUE(holds(*app, "Markdown editor", c.text));
    if (!c.heard.empty()) {
      const auto all = spoken();
      EXPECT_NE(std::find(all.begin() + static_cast<std::ptrdiff_t>(std::min(before_close, all.size())), all.end(),
                          c.heard),
                all.end())
          << ::testing::PrintToString(all);
    }
  }
}
