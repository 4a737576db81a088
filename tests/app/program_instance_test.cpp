// Two starts of the real program on one home folder: the later one hands its
// targets to the running one and ends without touching a file, the text typed
// in either survives a logout and a SIGKILL, a killed program does not keep
// the next start out, and a program that does not answer fails the later
// start.
#include "program_fixture.hpp"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

class ProgramInstanceTest : public ProgramTest {
 protected:
  fs::path documents() const { return dir / "home" / "Documents" / "Velmora"; }

  // Every entry under the home folder, with a file's size and time of change.
  // Not the cache: the running program's accessibility bridge makes its
  // socket there when a reader of the tree (another test's) first asks.
  std::map<std::string, std::string> home_files() const {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir / "home"); it != fs::recursive_directory_iterator(); ++it) {
      const fs::directory_entry& e = *it;
      if (e.path() == dir / "home" / ".cache") {
        it.disable_recursion_pending();
        continue;
      }
      std::string facts = e.is_directory() ? "folder" : "";
      if (e.is_regular_file())
        facts = std::to_string(e.file_size()) + " " +
                std::to_string(e.last_write_time().time_since_epoch().count());
      out[e.path().string()] = facts;
    }
    return out;
  }

  // What has the focus in the program, one "window role<TAB>window
  // name<TAB>active or inactive<TAB>role<TAB>name" line each.
  std::string focused(const child_process& app) {
    child_process reader({"/usr/bin/python3", VELMORA_ATSPI_TEXT, std::to_string(app.pid()), "--focused"}, {},
                         dir / "focus.out", dir / "focus.err");
    reader.wait();
    return reader.out();
  }

  // All recovery files' bytes, one after another.
  std::string recovery_bytes() const {
    std::string all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data() / "recovery", ec)) all += read_bytes(e.path());
    return all;
  }


  // The first start, shown with its untitled tab.
  std::unique_ptr<child_process> first_start(const std::string& autosave_seconds, std::string& win) {
    auto app = launch_as("first", {"--autosave-seconds", autosave_seconds});
    win = window_titled("Untitled 1 - " + BASE);
    EXPECT_FALSE(win.empty()) << app->err();
    EXPECT_TRUE(heard("Untitled 1"));
    return app;
  }

  // Text typed into the first start's untitled tab, then into a file that a
  // later start handed over to it.
  void type_in_both(const std::string& win) {
    type(win, "typed in the first start");
    ASSERT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
    // The title changes at the first key; the line read back comes after
    // the last, so none of them can reach the tab the later start opens.
    keys(win, {"ctrl+r"});
    ASSERT_TRUE(heard("typed in the first start"));
    auto later = launch_as("later", {"notes.md"});
    ASSERT_EQ(later->wait(), 0) << later->err();
    ASSERT_TRUE(heard("Opened notes.md"));
    ASSERT_TRUE(title_becomes(win, "notes.md - " + BASE));
    type(win, "typed in the later start");
    ASSERT_TRUE(title_becomes(win, "notes.md * - " + BASE));
    keys(win, {"ctrl+r"});
    ASSERT_TRUE(heard("typed in the later start"));
  }

  // A new start after the end of everything: it runs, and offers back both
  // texts.
  void both_texts_are_offered_back() {
    auto app = launch_as("after", {"--autosave-seconds", "0"});
    const std::string question = window_titled("Autosave recovery");
    ASSERT_FALSE(question.empty()) << app->err();
    keys(question, {"alt+y"});
    EXPECT_TRUE(heard("Recovered 2 documents."));
    const std::string win = window_titled(" * - " + BASE);
    EXPECT_FALSE(win.empty());
  }
};

TEST_F(ProgramInstanceTest, ALaterStartHandsItsTargetsOverAndTouchesNothing) {
  std::string win;
  auto app = first_start("0", win);
  ASSERT_FALSE(win.empty());
  write_bytes(documents() / "notes.md", "# Notes\n");
  const auto before = home_files();

  // A relative name is taken from the working folder of the settings, as
  // the later start's own window would have taken it, not from the folder
  // the later start was started in.
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  auto later = std::make_unique<child_process>(
      std::vector<std::string>{"env", "-C", elsewhere.string(), VELMORA_PROGRAM, "notes.md"}, environment(),
      dir / "later.out", dir / "later.err");
  EXPECT_EQ(later->wait(), 0) << later->err();
  EXPECT_EQ(later->err(), "");
  EXPECT_TRUE(heard("Opened notes.md"));
  EXPECT_TRUE(title_becomes(win, "notes.md - " + BASE));
  EXPECT_EQ(home_files(), before);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  keys(win, {"ctrl+shift+r"});
  EXPECT_TRUE(heard("Heading level 1: Notes"));
  // The keys reach the handed-over tab's text.
  type(win, "x");
  EXPECT_TRUE(title_becomes(win, "notes.md * - " + BASE));

  // Without targets the program only comes to the front and says so. The
  // later start never opens a display (whose toolkit would write files).
  later = launch_as("later", {}, {{"DISPLAY", UNSET}});
  EXPECT_EQ(later->wait(), 0) << later->err();
  EXPECT_TRUE(heard("Velmora is already running."));
  EXPECT_TRUE(title_becomes(win, "notes.md * - " + BASE));

  // Targets come through byte for byte: an address-like name is no option.
  const fs::path odd = dir / "two\nlines.md";
  later = launch_as("later", {"--", odd.string()});
  EXPECT_EQ(later->wait(), 0) << later->err();
  EXPECT_TRUE(heard("Opened two\nlines.md"));
  EXPECT_TRUE(fs::exists(odd));
}

TEST_F(ProgramInstanceTest, TextTypedInEitherStartSurvivesALogout) {
  std::string win;
  auto app = first_start("0", win);
  ASSERT_FALSE(win.empty());
  type_in_both(win);
  // The later start has ended already; the logout reaches the one that runs.
  kill(app->pid(), SIGTERM);
  EXPECT_EQ(app->wait(), 128 + SIGTERM);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data() / "velmora.socket")));
  const std::string recovered = recovery_bytes();
  EXPECT_NE(recovered.find("typed in the first start"), std::string::npos) << recovered;
  EXPECT_NE(recovered.find("typed in the later start"), std::string::npos) << recovered;
  const std::string session = read_bytes(data() / "session.json");
  EXPECT_NE(session.find("typed in the first start"), std::string::npos);
  EXPECT_NE(session.find("typed in the later start"), std::string::npos);
  both_texts_are_offered_back();
}

TEST_F(ProgramInstanceTest, TextTypedInEitherStartSurvivesASigkillAfterATick) {
  std::string win;
  auto app = first_start("1", win);
  ASSERT_FALSE(win.empty());
  type_in_both(win);
  ASSERT_TRUE(wait_until([&] {
    const std::string recovered = recovery_bytes();
    return recovered.find("typed in the first start") != std::string::npos &&
           recovered.find("typed in the later start") != std::string::npos;
  }));
  kill(app->pid(), SIGKILL);
  app->wait();
  // Nothing of the killed program keeps the next start out.
  both_texts_are_offered_back();
}

TEST_F(ProgramInstanceTest, AProgramThatDoesNotAnswerFailsEveryLaterStartInTime) {
  std::string win;
  auto app = first_start("0", win);
  ASSERT_FALSE(win.empty());
  const auto before = home_files();
  kill(app->pid(), SIGSTOP);
  // More than its queue of connections holds: the later ones cannot even
  // connect, and give up all the same.
  std::vector<std::unique_ptr<child_process>> later_starts;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 24; ++i) later_starts.push_back(launch_as("later" + std::to_string(i), {"late.md"}));
  // One limit for the whole group, not one for each: a start that never
  // gives up then fails the test in half a minute, where a wait of its own
  // for each of them would run into the time limit of the tier.
  const auto ended = [](const std::unique_ptr<child_process>& later) { return later->wait(0ms).has_value(); };
  wait_until([&] { return std::all_of(later_starts.begin(), later_starts.end(), ended); },
             std::chrono::duration_cast<std::chrono::milliseconds>(started + 30s - std::chrono::steady_clock::now()));
  std::size_t still_running = 0;
  for (auto& later : later_starts)
    if (!ended(later)) {
      ++still_running;
      kill(later->pid(), SIGKILL);
      later->wait();
    }
  ASSERT_EQ(still_running, 0u) << still_running << " of " << later_starts.size()
                               << " later starts still ran 30 seconds after they were started; they were killed";
  for (auto& later : later_starts) {
    EXPECT_EQ(later->wait(0ms), 1);
    EXPECT_NE(later->err().find("did not answer within 5 seconds"), std::string::npos) << later->err();
  }
  // Each waited its 5 seconds, not much more, though all started together.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  // Also to a user who started it from a menu and sees no error stream.
  EXPECT_TRUE(wait_until([&] {
    const auto all = spoken();
    return !all.empty() && all.back().find("did not answer within 5 seconds. Nothing was opened") != std::string::npos;
  }));
  EXPECT_EQ(home_files(), before);

  // Running again, it ignores the starts that gave up and answers the next.
  kill(app->pid(), SIGCONT);
  auto later = launch_as("later", {});
  EXPECT_EQ(later->wait(), 0) << later->err();
  EXPECT_TRUE(heard("Velmora is already running."));
  const auto all = spoken();
  EXPECT_EQ(std::find(all.begin(), all.end(), "Opened late.md"), all.end());
  EXPECT_FALSE(fs::exists(documents() / "late.md"));
}

TEST_F(ProgramInstanceTest, AHandOverThatMeetsTheCloseIsRefusedNotLost) {
  std::string win;
  auto app = first_start("0", win);
  ASSERT_FALSE(win.empty());
  type(win, "unsaved");
  ASSERT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
  // The close has begun: it asks about the changed tab.
  keys(win, {"alt+F4"});
  const std::string question = window_titled("Unsaved changes");
  ASSERT_FALSE(question.empty()) << app->err();
  auto later = launch_as("later", {"race.md"});
  EXPECT_EQ(later->wait(), 1) << later->err();
  EXPECT_NE(later->err().find("is closing. Nothing was opened"), std::string::npos) << later->err();
  EXPECT_TRUE(wait_until([&] {
    const auto all = spoken();
    return !all.empty() && all.back().find("is closing. Nothing was opened") != std::string::npos;
  }));
  // The user stays after all: the next later start is taken.
  keys(question, {"Escape"});
  EXPECT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
  EXPECT_FALSE(fs::exists(documents() / "race.md"));
  later = launch_as("later", {"race.md"});
  EXPECT_EQ(later->wait(), 0) << later->err();
  EXPECT_TRUE(heard("Opened race.md"));
}

TEST_F(ProgramInstanceTest, IdleConnectionsLeaveTheWindowAnswering) {
  // The usual limit of descriptors for the program; this test holds more.
  auto app = std::make_unique<child_process>(
      std::vector<std::string>{"prlimit", "--nofile=1024:1024", VELMORA_PROGRAM, "--autosave-seconds", "0"},
      environment(), dir / "first.out", dir / "first.err");
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(heard("Untitled 1"));
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
  setrlimit(RLIMIT_NOFILE, &limit);

  // Connections that never send anything, as many as it will take, up to 1,100.
  std::atomic<bool> stop = false;
  std::atomic<int> held = 0;
  std::vector<int> fds;
  fds.reserve(1100);  // read while the flood adds to it
  std::thread flood([&] {
    while (!stop) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, (data() / "velmora.socket").c_str(), sizeof addr.sun_path - 1);
      if (fd >= 0 && fds.size() < 1100 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        fds.push_back(fd);
        ++held;
        continue;
      }
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(1ms);  // its queue is full: the program is not taking them
    }
  });
  const auto cpu_seconds = [&] {
    std::istringstream stat(read_bytes("/proc/" + std::to_string(app->pid()) + "/stat"));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  };
  ASSERT_TRUE(wait_until([&] { return held >= 24; }));
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  // Ctrl+E is answered at once, twice over.
  for (const char* mode : {"Read only mode.", "Edit mode."}) {
    const std::size_t count = spoken().size();
    keys(win, {"ctrl+e"});
    EXPECT_TRUE(wait_until([&] {
      const auto all = spoken();
      return std::find(all.begin() + static_cast<long>(count), all.end(), mode) != all.end();
    }, 5s)) << mode << " was not said within 5 seconds";
  }
  // A connection that says nothing is closed within a few seconds.
  EXPECT_TRUE(wait_until([&] {
    for (int i = 0; i < held; ++i) {
      char greeting[64];
      ssize_t n;
      while ((n = recv(fds[static_cast<std::size_t>(i)], greeting, sizeof greeting, MSG_DONTWAIT)) > 0) {
      }
      if (n == 0) return true;
    }
    return false;
  }));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  EXPECT_LT(cpu_seconds() - cpu_before, wall / 2) << "the program was busy the whole time";
  stop = true;
  flood.join();
  for (int fd : fds) close(fd);

  // Once they are gone, a later start is taken as ever.
  auto later = launch_as("later", {});
  EXPECT_EQ(later->wait(), 0) << later->err();
  EXPECT_TRUE(heard("Velmora is already running."));
}

TEST_F(ProgramInstanceTest, TargetsHandedOverDuringAModalBoxOpenOnceItIsAnswered) {
  fs::create_directories(dir / "folder.md");
  auto app = launch_as("first", {"--autosave-seconds=0", (dir / "folder.md").string()});
  const std::string box = window_titled("Open error");
  ASSERT_FALSE(box.empty()) << app->err();
  auto later = launch_as("later", {"notes.md"});
  EXPECT_EQ(later->wait(), 0) << later->err();
  keys(box, {"Return"});
  EXPECT_TRUE(heard("Opened notes.md"));
  const std::string win = window_titled("notes.md - " + BASE);
  ASSERT_FALSE(win.empty());
  // The keys reach the new tab, not the one that had them before the box.
  type(win, "x");
  EXPECT_TRUE(title_becomes(win, "notes.md * - " + BASE));
}

// A later start hands a file over while a modal dialog of the first is
// open: the file opens behind the dialog and is announced, and the control
// that had the focus in the dialog keeps it, read through the accessibility
// tree as a screen reader reads it (with a window manager, as on a desktop,
// so the dialog is the active window).
TEST_F(ProgramInstanceTest, AHandOverDuringADialogLeavesTheFocusInIt) {
  struct dialog_case {
    const char* dialog;
    std::vector<std::string> keys;  // from the main window
    std::string focused;            // "role<TAB>name" of what has the focus in it
    int times;                      // b.md is handed over
    std::string said;               // as it opened the last time
  };
  const std::vector<dialog_case> cases = {
      {"Find", {"ctrl+f"}, "text\tFind text", 1, "Opened b.md"},
      {"Insert link", {"ctrl+k"}, "text\tLink text", 1, "Opened b.md"},
      {"Spell check", {"F7"}, "table\tSpelling suggestions", 1, "Opened b.md"},
      {"Table editor", {"ctrl+End", "ctrl+alt+t"}, "table cell\ta", 1, "Opened b.md"},
      // Once more, when its tab is open behind the dialog: the tabs stay.
      {"Find", {"ctrl+f"}, "text\tFind text", 2, "File is already open."},
  };
  const auto wm = window_manager();
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    const auto env = own_home("home" + std::to_string(++run));
    write_bytes(dir / "a.md", "one two zorbix\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    write_bytes(dir / "b.md", "bee\n");
    fs::remove(speech_log());
    auto app = launch_as("first", {"--autosave-seconds", "0", (dir / "a.md").string()}, env);
    const std::string win = window_titled("a.md - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    ASSERT_TRUE(heard("Opened a.md"));
    keys(win, c.keys);
    ASSERT_FALSE(window_titled(c.dialog).empty()) << "no dialog " << c.dialog;
    const std::string in_dialog = std::string("dialog\t") + c.dialog + "\tactive\t" + c.focused;
    std::string focus;
    ASSERT_TRUE(wait_until([&] {
      focus = focused(*app);
      return focus.find(in_dialog + "\n") != std::string::npos;
    })) << "before the hand-over the focus was on:\n" << focus;

    for (int i = 0; i < c.times; ++i) {
      auto later = launch_as("later", {(dir / "b.md").string()}, env);
      ASSERT_EQ(later->wait(), 0) << later->err();
    }
    ASSERT_TRUE(heard(c.said));
    // Still there once every event of the opening has been handled: the
    // tab's name is the last thing the window says of it.
    std::vector<std::string> tabs;
    EXPECT_TRUE(wait_until([&] {
      tabs = accessible(*app, "page tab");
      return !tabs.empty() && tabs.back() == "b.md";
    })) << ::testing::PrintToString(tabs);
    EXPECT_EQ(focused(*app), focus);
    EXPECT_EQ(title_of(win), "a.md - " + BASE);
  }
}

TEST_F(ProgramInstanceTest, APortableCopyHasADataFolderOfItsOwn) {
  std::string win;
  auto app = first_start("0", win);
  ASSERT_FALSE(win.empty());
  const fs::path app_dir = dir / "portable app";
  fs::create_directories(app_dir);
  fs::copy_file(VELMORA_PROGRAM, app_dir / "velmora");
  write_bytes(app_dir / "portable.ini", "");
  auto portable = std::make_unique<child_process>(std::vector<std::string>{(app_dir / "velmora").string()},
                                                  environment(), dir / "portable.out", dir / "portable.err");
  // It runs: its own first tab is announced, and it does not end.
  EXPECT_TRUE(wait_until([&] {
    const auto all = spoken();
    return std::count(all.begin(), all.end(), "Untitled 1") == 2;
  })) << portable->err();
  EXPECT_EQ(portable->wait(0ms), std::nullopt);
  EXPECT_TRUE(fs::exists(app_dir / "data" / "velmora.lock"));
}

}  // namespace
