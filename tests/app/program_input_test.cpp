// Text that comes into the real program from another application, as a user
// brings it in: the middle-click paste of the primary selection, Ctrl+V and a
// drop with the mouse, each holding carriage returns. None may reach the
// document, or every offset after them would be off and a table rewritten
// further on would overwrite the user's text.
#include "program_fixture.hpp"

#include <sstream>

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

struct geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

}  // namespace

class ProgramInputTest : public ProgramTest {
 protected:
  geometry geometry_of(const std::string& window) {
    geometry g;
    const auto out = xdotool({"getwindowgeometry", "--shell", window});
    std::istringstream lines(out.value_or(""));
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const int value = std::atoi(line.c_str() + eq + 1);
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    return g;
  }
  // Asks for the whole document to be read (Ctrl+Shift+R) until the reading
  // ends with `tail`, so each step has landed before the next one starts: a
  // paste or a drop lands when the other program has answered, which may be
  // after a reading taken in between.
  bool reads_to(const std::string& win, const std::string& tail) {
    const bool ok = wait_until([&] {
      const std::size_t before = spoken().size();
      keys(win, {"ctrl+shift+r"});
      if (!wait_until([&] { return spoken().size() > before; })) return false;
      const auto all = spoken();
      return all.back().ends_with(tail);
    });
    taken_ = spoken().size();
    return ok;
  }
  void pointer(const std::vector<std::string>& steps) {
    std::vector<std::string> args = steps;
    ASSERT_TRUE(xdotool(args)) << read_bytes(dir / "xdo.err");
  }
};

TEST_F(ProgramInputTest, CarriageReturnsFromOtherProgramsNeverReachTheDocument) {
  const fs::path notes = dir / "notes.md";
  write_bytes(notes, "Intro\n");
  child_process source({VELMORA_TEXT_SOURCE, "A\r\nB\r\n", "C\rD\r\n", "E\r\nF"}, {{"DISPLAY", display}},
                       dir / "source.out", dir / "source.err");
  ASSERT_TRUE(wait_until([&] { return read_bytes(dir / "source.out") == "ready\n"; })) << source.err();

  auto app = launch({"--autosave-seconds", "0", notes.string()});
  const std::string win = window_titled("notes.md - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1", "notes.md", "Opened notes.md"}));
  const geometry g = geometry_of(win);
  ASSERT_GT(g.width, 200);
  // Low in the editor, below the text: what comes in lands at its end.
  const std::string below_x = std::to_string(g.x + g.width / 2);
  const std::string below_y = std::to_string(g.y + g.height - 60);

  // The primary selection, pasted by a middle click.
  pointer({"mousemove", "--sync", below_x, below_y, "click", "2"});
  ASSERT_TRUE(reads_to(win, "Intro A B"));
  // The clipboard, pasted at the end of the text.
  keys(win, {"ctrl+End", "ctrl+v"});
  ASSERT_TRUE(reads_to(win, "A B C D"));
  // A drag from the other program's window, dropped low in the editor.
  pointer({"mousemove", "--sync", "100", "75", "mousedown", "1", "sleep", "0.3",
           "mousemove", "--sync", "120", "95", "sleep", "0.3",
           "mousemove", "--sync", below_x, std::to_string(g.y + g.height / 2), "sleep", "0.3",
           "mousemove", "--sync", below_x, below_y, "sleep", "0.8", "mouseup", "1"});
  ASSERT_TRUE(reads_to(win, "C D E F"));

  // A table after all of it, then the table editor confirmed without a change.
  keys(win, {"ctrl+End", "Return", "Return"});
  for (const char* line : {"| a | b |", "| --- | --- |", "| 1 | 2 |"}) {
    type(win, line);
    keys(win, {"Return"});
  }
  keys(win, {"Up", "ctrl+alt+t"});
  const std::string editor = window_titled("Table editor");
  ASSERT_FALSE(editor.empty());
  keys(editor, {"alt+o"});
  ASSERT_TRUE(wait_until([&] { return xdotool({"search", "--name", "Table editor"}).value_or("").empty(); }));
  keys(win, {"ctrl+s"});
  ASSERT_TRUE(says({"Saved notes.md."}));
  EXPECT_EQ(read_bytes(notes), "Intro\nA\nB\nC\nD\nE\nF\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n");
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
}
