// The whole program, started as a user starts it and driven with real keys
// under Xvfb: window title, tabs, what it says, and its exit statuses.
#include "program_fixture.hpp"

#include "program_http_server.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

using namespace velmora::testing;
using velmora::testing::http_server;
namespace fs = std::filesystem;

namespace {

}  // namespace

TEST_F(ProgramTest, CommandLineIsReadBeforeAnyDisplay) {
  // No display at all: help and a malformed line still work.
  EXPECT_EQ(run({"--help"}, {{"DISPLAY", UNSET}}), 0);
  EXPECT_NE(last->out().find("Accessible tabbed Markdown editor and reader."), std::string::npos);
  EXPECT_EQ(last->err(), "");
  // With the real speech output too, which is built first and torn down at
  // exit (a daemon that is not there leaves its back-end inactive).
  EXPECT_EQ(run({"--help"}, {{"DISPLAY", UNSET},
                             {"VELMORA_SPEECH_LOG", UNSET},
                             {"SPEECHD_ADDRESS", "unix_socket:" + (dir / "no-daemon.sock").string()}}),
            0)
      << last->err();

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--autosave-seconds", "soon"}, {"--autosave-seconds", "2.5"}, {"--autosave-seconds"}, {"--colour"}}) {
    EXPECT_EQ(run(bad, {{"DISPLAY", UNSET}}), 2) << bad[0];
    EXPECT_NE(last->err().find("Usage: velmora"), std::string::npos) << last->err();
    EXPECT_EQ(last->out(), "");
  }
  // A good line without a display: start-up fails with a report.
  EXPECT_EQ(run({"notes.md"}, {{"DISPLAY", UNSET}}), 1);
  EXPECT_NE(last->err().find("velmora: "), std::string::npos);
  EXPECT_FALSE(fs::exists(data()));
}

TEST_F(ProgramTest, AFolderThatCannotBeMadeEndsStartUpWithStatusOne) {
  write_bytes(dir / "home" / "Documents", "a file where the documents folder goes");
  EXPECT_EQ(run({}), 1);
  EXPECT_NE(last->err().find("start-up failed"), std::string::npos) << last->err();
}

TEST_F(ProgramTest, StartsWithOneTabAndIsDrivenByKeys) {
  auto app = launch({"--autosave-seconds", "0"});
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  EXPECT_EQ(title_of(win), "Untitled 1 - " + BASE);
  EXPECT_EQ(accessible(*app, "page tab list"), std::vector<std::string>{"Open Markdown documents"});
  EXPECT_EQ(accessible(*app, "page tab"), std::vector<std::string>{"Untitled 1"});

  EXPECT_TRUE(says({"Untitled 1"}));
  keys(win, {"ctrl+n"});
  ASSERT_TRUE(says({"Untitled 2"}));
  EXPECT_TRUE(title_becomes(win, "Untitled 2 - " + BASE));
  type(win, "# Hello there");
  EXPECT_TRUE(title_becomes(win, "Untitled 2 * - " + BASE));
  keys(win, {"ctrl+shift+r"});
  EXPECT_TRUE(says({"Heading level 1: Hello there"}));

  // Ctrl+E reaches the tab once (the menu item does not run it a second time).
  keys(win, {"ctrl+e"});
  EXPECT_TRUE(says({"Read only mode.", "Heading level 1: Hello there"}));
  keys(win, {"ctrl+shift+r"});  // taken from the reader's quick keys for the menu
  EXPECT_TRUE(says({"Heading level 1: Hello there"}));
  keys(win, {"ctrl+e"});
  EXPECT_TRUE(says({"Edit mode."}));

  // Our own undo: the last typed word goes, redo brings it back.
  keys(win, {"ctrl+z", "ctrl+shift+r"});
  EXPECT_TRUE(says({"Heading level 1: Hello"}));
  keys(win, {"ctrl+y", "ctrl+shift+r"});
  EXPECT_TRUE(says({"Heading level 1: Hello there"}));

  // Tabs: Ctrl+Tab wraps (a changed tab is announced so), Ctrl+W closes.
  keys(win, {"ctrl+Tab"});
  EXPECT_TRUE(says({"Untitled 1"}));
  EXPECT_TRUE(title_becomes(win, "Untitled 1 - " + BASE));
  keys(win, {"ctrl+shift+Tab"});
  EXPECT_TRUE(says({"Untitled 2, modified"}));
  keys(win, {"ctrl+n", "ctrl+shift+Tab"});
  EXPECT_TRUE(says({"Untitled 3", "Untitled 2, modified"}));
  keys(win, {"ctrl+w"});  // the changed tab asks first; No discards
  const std::string question = window_titled("Unsaved changes");
  ASSERT_FALSE(question.empty());
  keys(question, {"alt+n"});
  EXPECT_TRUE(says({"Untitled 3"}));
  EXPECT_TRUE(title_becomes(win, "Untitled 3 - " + BASE));
  EXPECT_EQ(accessible(*app, "page tab"), (std::vector<std::string>{"Untitled 1", "Untitled 3"}));
  keys(win, {"ctrl+Tab"});
  EXPECT_TRUE(says({"Untitled 1"}));

  // A reader option from the Options menu by its access keys.
  keys(win, {"alt+o", "Return"});
  EXPECT_TRUE(says({"Option updated."}));
  EXPECT_TRUE(wait_until([&] { return read_bytes(dir / "home" / "config" / "Velmora.conf").find("show_headings=0") != std::string::npos; }));

  // Exit from the File menu's accelerator ends the program with status 0.
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
}

TEST_F(ProgramTest, PortableModeKeepsEverythingBesideTheProgram) {
  const fs::path app_dir = dir / "portable app";
  fs::create_directories(app_dir);
  fs::copy_file(VELMORA_PROGRAM, app_dir / "velmora");
  write_bytes(app_dir / "portable.ini", "");
  auto app = launch({}, {}, (app_dir / "velmora").string());
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  keys(win, {"alt+o", "Down", "Return"});
  EXPECT_TRUE(says({"Untitled 1", "Option updated."}));
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();

  for (const char* folder : {"data/aspell/dict", "data/aspell/data", "data/aspell/licenses", "data/recovery",
                             "data/documents"})
    EXPECT_TRUE(fs::is_directory(app_dir / folder)) << folder;
  EXPECT_NE(read_bytes(app_dir / "data" / "config.ini").find("show_formatting=0"), std::string::npos);
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_FALSE(fs::exists(dir / "home" / "config" / "Velmora.conf"));
}

TEST_F(ProgramTest, OpensSavesAndClosesDocumentsAsAUserWould) {
  http_server server;
  server.on("/notes/remote.md", http_server::reply(200, "Content-Type: text/markdown; charset=utf-8\r\n", "# Remote\n"));
  const fs::path files = dir / "files";
  fs::create_directories(files);
  write_bytes(files / "local.md", "# Local\r\nline\r\n");
  write_bytes(files / "other.md", "other text");
  const std::string url = server.url("/notes/remote.md");

  // Targets open in command-line order after the first tab; a relative
  // name is taken from the working directory and created there.
  auto app = launch({(files / "local.md").string(), url, "relative.md", "--autosave-seconds=0"});
  const std::string win = window_titled(" - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1", "local.md", "Opened local.md", "remote.md", "Retrieved " + url, "relative.md",
                    "Opened relative.md"}));
  EXPECT_TRUE(title_becomes(win, "relative.md - " + BASE));
  EXPECT_EQ(accessible(*app, "page tab"),
            (std::vector<std::string>{"Untitled 1", "local.md", "remote.md", "relative.md"}));
  const fs::path relative = dir / "home" / "Documents" / "Velmora" / "relative.md";
  EXPECT_EQ(read_bytes(relative), "");

  type(win, "typed");
  keys(win, {"ctrl+s"});
  EXPECT_TRUE(says({"Saved relative.md."}));
  EXPECT_EQ(read_bytes(relative), "typed");

  // The Open dialog, answered as a user does: the location typed in.
  keys(win, {"ctrl+o"});
  const std::string open = window_titled("Open Markdown file");
  ASSERT_FALSE(open.empty());
  keys(open, {"ctrl+l"});
  type(open, (files / "other.md").string());
  keys(open, {"Return"});
  EXPECT_TRUE(says({"other.md", "Opened other.md"}));

  // Save As under a new name.
  keys(win, {"ctrl+shift+s"});
  const std::string save = window_titled("Save Markdown file");
  ASSERT_FALSE(save.empty());
  keys(save, {"ctrl+a"});
  type(save, (files / "copy.md").string());
  keys(save, {"Return"});
  EXPECT_TRUE(says({"Saved copy.md."}));
  EXPECT_EQ(read_bytes(files / "copy.md"), "other text");
  EXPECT_TRUE(title_becomes(win, "copy.md - " + BASE));

  // The working directory from the Edit menu (its item is third from the end).
  keys(win, {"alt+e", "End", "Up", "Up", "Return"});
  const std::string folder = window_titled("Choose working directory");
  ASSERT_FALSE(folder.empty());
  keys(folder, {"ctrl+l"});
  type(folder, files.string() + "/");
  keys(folder, {"Return"});
  EXPECT_TRUE(says({"Working directory set to " + files.string()}));
  EXPECT_NE(read_bytes(dir / "home" / "config" / "Velmora.conf").find("working_directory=" + files.string()),
            std::string::npos);

  // Exit with a changed tab: the question comes, No leaves the file alone.
  type(win, " more");
  keys(win, {"alt+F4"});
  const std::string question = window_titled("Unsaved changes");
  ASSERT_FALSE(question.empty());
  keys(question, {"alt+n"});
  EXPECT_EQ(app->wait(), 0) << app->err();
  EXPECT_EQ(read_bytes(files / "copy.md"), "other text");
  EXPECT_EQ(read_bytes(files / "local.md"), "# Local\r\nline\r\n");
}

// Past the file-size limit a save is a "Save error", not the end of the
// program: the other tabs live on, the file and its folder stay as they were.
TEST_F(ProgramTest, AWritePastTheFileSizeLimitIsASaveError) {
  const fs::path files = dir / "files";
  fs::create_directories(files);
  write_bytes(files / "a.md", "a");
  std::string big;
  while (big.size() < 20000) big += "A line of the big document, long enough.\n";
  write_bytes(files / "big.md", big);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const rlimit small{10240, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto app = launch({(files / "a.md").string(), (files / "big.md").string(), "--autosave-seconds=0"});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  const std::string win = window_titled(" - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1", "a.md", "Opened a.md", "big.md", "Opened big.md"})) << app->err();

  type(win, "y");
  keys(win, {"ctrl+s"});
  const std::string box = window_titled("Save error");
  ASSERT_FALSE(box.empty()) << app->err();
  keys(box, {"Return"});
  EXPECT_FALSE(app->wait(500ms)) << "the program ended";
  EXPECT_EQ(read_bytes(files / "big.md"), big);
  for (const auto& e : fs::directory_iterator(files))
    EXPECT_FALSE(e.path().filename().string().starts_with(".velmora_")) << e.path();

  keys(win, {"alt+F4"});
  const std::string question = window_titled("Unsaved changes");
  ASSERT_FALSE(question.empty());
  keys(question, {"alt+n"});
  EXPECT_EQ(app->wait(), 0) << app->err();
}

// Start-up targets open one after another: a target's error box is answered
// before the next target opens, so boxes never stack.
TEST_F(ProgramTest, StartUpTargetsWaitForTheErrorBoxBeforeThem) {
  const fs::path files = dir / "files";
  fs::create_directories(files / "folder.md");
  write_bytes(files / "good.md", "good");
  auto app = launch({(files / "folder.md").string(), (files / "good.md").string(), "--autosave-seconds=1"});
  const std::string box = window_titled("Open error");
  ASSERT_FALSE(box.empty()) << app->err();
  // The program's loop runs on under the box: the session a tick writes
  // shows which tabs are open then. Taken away twice, so the one read back
  // was written by a tick that began after the box was up.
  const fs::path session = data() / "session.json";
  for (int i = 0; i < 2; ++i) {
    fs::remove(session);
    ASSERT_TRUE(wait_until([&] { return fs::exists(session); })) << app->err();
  }
  EXPECT_EQ(read_bytes(session).find("good.md"), std::string::npos) << read_bytes(session);
  const auto before = spoken();
  EXPECT_EQ(std::count(before.begin(), before.end(), "Opened good.md"), 0);
  const auto boxes = xdotool({"search", "--name", "Open error"});
  ASSERT_TRUE(boxes);
  EXPECT_EQ(std::count(boxes->begin(), boxes->end(), '\n'), 1) << *boxes;
  keys(box, {"Return"});
  EXPECT_TRUE(wait_until([&] {
    const auto now = spoken();
    return std::count(now.begin(), now.end(), "Opened good.md") == 1;
  }));
}

// Save on a document fetched from an address that names no file (a folder's
// address, a bare host) brings the Save As dialog, not the toolkit's
// assertion box: nothing is logged as an assertion and the program ends as
// usual. A screen reader listens meanwhile, so the toolkit's accessibility
// code runs as it does for a user, also while the tabs go at the end.
TEST_F(ProgramTest, SaveOfADocumentFetchedFromAFolderAddressAsksForAName) {
  child_process listener({"/usr/bin/python3", VELMORA_ATSPI_LISTENER}, {}, dir / "listener.out",
                         dir / "listener.err");
  ASSERT_TRUE(wait_until([&] { return listener.out().find("listening") != std::string::npos; }))
      << listener.err();
  http_server server;
  server.on("/docs/", http_server::reply(200, "Content-Type: text/markdown\r\n", "# Docs\n"));
  server.on("/", http_server::reply(200, "Content-Type: text/markdown\r\n", "# Host\n"));
  const std::string folder = server.url("/docs/"), host = server.url("");
  auto app = launch({folder, host, "--autosave-seconds=0"});
  const std::string win = window_titled(" - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1", folder, "Retrieved " + folder, host, "Retrieved " + host})) << app->err();

  const auto save_and_cancel = [&] {
    keys(win, {"ctrl+s"});
    const std::string save = window_titled("Save Markdown file");
    ASSERT_FALSE(save.empty()) << app->err();
    keys(save, {"Escape"});
    EXPECT_TRUE(wait_until([&] {
      const auto left = xdotool({"search", "--name", "Save Markdown file"});
      return !left || left->empty();
    }));
  };
  save_and_cancel();
  keys(win, {"ctrl+shift+Tab"});
  ASSERT_TRUE(says({folder}));
  save_and_cancel();

  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
  EXPECT_EQ(app->err().find("assertion"), std::string::npos) << app->err();
  const fs::path log = data() / "velmora.log";
  const std::string logged = fs::exists(log) ? read_bytes(log) : "";
  EXPECT_EQ(logged.find("assertion"), std::string::npos) << logged;
}
