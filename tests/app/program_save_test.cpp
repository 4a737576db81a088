// The real program and a second program on the same files: a save never
// writes over what the other program put there unasked. Each row brings a tab
// of a file to the point where the user saves it; where another program
// changed the file since the tab read or wrote it (also before a crash or a
// logout that the tab came back from), the save asks first, and Escape and
// No save nothing, also at the exit question; where nobody changed it, it
// never asks, whatever times the files carry. A question that comes where
// none is expected fails the row at once, naming it.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

class ProgramSaveTest;

// A file system that keeps whole seconds, loop-mounted for one row and
// unmounted when the row is done (after its program has ended).
struct coarse_mount {
  fs::path folder;
  fs::path scratch;
  ~coarse_mount() {
    child_process unmount({"umount", folder.string()}, {}, scratch / "umount.out", scratch / "umount.err");
    unmount.wait();
  }
};

// Where a row leaves the program: its running copy, its window, the tab's
// file as the question names it, the file another program may have written,
// what that file then holds and what the tab holds; or why the row cannot
// run here.
struct at_save {
  at_save(std::string name_, fs::path file_) : name(std::move(name_)), file(std::move(file_)) {}
  std::unique_ptr<coarse_mount> mounted;  // goes after the program
  std::unique_ptr<child_process> app;
  std::string win;
  std::string name;
  fs::path file;
  std::string on_disk;
  std::string in_tab;
  std::string skip;
};

struct save_case {
  const char* name;
  bool asks;
  std::function<at_save(ProgramSaveTest&)> run;
};

// A row is shown by its name.
void PrintTo(const save_case& row, std::ostream* out) { *out << row.name; }

class ProgramSaveTest : public ProgramTest, public ::testing::WithParamInterface<save_case> {
 public:
  // For the rows of the table.
  using ProgramTest::data;
  using ProgramTest::dir;
  using ProgramTest::heard;
  using ProgramTest::keys;
  using ProgramTest::title_becomes;
  using ProgramTest::type;
  using ProgramTest::window_titled;

  fs::path files() const { return dir / "files"; }

  // chattr FLAG FOLDER (+i: the folder takes no new files); whether it worked.
  bool chattr(const char* flag, const fs::path& folder) {
    child_process p({"chattr", flag, folder.string()}, {}, dir / "chattr.out", dir / "chattr.err");
    return p.wait() == 0;
  }

  // A sanitized program with a library preloaded before its runtime.
  static std::string asan_options() {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0";
  }

  // A file as its own program leaves it.
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::create_directories(files());
    write_bytes(files() / name, bytes);
    return files() / name;
  }

  // Another program writes `bytes` over `file`; its time is later than
  // `after`'s, as it is when that program comes along later (the clock may
  // not have moved on a coarse file system).
  static void edit_elsewhere(const fs::path& file, const std::string& bytes, const fs::path& after = {}) {
    write_bytes(file, bytes);
    if (after.empty()) return;
    const auto earliest = fs::last_write_time(after) + 10ms;
    if (fs::last_write_time(file) < earliest) fs::last_write_time(file, earliest);
  }

  std::unique_ptr<child_process> start(const std::vector<std::string>& targets, const std::string& autosave,
                                       std::string& win) {
    std::vector<std::string> args = targets;
    args.push_back("--autosave-seconds=" + autosave);
    auto app = launch(args);
    win = window_titled(" - " + BASE);
    EXPECT_FALSE(win.empty()) << app->err();
    return app;
  }

  // A tab of the new file `name` holding `bytes`, opened from the command line.
  at_save opened(const std::string& name, const std::string& bytes, const std::string& autosave) {
    at_save s(name, file(name, bytes));
    s.app = start({s.file.string()}, autosave, s.win);
    EXPECT_TRUE(heard("Opened " + name));
    return s;
  }

  // Exits, lets `meanwhile` happen, starts again on the session and types
  // "mine" at the end of the tab's text.
  void restart_and_type(at_save& s, const std::function<void()>& meanwhile) {
    end(*s.app, s.win);
    if (meanwhile) meanwhile();
    s.app = start({}, "0", s.win);
    go_to(s.win, s.name + " - " + BASE);
    append(s.win, "mine");
  }

  // Starts on what the last run left, answering the recovery question Yes.
  std::unique_ptr<child_process> restart_recovering(const std::string& autosave, std::string& win) {
    auto app = launch({"--autosave-seconds=" + autosave});
    const std::string question = window_titled("Autosave recovery");
    EXPECT_FALSE(question.empty()) << app->err();
    keys(question, {"alt+y"});
    EXPECT_TRUE(heard("Recovered 1 document."));
    win = window_titled(" - " + BASE);
    EXPECT_FALSE(win.empty());
    return app;
  }

  // Exits; nothing is to be asked.
  void end(child_process& app, const std::string& win) {
    keys(win, {"alt+F4"});
    std::optional<int> status;
    if (unasked(app, win, "the program to end", [&] { return (status = app.wait(0ms)).has_value(); })) {
      EXPECT_EQ(status, 0) << app.err();
    }
  }

  // Ends the program as a crash does.
  void crash(child_process& app) {
    kill(app.pid(), SIGKILL);
    app.wait();
  }

  // The title of a window of the program on screen other than its main
  // window `win` (a question, a dialog); empty when there is none. The
  // program is alone on its X server.
  std::string other_window(const std::string& win) {
    const auto ids = xdotool({"search", "--onlyvisible", "--name", "."});
    if (!ids) return {};
    std::istringstream lines(*ids);
    for (std::string id; std::getline(lines, id);)
      if (id != win)
        if (const std::string title = title_of(id); !title.empty() && !title.ends_with(BASE)) return title;
    return {};
  }

  // Waits until `done` holds. A question or dialog that comes up meanwhile
  // ends the wait at once and fails the row, naming it and what it says.
  bool unasked(child_process& app, const std::string& win, const std::string& awaited,
               const std::function<bool()>& done) {
    std::string question;
    const bool ok = wait_until([&] {
      if (done()) return true;
      question = other_window(win);
      return !question.empty();
    });
    if (ok && question.empty()) return true;
    if (!question.empty())
      ADD_FAILURE() << "while waiting for " << awaited << ", a question that was not expected came up: \""
                    << question << "\", saying " << ::testing::PrintToString(accessible(app, "label"));
    else
      ADD_FAILURE() << "waited in vain for " << awaited;
    return false;
  }

  // Moves through the tabs until the window's title is `title`. Each
  // Ctrl+Tab is taken before the next is pressed: a slow program would
  // otherwise pass the tab by with the presses still queued. A press is
  // taken when the title names another tab, not when it only gains or loses
  // the mark of a change (a save's title can come after its words).
  void go_to(const std::string& win, const std::string& title) {
    for (int i = 0; i < 4; ++i) {
      const std::string before = title_of(win);
      if (before == title) break;
      keys(win, {"ctrl+Tab"});
      EXPECT_TRUE(wait_until([&] { return tab_named(title_of(win)) != tab_named(before); }))
          << "Ctrl+Tab left the title at " << before;
    }
    EXPECT_TRUE(title_becomes(win, title));
  }

  // Types at the end of the tab's text.
  void append(const std::string& win, const std::string& text) {
    keys(win, {"ctrl+End"});
    type(win, text);
  }

  std::size_t times_heard(const std::string& text) const {
    const auto all = spoken();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
  }
  bool heard_times(const std::string& text, std::size_t n) {
    const bool ok = wait_until([&] { return times_heard(text) == n; });
    if (!ok) std::cerr << "heard \"" << text << "\" " << times_heard(text) << " times, not " << n << "\n";
    return ok;
  }

  // Saves with Ctrl+S and waits for the save to be heard; nothing is to be asked.
  bool save(child_process& app, const std::string& win, const std::string& name) {
    const std::string saved = "Saved " + name + ".";
    const std::size_t before = times_heard(saved);
    keys(win, {"ctrl+s"});
    return unasked(app, win, "\"" + saved + "\"", [&] { return times_heard(saved) == before + 1; });
  }

  // Waits until a recovery file holds `fragment` of its JSON text (the tab's
  // text as a tick stored it) and gives its path.
  fs::path recovery_file_holding(const std::string& fragment) {
    fs::path found;
    EXPECT_TRUE(wait_until([&] {
      for (const auto& [name, bytes] : recovery_files())
        if (bytes.find(fragment) != std::string::npos) found = data() / "recovery" / name;
      return !found.empty();
    })) << "no recovery file holds " << fragment;
    return found;
  }

  // Another program replaces `file` by a new one holding `bytes`, as a
  // checkout or a sync does.
  static void replace_elsewhere(const fs::path& file, const std::string& bytes) {
    const fs::path next = file.parent_path() / ("." + file.filename().string() + ".new");
    write_bytes(next, bytes);
    fs::rename(next, file);
  }

  // A folder on a file system that keeps whole seconds (ext3 with small
  // inodes, as TESTING.md makes one); nullptr, with the reason, where this
  // machine cannot mount one.
  std::unique_ptr<coarse_mount> coarse_folder(std::string& why_not) {
    const fs::path image = dir / "coarse.img", folder = dir / "coarse";
    fs::create_directories(folder);
    auto mounted = std::make_unique<coarse_mount>(coarse_mount{folder, dir.path()});
    for (const std::vector<std::string>& step :
         {std::vector<std::string>{"truncate", "-s", "16M", image.string()},
          std::vector<std::string>{"mkfs.ext3", "-q", "-F", "-I", "128", image.string()},
          std::vector<std::string>{"mount", "-o", "loop", image.string(), folder.string()}}) {
      child_process run(step, {}, dir / "mount.out", dir / "mount.err");
      if (run.wait() != 0) {
        why_not = "no file system with 1-second times here: " + step[0] + " failed: " + read_bytes(dir / "mount.err");
        mounted->folder = dir / "not mounted";  // nothing to unmount
        return nullptr;
      }
    }
    return mounted;
  }

  // Waits for an autosave tick that began after this call.
  void tick() {
    const fs::path session = data() / "session.json";
    fs::remove(session);
    EXPECT_TRUE(wait_until([&] { return fs::exists(session); }));
  }

  std::map<std::string, std::string> recovery_files() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // Only the files in place: a write's temporary file (".velmora_…") may
    // hold the text a moment before it becomes the recovery file.
    for (const auto& e : fs::directory_iterator(data() / "recovery", ec))
      if (const std::string name = e.path().filename().string(); name.front() != '.' && e.path().extension() == ".json")
        out[name] = read_bytes(e.path());
    return out;
  }
};

// Another program writes the same number of bytes in place within the tick
// of the file's time, which therefore stays as it was; or later, and puts
// the time back as it was (touch -r, cp -p, rsync -t --inplace).
void same_size_same_time(const fs::path& file, const std::string& bytes) {
  const auto time = fs::last_write_time(file);
  const auto size = fs::file_size(file);
  write_bytes(file, bytes);
  fs::last_write_time(file, time);
  EXPECT_EQ(fs::file_size(file), size);
}

// The later of the file's modification and change times, in seconds.
double file_times(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return std::max(st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9, st.st_ctim.tv_sec + st.st_ctim.tv_nsec / 1e9);
}

// Waits until the file's times lie `seconds` in the past, so that a tab
// that reads it from now on can trust its stamp (2 s where the file system
// keeps whole seconds): only then does a stamp that cannot show a time put
// back let such a rewrite through.
bool times_older_than(const fs::path& file, double seconds) {
  return wait_until([&] {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec + now.tv_nsec / 1e9 > file_times(file) + seconds;
  });
}

// Another program rewrites the tab's file in place at the same size and puts
// its time back: while the tab runs, or while the program is down after a
// crash; on the ordinary file system or on one that keeps whole seconds.
at_save time_put_back(ProgramSaveTest& t, const std::string& name, bool coarse, bool while_down) {
  at_save s(name, t.files() / name);
  if (coarse) {
    std::string why_not;
    s.mounted = t.coarse_folder(why_not);
    if (!s.mounted) {
      s.skip = why_not;
      return s;
    }
    s.file = t.dir / "coarse" / name;
  }
  fs::create_directories(s.file.parent_path());
  write_bytes(s.file, "# T\n");
  EXPECT_TRUE(times_older_than(s.file, coarse ? 2.5 : 0.1));
  s.app = t.start({s.file.string()}, while_down ? "1" : "0", s.win);
  EXPECT_TRUE(t.heard("Opened " + name));
  t.append(s.win, "mine");
  s.in_tab = "# T\nmine";
  s.on_disk = "# X\n";
  if (while_down) {
    t.recovery_file_holding("\"content\": \"# T\\nmine\"");
    t.crash(*s.app);
  }
  same_size_same_time(s.file, s.on_disk);
  if (while_down) {
    s.app = t.restart_recovering("0", s.win);
    t.go_to(s.win, name + " * - " + BASE);
  }
  return s;
}

const std::vector<save_case> CASES = {
    {"AnotherProgramRewroteTheFile", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("a.md", "# A\n", "0");
       s.on_disk = "# A\nwritten by another program\n";
       t.edit_elsewhere(s.file, s.on_disk);
       t.append(s.win, "mine");
       s.in_tab = "# A\nmine";
       return s;
     }},
    {"TheSessionBroughtBackTheOldText", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("b.md", "# B\n", "0");
       s.on_disk = "# B\nadded by another editor\n";
       t.restart_and_type(s, [&] { t.edit_elsewhere(s.file, s.on_disk, t.data() / "session.json"); });
       s.in_tab = "# B\nmine";
       return s;
     }},
    {"TheRecoveredTabsFileWasEditedBeforeTheRestart", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("c.md", "# C\n", "1");
       t.append(s.win, "mine");
       s.in_tab = "# C\nmine";
       const fs::path recovered = t.recovery_file_holding("\"content\": \"# C\\nmine\"");
       t.crash(*s.app);
       s.on_disk = "# C\nedited while Velmora was down\n";
       t.edit_elsewhere(s.file, s.on_disk, recovered);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "c.md * - " + BASE);
       return s;
     }},
    {"TheSameFileUnderASecondName", true,
     [](ProgramSaveTest& t) {
       at_save s("link.md", t.file("d.md", "# D\n"));
       fs::create_symlink("d.md", t.files() / "link.md");
       s.app = t.start({s.file.string(), (t.files() / "link.md").string()}, "0", s.win);
       EXPECT_TRUE(t.heard("Opened link.md"));
       t.go_to(s.win, "d.md - " + BASE);
       t.append(s.win, "first");
       if (!t.save(*s.app, s.win, "d.md")) return s;
       s.on_disk = "# D\nfirst";
       t.go_to(s.win, "link.md - " + BASE);
       t.append(s.win, "second");
       s.in_tab = "# D\nsecond";
       return s;
     }},
    {"SavesInARowWithTicksBetween", false,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("e.md", "# E\n", "1");
       t.append(s.win, "one");
       if (!t.save(*s.app, s.win, "e.md")) return s;
       t.tick();
       t.append(s.win, " two");
       s.in_tab = "# E\none two";
       return s;
     }},
    {"SaveAsThenSave", false,
     [](ProgramSaveTest& t) {
       at_save s("g.md", t.files() / "g.md");
       const fs::path first = t.file("f.md", "# F\n");
       s.app = t.start({first.string()}, "0", s.win);
       EXPECT_TRUE(t.heard("Opened f.md"));
       t.append(s.win, "one");
       t.keys(s.win, {"ctrl+shift+s"});
       const std::string dialog = t.window_titled("Save Markdown file");
       EXPECT_FALSE(dialog.empty());
       t.keys(dialog, {"ctrl+a"});
       t.type(dialog, s.file.string());
       t.keys(dialog, {"Return"});
       EXPECT_TRUE(t.heard("Saved g.md."));
       EXPECT_TRUE(t.title_becomes(s.win, "g.md - " + BASE));
       t.append(s.win, " two");
       s.in_tab = "# F\none two";
       return s;
     }},
    {"SavesThroughASymbolicLink", false,
     [](ProgramSaveTest& t) {
       at_save s("hlink.md", t.file("h.md", "# H\n"));
       fs::create_symlink("h.md", t.files() / "hlink.md");
       s.app = t.start({(t.files() / "hlink.md").string()}, "0", s.win);
       EXPECT_TRUE(t.heard("Opened hlink.md"));
       t.append(s.win, "one");
       if (!t.save(*s.app, s.win, "hlink.md")) return s;
       t.append(s.win, " two");
       s.in_tab = "# H\none two";
       return s;
     }},
    {"ARestartThenASave", false,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("i.md", "# I\r\n", "0");
       t.restart_and_type(s, {});
       s.in_tab = "# I\nmine";
       return s;
     }},
    {"SigtermAndTicksBetween", false,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("j.md", "# J\n", "0");
       t.append(s.win, "one");
       EXPECT_TRUE(t.title_becomes(s.win, "j.md * - " + BASE));
       t.keys(s.win, {"ctrl+r"});  // heard once every typed key has been taken
       EXPECT_TRUE(t.heard("one"));
       kill(s.app->pid(), SIGTERM);
       EXPECT_EQ(s.app->wait(), 128 + SIGTERM);
       s.app = t.restart_recovering("1", s.win);
       t.go_to(s.win, "j.md * - " + BASE);
       t.tick();
       t.append(s.win, " two");
       s.in_tab = "# J\none two";
       return s;
     }},
    // Another program changed the file; a tick stored the tab's text after
    // that; a crash. The stored copy is newer than the change.
    {"RewrittenInPlaceBeforeATickThenACrash", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("l.md", "# L\n", "1");
       t.append(s.win, "mine");
       s.in_tab = "# L\nmine";
       t.recovery_file_holding("\"content\": \"# L\\nmine\"");
       s.on_disk = "# L\nrewritten in place\n";
       t.edit_elsewhere(s.file, s.on_disk);
       t.tick();
       t.crash(*s.app);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "l.md * - " + BASE);
       return s;
     }},
    {"ReplacedByRenameBeforeATickThenACrash", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("m.md", "# M\n", "1");
       t.append(s.win, "mine");
       s.in_tab = "# M\nmine";
       t.recovery_file_holding("\"content\": \"# M\\nmine\"");
       s.on_disk = "# M\nreplaced by a sync\n";
       t.replace_elsewhere(s.file, s.on_disk);
       t.tick();
       t.crash(*s.app);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "m.md * - " + BASE);
       return s;
     }},
    // As cp -p, rsync -t or an unpacked archive leave it: a time older than
    // the stored copy's.
    {"RewrittenWithAnOlderTimeWhileDown", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("n.md", "# N\n", "1");
       t.append(s.win, "mine");
       s.in_tab = "# N\nmine";
       t.recovery_file_holding("\"content\": \"# N\\nmine\"");
       t.crash(*s.app);
       s.on_disk = "# N\ncopied with its time\n";
       t.edit_elsewhere(s.file, s.on_disk);
       fs::last_write_time(s.file, fs::last_write_time(s.file) - 24h);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "n.md * - " + BASE);
       return s;
     }},
    // A logout stores the tab's text after the other program's change.
    {"RewrittenThenALogout", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("o.md", "# O\n", "0");
       t.append(s.win, "mine");
       s.in_tab = "# O\nmine";
       EXPECT_TRUE(t.title_becomes(s.win, "o.md * - " + BASE));
       t.keys(s.win, {"ctrl+r"});  // heard once every typed key has been taken
       EXPECT_TRUE(t.heard("mine"));
       s.on_disk = "# O\nrewritten before the logout\n";
       t.edit_elsewhere(s.file, s.on_disk);
       kill(s.app->pid(), SIGTERM);
       EXPECT_EQ(s.app->wait(), 128 + SIGTERM);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "o.md * - " + BASE);
       return s;
     }},
    // Without the timer the session alone keeps the text: stored when
    // another tab is closed, after the other program's change.
    {"RewrittenWithAutosaveOffThenACrash", true,
     [](ProgramSaveTest& t) {
       at_save s("p.md", t.file("p.md", "# P\n"));
       const fs::path other = t.file("other.md", "other\n");
       s.app = t.start({s.file.string(), other.string()}, "0", s.win);
       EXPECT_TRUE(t.heard("Opened other.md"));
       t.go_to(s.win, "p.md - " + BASE);
       t.append(s.win, "mine");
       s.in_tab = "# P\nmine";
       EXPECT_TRUE(t.title_becomes(s.win, "p.md * - " + BASE));
       s.on_disk = "# P\nrewritten by another editor\n";
       t.edit_elsewhere(s.file, s.on_disk);
       t.go_to(s.win, "other.md - " + BASE);
       t.keys(s.win, {"ctrl+w"});
       EXPECT_TRUE(wait_until([&] {
         return read_bytes(t.data() / "session.json").find("\"content\": \"# P\\nmine\"") != std::string::npos &&
                read_bytes(t.data() / "session.json").find("other.md") == std::string::npos;
       }));
       t.crash(*s.app);
       s.app = t.start({}, "0", s.win);
       t.go_to(s.win, "p.md * - " + BASE);
       return s;
     }},
    // The user had been asked already when the logout came.
    {"TheQuestionWasOpenAtALogout", true,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("q.md", "# Q\n", "0");
       t.append(s.win, "mine");
       s.in_tab = "# Q\nmine";
       s.on_disk = "# Q\nrewritten while asked\n";
       t.edit_elsewhere(s.file, s.on_disk);
       t.keys(s.win, {"ctrl+s"});
       EXPECT_FALSE(t.window_titled("^File changed$").empty());
       kill(s.app->pid(), SIGTERM);
       EXPECT_EQ(s.app->wait(), 128 + SIGTERM);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "q.md * - " + BASE);
       return s;
     }},
    // A file system that keeps whole seconds: another program's rewrite of
    // the same size in the second of the save leaves the stamp as it was.
    {"ACoarseClock", true,
     [](ProgramSaveTest& t) {
       std::string why_not;
       auto mounted = t.coarse_folder(why_not);
       at_save s("s.md", t.dir / "coarse" / "s.md");
       if (!mounted) {
         s.skip = why_not;
         return s;
       }
       s.mounted = std::move(mounted);
       write_bytes(s.file, "# S\n");
       s.app = t.start({s.file.string()}, "0", s.win);
       EXPECT_TRUE(t.heard("Opened s.md"));
       t.append(s.win, "one");
       if (!t.save(*s.app, s.win, "s.md")) return s;
       s.on_disk = "# S\nONE";
       same_size_same_time(s.file, s.on_disk);
       t.append(s.win, " two");
       s.in_tab = "# S\none two";
       return s;
     }},
    {"RewrittenWithItsTimePutBack", true, [](ProgramSaveTest& t) { return time_put_back(t, "pa.md", false, false); }},
    {"RewrittenWithItsTimePutBackWhileDown", true,
     [](ProgramSaveTest& t) { return time_put_back(t, "pb.md", false, true); }},
    {"RewrittenWithItsTimePutBackOnACoarseClock", true,
     [](ProgramSaveTest& t) { return time_put_back(t, "pc.md", true, false); }},
    {"RewrittenWithItsTimePutBackWhileDownOnACoarseClock", true,
     [](ProgramSaveTest& t) { return time_put_back(t, "pd.md", true, true); }},
    // Nobody changed the file while the program was down.
    {"TouchedWhileDown", false,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("u.md", "# U\n", "1");
       t.append(s.win, "mine");
       s.in_tab = "# U\nmine";
       const fs::path recovered = t.recovery_file_holding("\"content\": \"# U\\nmine\"");
       t.crash(*s.app);
       fs::last_write_time(s.file, fs::last_write_time(recovered) + 1h);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "u.md * - " + BASE);
       return s;
     }},
    {"TheSameBytesPutBackWhileDown", false,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("v.md", "# V\r\n", "1");
       t.append(s.win, "mine");
       s.in_tab = "# V\nmine";
       t.recovery_file_holding("\"content\": \"# V\\nmine\"");
       t.crash(*s.app);
       t.replace_elsewhere(s.file, "# V\r\n");
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "v.md * - " + BASE);
       return s;
     }},
    {"ATimeInTheFutureWhenOpened", false,
     [](ProgramSaveTest& t) {
       at_save s("w.md", t.file("w.md", "# W\n"));
       fs::last_write_time(s.file, fs::file_time_type::clock::now() + 2h);
       s.app = t.start({s.file.string()}, "1", s.win);
       EXPECT_TRUE(t.heard("Opened w.md"));
       t.append(s.win, "mine");
       s.in_tab = "# W\nmine";
       t.recovery_file_holding("\"content\": \"# W\\nmine\"");
       t.crash(*s.app);
       s.app = t.restart_recovering("0", s.win);
       t.go_to(s.win, "w.md * - " + BASE);
       return s;
     }},
    {"TouchedButNotChanged", false,
     [](ProgramSaveTest& t) {
       at_save s = t.opened("k.md", "# K\n", "0");
       t.edit_elsewhere(s.file, "# K\r\n");
       fs::last_write_time(s.file, fs::last_write_time(s.file) + 1h);
       t.append(s.win, "mine");
       s.in_tab = "# K\nmine";
       return s;
     }},
};

TEST_P(ProgramSaveTest, SaveAsksOnlyWhenAnotherProgramChangedTheFile) {
  at_save s = GetParam().run(*this);
  if (!s.skip.empty()) GTEST_SKIP() << s.skip;
  ASSERT_TRUE(s.app && !s.win.empty() && !HasFailure()) << (s.app ? s.app->err() : "");
  const std::string tab_title = s.name + " * - " + BASE;
  ASSERT_TRUE(title_becomes(s.win, tab_title));
  const std::string saved = "Saved " + s.name + ".";
  const std::size_t saved_before = times_heard(saved);

  if (GetParam().asks) {
    const std::string not_saved = s.name + " was not saved.";
    const auto recovery_before = recovery_files();
    // Ctrl+S: the question; Escape saves nothing and leaves the tab as it was.
    keys(s.win, {"ctrl+s"});
    std::string question;
    ASSERT_TRUE(wait_until([&] {
      if (times_heard(saved) > saved_before) return true;
      const auto ids = xdotool({"search", "--name", "^File changed$"});
      if (ids && !ids->empty()) question = ids->substr(0, ids->find('\n'));
      return !question.empty();
    }));
    ASSERT_FALSE(question.empty()) << "saved over the other program's text without asking: "
                                   << read_bytes(s.file) << "\n" << s.app->err();
    const auto labels = accessible(*s.app, "label");
    EXPECT_NE(std::find(labels.begin(), labels.end(),
                        s.name + " was changed on disk since this tab read or saved it. Save over it?"),
              labels.end())
        << ::testing::PrintToString(labels);
    keys(question, {"Escape"});
    EXPECT_TRUE(heard_times(not_saved, 1));
    EXPECT_EQ(read_bytes(s.file), s.on_disk);
    EXPECT_EQ(title_of(s.win), tab_title);
    EXPECT_EQ(recovery_files(), recovery_before);

    // Yes at the exit question, No to this one: the exit stops.
    keys(s.win, {"alt+F4"});
    const std::string exit_question = window_titled("^Unsaved changes$");
    ASSERT_FALSE(exit_question.empty());
    keys(exit_question, {"alt+y"});
    question = window_titled("^File changed$");
    ASSERT_FALSE(question.empty());
    keys(question, {"alt+n"});
    EXPECT_TRUE(heard_times(not_saved, 2));
    EXPECT_EQ(read_bytes(s.file), s.on_disk);
    EXPECT_EQ(recovery_files(), recovery_before);

    // The program is still there: Yes writes the tab's text.
    keys(s.win, {"ctrl+s"});
    question = window_titled("^File changed$");
    ASSERT_FALSE(question.empty());
    keys(question, {"alt+y"});
    EXPECT_TRUE(heard_times(saved, saved_before + 1));
  } else {
    ASSERT_TRUE(save(*s.app, s.win, s.name)) << "the other program's text: " << read_bytes(s.file);
  }
  EXPECT_EQ(read_bytes(s.file), s.in_tab);
  EXPECT_TRUE(title_becomes(s.win, s.name + " - " + BASE));
  // Saved: the exit asks nothing.
  end(*s.app, s.win);
  EXPECT_EQ(read_bytes(s.file), s.in_tab);
  // What the stored copies keep of the file is the program's own.
  const std::string log = read_bytes(data() / "velmora.log");
  EXPECT_EQ(log.find("no part of"), std::string::npos) << log;
}

// Save As onto an existing c.md in a folder that refuses new files: "Save
// error", and the tab stands for c.md, as the user chose. A later Save
// writes there without asking, also after a crash, unless c.md changed
// since it was chosen: then the question says that, and no more.
TEST_F(ProgramSaveTest, AFailedSaveAsKnowsTheFileItChose) {
  const struct {
    const char* what;
    bool crash;
    bool changed_since;
  } rows[] = {{"then Save", false, false}, {"then a crash and Save", true, false},
              {"changed since, a crash and Save", true, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(data());
    fs::remove_all(files());
    fs::remove(speech_log());
    const fs::path a = file("a.md", "# A\n");
    const fs::path out = files() / "out";
    fs::create_directories(out);
    const fs::path c = out / "c.md";
    write_bytes(c, "# C\n");
    std::string win;
    auto app = start({a.string()}, "0", win);
    ASSERT_TRUE(heard("Opened a.md"));
    append(win, "mine");
    ASSERT_TRUE(title_becomes(win, "a.md * - " + BASE));
    if (!chattr("+i", out)) GTEST_SKIP() << "chattr +i is refused here";
    struct thaw {
      ProgramSaveTest& t;
      fs::path folder;
      ~thaw() { t.chattr("-i", folder); }
    } thawed{*this, out};
    keys(win, {"ctrl+shift+s"});
    const std::string dialog = window_titled("^Save Markdown file$");
    ASSERT_FALSE(dialog.empty());
    keys(dialog, {"ctrl+a"});
    type(dialog, c.string());
    keys(dialog, {"Return"});
    // The file dialog's own question: replace the file that is there?
    std::string replace;
    ASSERT_TRUE(wait_until([&] {
      const auto ids = xdotool({"search", "--onlyvisible", "--pid", std::to_string(app->pid())});
      std::istringstream lines(ids.value_or(""));
      for (std::string id; std::getline(lines, id);)
        if (id != win && id != dialog && title_of(id).empty()) replace = id;
      return !replace.empty();
    }));
    keys(replace, {"alt+r"});
    const std::string error = window_titled("^Save error$");
    ASSERT_FALSE(error.empty());
    keys(error, {"Return"});
    ASSERT_TRUE(wait_until([&] { return xdotool({"search", "--name", "^Save error$"}).value_or("").empty(); }));
    ASSERT_TRUE(chattr("-i", out));
    EXPECT_EQ(read_bytes(c), "# C\n");

    if (r.crash) {
      crash(*app);
      app = restart_recovering("0", win);
      go_to(win, "c.md * - " + BASE);
    }
    if (r.changed_since) {
      write_bytes(c, "# C\nchanged since\n");
      keys(win, {"ctrl+s"});
      const std::string question = window_titled("^File changed$");
      ASSERT_FALSE(question.empty());
      const auto labels = accessible(*app, "label");
      EXPECT_NE(std::find(labels.begin(), labels.end(),
                          "c.md was changed on disk since it was chosen in Save As. Save over it?"),
                labels.end())
          << ::testing::PrintToString(labels);
      keys(question, {"alt+y"});
      EXPECT_TRUE(heard("Saved c.md."));
    } else {
      ASSERT_TRUE(save(*app, win, "c.md")) << read_bytes(c);
    }
    EXPECT_EQ(read_bytes(c), "# A\nmine");
    EXPECT_EQ(read_bytes(a), "# A\n");
    EXPECT_TRUE(title_becomes(win, "c.md - " + BASE));
    end(*app, win);
  }
}

// A file system that keeps no modes (FAT, exFAT, FUSE) refuses one even for
// the file the program has just made, as the stand-in library makes it do
// for every file under the test's folder: the document, and the session and
// recovery files in the data folder. Saves go through all the same: Save of
// an opened file, Save As to a new file, and Save of a file that opening
// created; the autosave and the exit store as anywhere else.
TEST_F(ProgramSaveTest, SavesWhereTheFileSystemKeepsNoModes) {
  const struct {
    const char* name;    // the file saved
    const char* opened;  // the tab's file, saved as `name` when that differs
    bool exists;         // before the program starts
  } rows[] = {{"a.md", "a.md", true}, {"new.md", "a.md", true}, {"made.md", "made.md", false}};
  for (const char* error : {"EPERM", "ENOSYS"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(error) + ", " + r.name);
      fs::remove_all(data());
      fs::remove_all(files());
      fs::remove(speech_log());
      fs::create_directories(files());
      const fs::path target = files() / r.name, opened = files() / r.opened;
      if (r.exists) write_bytes(opened, "# A\n");
      auto app = launch({"--autosave-seconds=1", opened.string()}, {{"LD_PRELOAD", VELMORA_FS_STAND_IN},
                               {"VELMORA_REFUSE_MODES", dir.path().string()},
                               {"VELMORA_REFUSE_MODES_ERROR", error},
                               {"ASAN_OPTIONS", asan_options()}});
      std::string win = window_titled(" - " + BASE);
      ASSERT_FALSE(win.empty()) << app->err();
      ASSERT_TRUE(heard(std::string("Opened ") + r.opened));
      append(win, "mine");
      const std::string text = std::string(r.exists ? "# A\n" : "") + "mine";
      // The autosave writes the recovery file, refused its mode too.
      recovery_file_holding("\"content\": \"" + (r.exists ? std::string("# A\\n") : std::string()) + "mine\"");
      if (target != opened) {
        keys(win, {"ctrl+shift+s"});
        const std::string dialog = window_titled("Save Markdown file");
        ASSERT_FALSE(dialog.empty());
        keys(dialog, {"ctrl+a"});
        type(dialog, target.string());
        keys(dialog, {"Return"});
        EXPECT_TRUE(heard("Saved new.md."));
      } else {
        ASSERT_TRUE(save(*app, win, r.name));
      }
      EXPECT_EQ(read_bytes(target), text);
      EXPECT_TRUE(title_becomes(win, std::string(r.name) + " - " + BASE));
      end(*app, win);
      EXPECT_NE(read_bytes(data() / "session.json").find(target.string()), std::string::npos);
      EXPECT_TRUE(recovery_files().empty());
      const std::string log = read_bytes(data() / "velmora.log");
      EXPECT_EQ(log.find("Cannot"), std::string::npos) << log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Saves, ProgramSaveTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<save_case>& info) { return std::string(info.param.name); });

}  // namespace
