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
  // The text of the program's first text field whose accessible name starts
  // with `name`, or nullopt when there is none.
  std::optional<std::string> text_of(const child_process& app, const std::string& name) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT_SCRIPT, std::to_string(app.pid()), name}, {},
                         dir / "text.out", dir / "text.err");
    const auto status = reader.wait(PATIENCE);
    if (!status || *status != 0) return std::nullopt;
    return reader.out();
  }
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
};

TEST_F(ProgramEditTest, EditingCommandsChangeOnlyWhatTheUserMeant) {
  const std::string EDITOR = "Markdown editor";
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
