// The real program and its files after what a user cannot prevent: killed
// inside a write (strace kills it at a chosen rename, as a crash would), and
// state files edited by hand or by a merge into a form it never writes.
#include <set>

#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

class ProgramFilesTest : public ProgramTest {
 protected:
  std::string error_log() const { return read_bytes(data() / "velmora.log"); }

  // The files in `folder` that only the program's writes name so; a user's
  // ".velmora_notes" is not one.
  static std::vector<fs::path> temporary_files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".velmora_") && name != ".velmora_notes") out.push_back(e.path());
    }
    return out;
  }

  // The copies of a state file kept beside it.
  std::vector<fs::path> kept(const std::string& name) const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data()))
      if (e.path().filename().string().starts_with(name + ".unreadable-")) out.push_back(e.path());
    return out;
  }

  // The program under strace, killed by SIGKILL at its `n`-th rename: the
  // temporary file of that write is made and written, and never renamed.
  std::unique_ptr<child_process> launch_killed_at_rename(int n, std::vector<std::string> args) {
    const std::vector<std::string> strace = {"-f", "-qq", "-o", (dir / "strace.log").string(),
                                             "-e", "trace=rename", "-e",
                                             "inject=rename:signal=SIGKILL:when=" + std::to_string(n), "--",
                                             VELMORA_PROGRAM};
    args.insert(args.begin(), strace.begin(), strace.end());
    // LeakSanitizer cannot work under ptrace and would end a sanitized
    // program's clean exit; the starts that are not traced still look.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = asan && *asan ? std::string(asan) + ":" : std::string();
    return launch(args, {{"ASAN_OPTIONS", options + "detect_leaks=0"}}, "strace");
  }

  // The program that strace (`tracer`) runs: its child.
  static pid_t traced_program(pid_t tracer) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      std::ifstream stat(e.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      char state;
      pid_t parent = 0;
      if (rest >> state >> parent && parent == tracer) return std::stoi(e.path().filename().string());
    }
    return -1;
  }

  // Starts on what the last run left and gives the main window; a recovery
  // question on the way is answered No, which is not what is looked at here.
  std::unique_ptr<child_process> restart(std::string& win) {
    auto app = launch({"--autosave-seconds", "0"});
    std::string question;
    EXPECT_TRUE(wait_until([&] {
      for (const char* title : {"^Autosave recovery$", " - Velmora, by Orrinwick\\.$"}) {
        const auto found = xdotool({"search", "--name", title});
        if (found && !found->empty()) {
          (title[0] == '^' ? question : win) = found->substr(0, found->find('\n'));
          return true;
        }
      }
      return false;
    })) << app->err();
    if (!question.empty()) {
      keys(question, {"alt+n"});
      win = window_titled(" - " + BASE);
    }
    EXPECT_FALSE(win.empty()) << app->err();
    return app;
  }
};

// Every write of a run's end killed in turn, the first rename, then the
// second, and so on until the run ends as it was meant to: each leaves the
// temporary file it was writing. The ends: a save and the exit after it (the
// document, then the session), and SIGTERM over a changed tab (its recovery
// file, then the session). The next start removes what was left in the data
// folder and the recovery folder before anything else; the document's stays
// until the document is opened (or saved) again, which removes it, and a
// user's file that only looks like one stays throughout.
TEST_F(ProgramFilesTest, ACrashInsideAWriteLeavesNoTemporaryFileForGood) {
  const fs::path docs = dir / "docs";
  const fs::path doc = docs / "a.md";
  fs::create_directories(docs);
  write_bytes(docs / ".velmora_notes", "the user's own");
  std::set<std::string> folders_hit;
  for (const bool by_save : {true, false}) {
    for (int n = 1;; ++n) {
      ASSERT_LE(n, 8) << "an end that is never done writing";
      SCOPED_TRACE(std::string(by_save ? "a save and the exit" : "SIGTERM") + ", killed at rename " +
                   std::to_string(n));
      fs::remove_all(data());
      write_bytes(doc, "old text\n");
      auto app = launch_killed_at_rename(n, {"--autosave-seconds", "0", doc.string()});
      std::string win = window_titled("a.md - " + BASE);
      ASSERT_FALSE(win.empty()) << app->err();
      ASSERT_TRUE(heard("Opened a.md"));
      type(win, "new ");
      ASSERT_TRUE(title_becomes(win, "a.md * - " + BASE));
      if (by_save)
        keys(win, {"ctrl+s", "alt+F4"});
      else
        kill(traced_program(app->pid()), SIGTERM);
      const std::optional<int> status = app->wait();
      ASSERT_TRUE(status);
      if (*status == (by_save ? 0 : 128 + SIGTERM)) {
        // The end got through: each of its writes has been cut short once.
        if (by_save) {
          EXPECT_TRUE(heard("Saved a.md."));
        }
        break;
      }
      ASSERT_EQ(*status, 128 + SIGKILL) << app->err();
      const std::vector<fs::path> in_docs = temporary_files(docs);
      std::vector<fs::path> left = in_docs;
      for (const fs::path& folder : {data(), data() / "recovery"})
        for (const fs::path& file : temporary_files(folder)) left.push_back(file);
      ASSERT_EQ(left.size(), 1u) << read_bytes(dir / "strace.log");
      folders_hit.insert(left[0].parent_path().string());
      EXPECT_NE(read_bytes(dir / "strace.log").find("\"" + left[0].string() + "\""), std::string::npos)
          << "not the file of the rename that was cut short: " << read_bytes(dir / "strace.log");

      app = restart(win);
      EXPECT_TRUE(temporary_files(data()).empty());
      EXPECT_TRUE(temporary_files(data() / "recovery").empty());
      // The start removes what a cut write of a document it stored left beside it.
      EXPECT_TRUE(temporary_files(docs).empty());
      // Opened again, from a later start that hands it over.
      const std::size_t before = spoken().size();
      auto later = launch_as("later", {doc.string()});
      EXPECT_EQ(later->wait(), 0) << later->err();
      EXPECT_TRUE(wait_until([&] {
        const auto all = spoken();
        const auto from = all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size()));
        return std::find(from, all.end(), "File is already open.") != all.end() ||
               std::find(from, all.end(), "Opened a.md") != all.end();
      }));
      EXPECT_TRUE(temporary_files(docs).empty());
      EXPECT_EQ(read_bytes(docs / ".velmora_notes"), "the user's own");
      kill(app->pid(), SIGTERM);
      app->wait();
    }
  }
  for (const fs::path& folder : {docs, data(), data() / "recovery"})
    EXPECT_TRUE(folders_hit.contains(folder.string())) << "no write was cut short in " << folder;
}

// A session or bookmarks file with a key written twice (a stored tab's
// "content", the stored tabs themselves, a bookmark's "preview"), as a hand
// edit or a merge leaves it: the program reads one of the values and the
// file alone holds the other, so the first store that replaces the file
// keeps it beside it as it was, and the log says which key and where.
TEST_F(ProgramFilesTest, KeysWrittenTwiceKeepTheFileBeforeItIsReplaced) {
  const auto tab = [](const std::string& name, const std::string& content) {
    return R"({"path": null, "source_url": null, "content": ")" + content +
           R"(", "changed": false, "readonly": false, "editor_position": 0, "reader_source_position": 0,
      "untitled_name": ")" + name + R"("})";
  };
  std::string twice_content = tab("Untitled 3", "the second text");
  twice_content.insert(1, R"("content": "the first text, only here", )");
  const struct {
    const char* form;
    std::string session;
    std::string why;
  } forms[] = {
      {"a stored tab's text twice", R"({"active_index": 0, "documents": [)" + twice_content + "]}",
       R"(the key "content" written twice in ["documents"][0])"},
      {"the stored tabs twice",
       R"({"active_index": 0, "documents": [)" + tab("Untitled 4", "only here") + R"(], "documents": [)" +
           tab("Untitled 3", "the second text") + "]}",
       R"(the key "documents" written twice at the top)"},
  };
  const std::string bookmarks = R"([
  {"document": "untitled:Untitled 3", "mode": "editor", "position": 0, "source_position": 0, "line": 1,
   "preview": "the first preview, only here", "preview": "the second text"}
])";
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    fs::remove_all(data());
    fs::create_directories(data());
    write_bytes(data() / "session.json", f.session);
    write_bytes(data() / "bookmarks.json", bookmarks);
    auto app = launch({"--autosave-seconds", "0"});
    const std::string win = window_titled("Untitled 3 - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    keys(win, {"ctrl+End", "ctrl+b"});  // a bookmark elsewhere: the bookmarks are stored
    EXPECT_TRUE(heard("Bookmark added in editor mode, line 1."));
    kill(app->pid(), SIGTERM);  // which stores the session
    ASSERT_EQ(app->wait(), 128 + SIGTERM);

    const std::string log = error_log();
    const struct {
      std::string name, bytes, why;
    } files[] = {{"session", f.session, f.why}, {"bookmarks", bookmarks, R"(the key "preview" written twice in [0])"}};
    for (const auto& file : files) {
      SCOPED_TRACE(file.name);
      const fs::path path = data() / (file.name + ".json");
      const std::vector<fs::path> copies = kept(file.name + ".json");
      ASSERT_EQ(copies.size(), 1u) << log;
      EXPECT_TRUE(read_bytes(copies[0]) == file.bytes);
      EXPECT_NE(log.find("] read " + file.name + ": The file is not in the form the program writes (" + file.why +
                         "): " + path.string() + "; it is kept as " + copies[0].string()),
                std::string::npos)
          << log;
      EXPECT_EQ(read_bytes(path).find("only here"), std::string::npos);
    }
    EXPECT_NE(read_bytes(data() / "session.json").find("\"content\": \"the second text\""), std::string::npos);
  }
}

}  // namespace
