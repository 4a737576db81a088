// The real program and a second program on the same files: a save never
// writes over what the other program put there unasked. Each row brings a tab
// of a file to the point where the user saves it; where another program
// changed the file since the tab read or wrote it, the save asks first, and
// Escape and No save nothing, also at the exit question; elsewhere it never
// asks.
#include <functional>

#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

class ProgramSaveTest;

// Where a row leaves the program: its running copy, its window, the tab's
// file as the question names it, the file another program may have written,
// what that file then holds and what the tab holds.
struct at_save {
  at_save(std::string name_, fs::path file_) : name(std::move(name_)), file(std::move(file_)) {}
  std::unique_ptr<child_process> app;
  std::string win;
  std::string name;
  fs::path file;
  std::string on_disk;
  std::string in_tab;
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
  using ProgramTest::heard;
  using ProgramTest::keys;
  using ProgramTest::title_becomes;
  using ProgramTest::type;
  using ProgramTest::window_titled;

  fs::path files() const { return dir / "files"; }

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

  void end(child_process& app, const std::string& win) {
    keys(win, {"alt+F4"});
    EXPECT_EQ(app.wait(), 0) << app.err();
  }

  // Moves through the tabs until the window's title is `title`.
  void go_to(const std::string& win, const std::string& title) {
    for (int i = 0; i < 4 && title_of(win) != title; ++i) {
      keys(win, {"ctrl+Tab"});
      wait_until([&] { return title_of(win) != title; }, 2s);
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

  // Saves with Ctrl+S and waits for the save to be heard.
  void save(const std::string& win, const std::string& name) {
    const std::size_t before = times_heard("Saved " + name + ".");
    keys(win, {"ctrl+s"});
    EXPECT_TRUE(heard_times("Saved " + name + ".", before + 1));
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
       fs::path recovered;
       EXPECT_TRUE(wait_until([&] {
         for (const auto& [name, bytes] : t.recovery_files())
           if (bytes.find("\"content\": \"# C\\nmine\"") != std::string::npos) recovered = t.data() / "recovery" / name;
         return !recovered.empty();
       }));
       kill(s.app->pid(), SIGKILL);
       s.app->wait();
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
       t.save(s.win, "d.md");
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
       t.save(s.win, "e.md");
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
       t.save(s.win, "hlink.md");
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
  ASSERT_TRUE(s.app && !s.win.empty() && !HasFailure()) << (s.app ? s.app->err() : "");
  const std::string tab_title = s.name + " * - " + BASE;
  ASSERT_TRUE(title_becomes(s.win, tab_title));
  const std::size_t saved_before = times_heard("Saved " + s.name + ".");

  if (GetParam().asks) {
    const std::string not_saved = s.name + " was not saved.";
    const auto recovery_before = recovery_files();
    // Ctrl+S: the question; Escape saves nothing and leaves the tab as it was.
    keys(s.win, {"ctrl+s"});
    std::string question = window_titled("^File changed$");
    ASSERT_FALSE(question.empty()) << s.app->err();
    const auto labels = accessible(*s.app, "label");
    EXPECT_NE(std::find(labels.begin(), labels.end(),
                        s.name + " was changed by another program since Velmora opened or saved it. Save over it?"),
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
  } else {
    keys(s.win, {"ctrl+s"});
  }
  EXPECT_TRUE(heard_times("Saved " + s.name + ".", saved_before + 1));
  EXPECT_EQ(read_bytes(s.file), s.in_tab);
  EXPECT_TRUE(title_becomes(s.win, s.name + " - " + BASE));
  // Saved: the exit asks nothing.
  end(*s.app, s.win);
  EXPECT_EQ(read_bytes(s.file), s.in_tab);
}

INSTANTIATE_TEST_SUITE_P(Saves, ProgramSaveTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<save_case>& info) { return std::string(info.param.name); });

}  // namespace
