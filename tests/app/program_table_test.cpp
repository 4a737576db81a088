// The table editor of the real program, used as a user uses it: keys into
// its grid, a paste from another program, and the editor's text read back as
// a screen reader reads it. What the user did not change stays as it was
// written; a cell's edit cancelled with Escape never reaches the table.
#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

class ProgramTableTest : public ProgramTest {
 protected:
  // The editor's whole text, from the accessibility tree.
  std::string editor_text(const child_process& app) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT, std::to_string(app.pid()),
                          "Markdown editor. Control E switches to reader mode."},
                         {}, dir / "text.out", dir / "text.err");
    reader.wait(PATIENCE);
    return reader.out();
  }
  // The grid's focused cell, as "index<TAB>name", or "" while a cell's edit
  // field has the focus.
  std::string focused_cell(const child_process& app) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT, std::to_string(app.pid()), "--focused-cell"}, {},
                         dir / "cell.out", dir / "cell.err");
    reader.wait(PATIENCE);
    return reader.out();
  }
  // Opens the table editor from `win` and gives it `steps`, each a key or,
  // after "type:", a text to type; between them, as a user hears each key
  // taken before pressing the next, "editing" waits for a cell's edit field,
  // "back" for the focus back on a cell, "cell=TEXT" for it back on a cell
  // holding TEXT, and "moved" for it on a cell other than the last one
  // waited for. Then waits for
  // the editor to close, and for a reading of the document to be heard, so
  // the command has ended.
  void in_table_editor(const child_process& app, const std::string& win, const std::vector<std::string>& steps) {
    keys(win, {"ctrl+alt+t"});
    const std::string editor = window_titled("Table editor");
    ASSERT_FALSE(editor.empty());
    std::string at;  // the cell last waited for
    const auto index_of = [](const std::string& cell) { return cell.substr(0, cell.find('\t')); };
    for (const std::string& step : steps) {
      if (step.starts_with("type:")) {
        type(editor, step.substr(5));
      } else if (step == "editing") {
        ASSERT_TRUE(wait_until([&] { return focused_cell(app).empty(); })) << focused_cell(app);
      } else if (step.starts_with("cell=")) {
        ASSERT_TRUE(wait_until([&] {
          at = focused_cell(app);
          return at.ends_with("\t" + step.substr(5));
        })) << at;
      } else if (step == "back") {
        // The grid takes keys once its window has the focus and it has put
        // its cursor on a cell, which it does after it is shown.
        xdotool({"windowfocus", "--sync", editor});
        ASSERT_TRUE(wait_until([&] { return !(at = focused_cell(app)).empty(); }));
      } else if (step == "moved") {
        const std::string from = at;
        ASSERT_TRUE(wait_until([&] {
          at = focused_cell(app);
          return !at.empty() && index_of(at) != index_of(from);
        })) << at;
      } else {
        keys(editor, {step});
      }
    }
    ASSERT_TRUE(wait_until([&] { return xdotool({"search", "--name", "Table editor"}).value_or("").empty(); }));
    const std::size_t before = spoken().size();
    keys(win, {"ctrl+shift+r"});
    ASSERT_TRUE(wait_until([&] { return spoken().size() > before; }));
  }
};

TEST_F(ProgramTableTest, TheGridWritesOnlyWhatTheUserChanged) {
  // The clipboard of another program holds a line break.
  child_process source({VELMORA_TEXT_SOURCE, "unused", "x\ny", "unused"}, {{"DISPLAY", display}},
                       dir / "source.out", dir / "source.err");
  ASSERT_TRUE(wait_until([&] { return read_bytes(dir / "source.out") == "ready\n"; })) << source.err();
  // An escaped bar, alignment colons, a short separator line, indentation.
  const std::string table = "  | a \\| b | c |\n  |:---|---:|\n  | 1 | 2 |\n";
  const std::string text = "Intro\n\n" + table + "\nEnd\n";
  const fs::path notes = dir / "notes.md";
  write_bytes(notes, text);
  auto app = launch({"--autosave-seconds", "0", notes.string()});
  const std::string win = window_titled("notes.md - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(heard("Opened notes.md"));
  keys(win, {"ctrl+Home", "Down", "Down"});

  // OK with nothing changed.
  in_table_editor(*app, win, {"alt+o"});
  EXPECT_EQ(editor_text(*app), text);
  // A cell's edit cancelled with Escape.
  in_table_editor(*app, win, {"back", "F2", "editing", "type:gone", "Escape", "back", "alt+o"});
  EXPECT_EQ(editor_text(*app), text);
  // Enter keeps an edit, and so does moving on to the next row; a pasted
  // line break becomes a space.
  in_table_editor(*app, win, {"back", "F2", "editing", "type:new", "Return", "cell=new", "Right", "moved", "F2", "editing",
                              "ctrl+v", "Return", "cell=x y", "Down", "moved", "F2", "editing", "type:two", "Down",
                              "cell=two", "alt+o"});
  EXPECT_EQ(editor_text(*app), "Intro\n\n  | new | x y | c |\n  |:---|---:|\n  | 1 | two |\n\nEnd\n");

  keys(win, {"ctrl+s"});
  ASSERT_TRUE(heard("Saved notes.md."));
  EXPECT_EQ(read_bytes(notes), "Intro\n\n  | new | x y | c |\n  |:---|---:|\n  | 1 | two |\n\nEnd\n");
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
}
