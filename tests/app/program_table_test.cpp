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
    return text_of(app, "Markdown editor. Control E switches to reader mode.").value_or("");
  }
  // The grid's focused cell, as "index<TAB>name", or "" while a cell's edit
  // field has the focus.
  std::string focused_cell(const child_process& app) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT, std::to_string(app.pid()), "--focused-cell"}, {},
                         dir / "cell.out", dir / "cell.err");
    reader.wait(PATIENCE);
    return reader.out();
  }
  // The selected items of the open menus (a submenu's and the item that
  // opened it), without the submenus named in `opening`; empty when no menu is open.
  std::vector<std::string> menu_items(const child_process& app, const std::vector<std::string>& opening = {}) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT, std::to_string(app.pid()), "--menu-item"}, {},
                         dir / "menu.out", dir / "menu.err");
    reader.wait(PATIENCE);
    std::vector<std::string> out;
    std::istringstream lines(reader.out());
    for (std::string line; std::getline(lines, line);)
      if (std::find(opening.begin(), opening.end(), line) == opening.end()) out.push_back(line);
    return out;
  }
  // Runs a command of the context menu's submenu `submenu` ("Rows" or
  // "Columns"): opens the menu, moves to the submenu, into it and down to
  // `item`, each key once the one before has been taken, then waits for the
  // menu to close.
  void context_menu_command(const child_process& app, const std::string& win, const std::string& submenu,
                            const std::string& item) {
    std::vector<std::string> at;
    const auto selected = [&](const std::vector<std::string>& want, const std::vector<std::string>& opening = {}) {
      const bool ok = wait_until([&] {
        at = menu_items(app, opening);
        return want.empty() ? !at.empty() : at == want;
      });
      if (!ok) ADD_FAILURE() << "the menu's selection: " << ::testing::PrintToString(at);
      return ok;
    };
    keys(win, {"shift+F10"});
    ASSERT_TRUE(selected({}));
    keys(win, {"End"});
    ASSERT_TRUE(selected({"Rows"}));
    if (submenu == "Columns") {
      keys(win, {"Up"});
      ASSERT_TRUE(selected({"Columns"}));
    }
    keys(win, {"Right"});
    ASSERT_TRUE(wait_until([&] { return (at = menu_items(app, {submenu})).size() == 1; }))
        << ::testing::PrintToString(at);
    for (int i = 0; i < 7 && at != std::vector<std::string>{item}; ++i) {
      const auto from = at;
      keys(win, {"Down"});
      ASSERT_TRUE(wait_until([&] { return (at = menu_items(app, {submenu})) != from && at.size() == 1; }))
          << ::testing::PrintToString(at);
    }
    ASSERT_EQ(at, std::vector<std::string>{item});
    keys(win, {"Return"});
    ASSERT_TRUE(wait_until([&] { return menu_items(app).empty(); }));
  }
  // Waits for the editor to hold `expected`; what it held instead goes with the failure.
  bool editor_holds(const child_process& app, const std::string& expected) {
    std::string last;
    const bool ok = wait_until([&] { return (last = editor_text(app)) == expected; });
    if (!ok) std::cerr << "the editor held " << ::testing::PrintToString(last) << "\n";
    return ok;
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

// What the reader never shows is text all the same: a comment in a cell
// survives the grid's OK and a row command. A table in a block quote keeps
// its quote markers, its new row and column inside them.
TEST_F(ProgramTableTest, TableCommandsKeepCommentsAndQuoteMarkers) {
  const std::string commented = "| ann | <!-- check with Bob --> ok |\n|---|---|\n| x | y |\n";
  const std::string quoted = "> | a | b |\n> |---|---|\n> | 1 | 2 |\n";
  const fs::path notes = dir / "notes.md";
  write_bytes(notes, "Intro\n\n" + commented + "\n" + quoted);
  auto app = launch({"--autosave-seconds", "0", notes.string()});
  const std::string win = window_titled("notes.md - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(heard("Opened notes.md"));
  keys(win, {"ctrl+Home", "Down", "Down"});

  in_table_editor(*app, win, {"alt+o"});
  EXPECT_TRUE(editor_holds(*app, "Intro\n\n" + commented + "\n" + quoted));
  context_menu_command(*app, win, "Rows", "Insert row below current");
  const std::string commented_after = "| ann | <!-- check with Bob --> ok |\n|---|---|\n|  |  |\n| x | y |\n";
  ASSERT_TRUE(editor_holds(*app, "Intro\n\n" + commented_after + "\n" + quoted));

  // On the quoted table's last row.
  keys(win, {"ctrl+End", "Up"});
  context_menu_command(*app, win, "Rows", "Insert row below current");
  const std::string quoted_row = "> | a | b |\n> |---|---|\n> | 1 | 2 |\n> |  |  |\n";
  ASSERT_TRUE(editor_holds(*app, "Intro\n\n" + commented_after + "\n" + quoted_row));
  context_menu_command(*app, win, "Columns", "Insert column at far left");
  EXPECT_TRUE(editor_holds(*app, "Intro\n\n" + commented_after + "\n" +
                                     "> |  | a | b |\n> | --- |---|---|\n> |  | 1 | 2 |\n> |  |  |  |\n"));
}
