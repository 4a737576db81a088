// The real program with many targets and with the documents of a start: the
// window answers while thousands of files open, they open in order, and the
// window's title a screen reader hears at a start names the document that
// has the focus, never the untitled tab that was current for a moment, nor
// a tab the user typed into while targets still opened.
#include <cstdio>

#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

class ProgramTargetsTest : public ProgramTest {
 protected:
  // Files whose names sort as they are numbered.
  std::vector<std::string> notes(int count) {
    fs::create_directories(dir / "notes");
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "note%05d.md", i);
      write_bytes(dir / "notes" / name, "# Note\n");
      out.push_back((dir / "notes" / name).string());
    }
    return out;
  }

  // "Opened NAME" for each target opened so far, in the order spoken.
  std::vector<std::string> opened(const std::vector<std::string>& said) const {
    std::vector<std::string> out;
    for (const std::string& s : said)
      if (s.starts_with("Opened note")) out.push_back(s);
    return out;
  }

  // The program started on `targets`, with its main window's id in `win`.
  std::unique_ptr<child_process> launch_on(const std::vector<std::string>& targets, std::string& win) {
    std::vector<std::string> args{"--autosave-seconds=0"};
    args.insert(args.end(), targets.begin(), targets.end());
    auto app = launch(args);
    win = window_titled(BASE);
    return app;
  }

  // How many targets had been said to be open when Ctrl+E, pressed once the
  // first one is open, was answered.
  std::size_t opened_when_ctrl_e_is_answered(const std::string& win) {
    EXPECT_TRUE(wait_until([&] { return !opened(spoken()).empty(); }));
    keys(win, {"ctrl+e"});
    EXPECT_TRUE(heard("Read only mode."));
    const auto said = spoken();
    const auto answer = std::find(said.begin(), said.end(), "Read only mode.");
    return opened({said.begin(), answer}).size();
  }

  // Ctrl+E, pressed once the first target is open, is answered before the
  // first `batch` targets are all open; then every target opens, in order.
  void answered_while_opening(const std::string& win, const std::vector<std::string>& targets, std::size_t batch) {
    const std::size_t before_answer = opened_when_ctrl_e_is_answered(win);
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(before_answer, batch) << "Ctrl+E was answered only once " << batch << " targets were open";
    ASSERT_TRUE(wait_until([&] { return opened(spoken()).size() >= targets.size(); }, 10 * PATIENCE));
    std::vector<std::string> expected;
    for (const std::string& t : targets) expected.push_back("Opened " + fs::path(t).filename().string());
    EXPECT_EQ(opened(spoken()), expected);
  }

  // Hears the names every frame on the display takes, from now on.
  std::unique_ptr<child_process> frame_name_listener() {
    auto listener = std::make_unique<child_process>(
        std::vector<std::string>{"/usr/bin/python3", VELMORA_ATSPI_LISTENER, "--frame-names"},
        std::map<std::string, std::string>{}, dir / "listener.out", dir / "listener.err");
    EXPECT_TRUE(wait_until([&] { return listener->out().find("listening") != std::string::npos; }))
        << listener->err();
    return listener;
  }

  // The names the main window of the process `pid` has taken, in order, as
  // a screen reader was told of them.
  std::vector<std::string> frame_names(const child_process& listener, pid_t pid) const {
    std::vector<std::string> out;
    std::istringstream lines(listener.out());
    const std::string prefix = "frame-name\t" + std::to_string(pid) + "\t";
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with(prefix)) out.push_back(line.substr(prefix.size()));
    return out;
  }

  // A start held by the recovery question until the listener hears the
  // program: a program sends no event until it has learnt of the listener,
  // so a name it takes before then is never heard. Moving between the
  // question's buttons sends events until one is heard; "No" declines the
  // one document offered, which nothing else holds.
  std::unique_ptr<child_process> launch_heard(const child_process& listener, const std::vector<std::string>& args) {
    fs::create_directories(data() / "recovery");
    write_bytes(data() / "recovery" / "offered.json",
                R"({"document_key": "untitled:Untitled 9", "state": {"content": "x", "untitled_name": "Untitled 9"}})");
    auto app = launch(args);
    const std::string question = window_titled("Autosave recovery");
    EXPECT_FALSE(question.empty()) << app->err();
    const std::string heard_line = "heard\t" + std::to_string(app->pid()) + "\n";
    EXPECT_TRUE(wait_until([&] {
      if (listener.out().find(heard_line) != std::string::npos) return true;
      keys(question, {"Tab"});
      return false;
    })) << "the listener never heard the program";
    keys(question, {"alt+n"});
    return app;
  }

  // The window's names up to and including `title`, once it has taken it.
  std::vector<std::string> names_until(const child_process& listener, pid_t pid, const std::string& title) {
    std::vector<std::string> names;
    const bool came = wait_until([&] {
      names = frame_names(listener, pid);
      return std::find(names.begin(), names.end(), title) != names.end();
    });
    EXPECT_TRUE(came) << "the window was never named " << title << "; its names: " << ::testing::PrintToString(names);
    return names;
  }
};

TEST_F(ProgramTargetsTest, CtrlEIsAnsweredWhileTheCommandLinesManyTargetsOpen) {
  const auto targets = notes(800);
  std::string win;
  auto app = launch_on(targets, win);
  ASSERT_FALSE(win.empty()) << app->err();
  answered_while_opening(win, targets, targets.size());
}

TEST_F(ProgramTargetsTest, CtrlEIsAnsweredWhileManyHandedOverTargetsOpen) {
  auto app = launch_as("first", {"--autosave-seconds=0"});
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(heard("Untitled 1"));
  const auto targets = notes(800);
  // Two later starts, the second while the first one's targets still open:
  // its targets follow them.
  const std::vector<std::string> first_half(targets.begin(), targets.begin() + 400);
  const std::vector<std::string> second_half(targets.begin() + 400, targets.end());
  auto later = launch_as("later", first_half);
  EXPECT_EQ(later->wait(), 0) << later->err();
  later = launch_as("later", second_half);
  EXPECT_EQ(later->wait(), 0) << later->err();
  answered_while_opening(win, targets, first_half.size());
}

// At a start with a file the window's names go from the program's name to
// the file's, and so at a start that restores that session: the untitled tab
// that is current for a moment before never names the window. Each start
// waits, under a recovery question, until the program is heard at all.
TEST_F(ProgramTargetsTest, TheWindowIsNamedAfterTheFocusedDocumentAtStart) {
  const auto listener = frame_name_listener();
  ASSERT_FALSE(HasFailure());
  const fs::path notes_file = dir / "notes.md";
  write_bytes(notes_file, "# Notes\n");
  const std::string title = "notes.md - " + BASE;

  auto app = launch_heard(*listener, {"--autosave-seconds=0", notes_file.string()});
  const std::string win = window_titled(title);
  ASSERT_FALSE(win.empty()) << app->err();
  EXPECT_TRUE(heard("Opened notes.md"));
  EXPECT_EQ(names_until(*listener, app->pid(), title), std::vector<std::string>{title});
  // The session keeps the untitled tab first and the file selected.
  keys(win, {"alt+F4"});
  ASSERT_EQ(app->wait(), 0) << app->err();

  app = launch_heard(*listener, {"--autosave-seconds=0"});
  EXPECT_FALSE(window_titled(title).empty()) << app->err();
  EXPECT_EQ(names_until(*listener, app->pid(), title), std::vector<std::string>{title});
}

// Hundreds of targets open over many turns while the user types into
// whichever tab is in front: the window is named once, after the last
// target, when all are open. Typing between turns marks a tab changed, and
// that tab's title must not reach the window while targets still wait.
TEST_F(ProgramTargetsTest, TheWindowIsNamedOnceWhenTargetsOpenWhileTheUserTypes) {
  const auto listener = frame_name_listener();
  ASSERT_FALSE(HasFailure());
  const auto targets = notes(400);
  std::string win;
  auto app = launch_on(targets, win);
  ASSERT_FALSE(win.empty()) << app->err();

  ASSERT_TRUE(wait_until([&] { return !opened(spoken()).empty(); }));
  type(win, "typed");
  // Keys are handled in the order they come, so Ctrl+E's words show that
  // every typed key was handled by then.
  const std::size_t before_answer = opened_when_ctrl_e_is_answered(win);
  ASSERT_FALSE(HasFailure());
  ASSERT_LT(before_answer, targets.size()) << "the typing was handled only once every target was open";
  ASSERT_TRUE(wait_until([&] { return opened(spoken()).size() >= targets.size(); }, 10 * PATIENCE));

  // The typing changed some tab (its label starts with "*"), and not the
  // last one, which opened after it: the window's one name has no " *".
  const auto tabs = accessible(*app, "page tab");
  ASSERT_EQ(tabs.size(), targets.size() + 1) << "the untitled tab of the start, then the targets";
  EXPECT_TRUE(std::any_of(tabs.begin(), tabs.end(), [](const std::string& t) { return t.starts_with("*"); }))
      << "the typing changed no tab";
  const std::string last = fs::path(targets.back()).filename().string();
  ASSERT_EQ(tabs.back(), last);
  const std::string title = last + " - " + BASE;
  EXPECT_EQ(names_until(*listener, app->pid(), title), std::vector<std::string>{title});

  // Then the name changes only as the user changes the document.
  type(win, "x");
  const std::string changed = last + " * - " + BASE;
  EXPECT_EQ(names_until(*listener, app->pid(), changed), (std::vector<std::string>{title, changed}));
}

}  // namespace
