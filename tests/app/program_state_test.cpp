// The real program killed and started again: the autosave tick's recovery
// files survive SIGKILL, SIGTERM stores the edits made since the last tick,
// and the recovery question answered each way; bookmarks as a user meets them;
// damaged state files that must not stop the program, and lose nothing.
#include <cstdlib>
#include <set>

#include "program_fixture.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

class ProgramStateTest : public ProgramTest {
 protected:
  std::size_t recovery_files() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data() / "recovery", ec))
      if (e.path().extension() == ".json") ++n;
    return n;
  }
  // Starts the program, answers the recovery question with `key` and gives
  // the main window's id.
  std::unique_ptr<child_process> restart_answering(const std::string& key, std::string& win) {
    auto app = launch({"--autosave-seconds", "0"});
    const std::string question = window_titled("Autosave recovery");
    EXPECT_FALSE(question.empty()) << app->err();
    keys(question, {key});
    win = window_titled(" - " + BASE);
    EXPECT_FALSE(win.empty());
    return app;
  }
  std::string error_log() const { return read_bytes(data() / "velmora.log"); }
  // The only recovery file there is.
  fs::path recovery_file() const {
    fs::path found;
    for (const auto& e : fs::directory_iterator(data() / "recovery")) found = e.path();
    return found;
  }
  // Types into the window and waits until the keys have all been taken: the
  // current line read back ends in them.
  void type_and_read(const std::string& win, const std::string& text, const std::string& line) {
    type(win, text);
    keys(win, {"ctrl+r"});
    EXPECT_TRUE(heard(line));
  }
  // A run with autosave off that types each text into a tab of its own (an
  // empty one leaves its tab as it is) and is ended by SIGTERM, which writes
  // the recovery files and the session.
  void run_ended_by_sigterm(const std::vector<std::string>& texts) {
    auto app = launch({"--autosave-seconds", "0"});
    const std::string win = window_titled("Untitled 1 - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) {
        keys(win, {"ctrl+n"});
        ASSERT_TRUE(title_becomes(win, "Untitled " + std::to_string(i + 1) + " - " + BASE));
      }
      if (!texts[i].empty()) type_and_read(win, texts[i], texts[i]);
    }
    kill(app->pid(), SIGTERM);
    ASSERT_EQ(app->wait(), 128 + SIGTERM);
  }
  // The copies of the session kept beside it.
  std::vector<fs::path> kept_sessions() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data()))
      if (e.path().filename().string().starts_with("session.json.unreadable-")) out.push_back(e.path());
    return out;
  }
  // Everything spoken so far, each with whether it interrupted.
  std::vector<std::pair<std::string, bool>> spoken_with_interrupts() const {
    std::vector<std::pair<std::string, bool>> out;
    std::ifstream in(speech_log());
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json said = nlohmann::json::parse(line);
      out.emplace_back(said.at("text"), said.at("interupt"));
    }
    return out;
  }
};

TEST_F(ProgramStateTest, EditsSurviveSigkillAndTheQuestionIsAnsweredBothWays) {
  auto app = launch({"--autosave-seconds", "1"});
  std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1"}));
  type(win, "kept text");
  ASSERT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
  ASSERT_TRUE(wait_until([&] { return recovery_files() == 1 && fs::exists(data() / "session.json"); }));
  // A tick rewrites the file whole; wait for one that holds all the text.
  ASSERT_TRUE(wait_until([&] {
    for (const auto& e : fs::directory_iterator(data() / "recovery"))
      if (read_bytes(e.path()).find("\"content\": \"kept text\"") != std::string::npos) return true;
    return false;
  }));
  kill(app->pid(), SIGKILL);
  app->wait();

  app = restart_answering("alt+y", win);
  EXPECT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
  EXPECT_TRUE(heard("Recovered 1 document."));
  // The text itself: a bookmark's preview is its line.
  taken_ = spoken().size();
  keys(win, {"ctrl+b"});
  EXPECT_TRUE(says({"Bookmark added in editor mode, line 1."}));
  keys(win, {"ctrl+shift+b"});
  const std::string dialog = window_titled("Bookmarks");
  ASSERT_FALSE(dialog.empty());
  // GTK shows the list box as a table of one column.
  EXPECT_EQ(accessible(*app, "table"), std::vector<std::string>{
                "Bookmarks for the current document. Select a bookmark, then choose Jump or Delete."});
  const auto buttons = accessible(*app, "push button");
  for (const char* name : {"Jump", "Delete", "Close"})
    EXPECT_NE(std::find(buttons.begin(), buttons.end(), name), buttons.end()) << name;
  const auto items = accessible(*app, "table cell");
  EXPECT_NE(std::find(items.begin(), items.end(), "Line 1, editor: kept text"), items.end());
  keys(dialog, {"Return"});  // Enter on a row jumps, as a double click does
  EXPECT_TRUE(says({"Jumped to bookmark, line 1."}));
  kill(app->pid(), SIGKILL);
  app->wait();

  // Declined: the file goes and the session does not bring the text back.
  app = restart_answering("alt+n", win);
  EXPECT_TRUE(title_becomes(win, "Untitled 1 - " + BASE));
  EXPECT_EQ(recovery_files(), 0u);
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
  EXPECT_EQ(read_bytes(data() / "session.json").find("kept text"), std::string::npos);
  EXPECT_NE(read_bytes(data() / "bookmarks.json").find("\"preview\": \"kept text\""), std::string::npos);
}

TEST_F(ProgramStateTest, SigtermStoresTheEditsSinceTheLastTick) {
  auto app = launch({"--autosave-seconds", "0"});
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  type(win, "typed after the tick");
  ASSERT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
  // The title changes at the first key: reading the line back, after the
  // typed keys in the program's queue, says they have all been taken.
  keys(win, {"ctrl+r"});
  ASSERT_TRUE(heard("typed after the tick"));
  kill(app->pid(), SIGTERM);
  EXPECT_EQ(app->wait(), 128 + SIGTERM);
  EXPECT_EQ(recovery_files(), 1u);
  EXPECT_NE(read_bytes(data() / "session.json").find("typed after the tick"), std::string::npos);

  // Recovered with the caret where it was and the focus in the editor.
  std::string again;
  app = restart_answering("alt+y", again);
  EXPECT_TRUE(title_becomes(again, "Untitled 1 * - " + BASE));
  type(again, "!");
  ASSERT_TRUE(heard("Recovered 1 document."));
  keys(again, {"ctrl+r"});
  ASSERT_TRUE(heard("typed after the tick!"));
  kill(app->pid(), SIGHUP);
  EXPECT_EQ(app->wait(), 128 + SIGHUP);
  EXPECT_EQ(recovery_files(), 1u);
  EXPECT_NE(read_bytes(data() / "session.json").find("typed after the tick!"), std::string::npos);
}

// Text typed after the recovery file was last written, which a tab closed
// before a crash stored in the session, comes back with Yes: with the timer
// on (the tab closed between ticks) and off (a recovered run whose work only
// a closed tab stored, three runs in all).
TEST_F(ProgramStateTest, TheNewestTextComesBackAfterACrash) {
  for (const char* period : {"3600", "0"}) {
    SCOPED_TRACE(period);
    fs::remove_all(data());
    fs::remove(speech_log());
    // The first run leaves a recovery file and a session holding "OLDER".
    run_ended_by_sigterm({"OLDER"});
    ASSERT_FALSE(HasFailure());

    // Recovered, typed on, a tab opened and closed; then killed.
    auto app = launch({"--autosave-seconds", period});
    const std::string question = window_titled("Autosave recovery");
    ASSERT_FALSE(question.empty()) << app->err();
    keys(question, {"alt+y"});
    std::string win = window_titled("Untitled 1 [*] - " + BASE);
    ASSERT_FALSE(win.empty());
    keys(win, {"ctrl+End"});
    type_and_read(win, " NEWER", "OLDER NEWER");
    keys(win, {"ctrl+n"});
    ASSERT_TRUE(title_becomes(win, "Untitled 2 - " + BASE));
    keys(win, {"ctrl+w"});
    ASSERT_TRUE(wait_until([&] {
      return read_bytes(data() / "session.json").find("\"content\": \"OLDER NEWER\"") != std::string::npos;
    }));
    EXPECT_NE(read_bytes(recovery_file()).find("\"content\": \"OLDER NEWER\""), std::string::npos);
    kill(app->pid(), SIGKILL);
    app->wait();

    fs::remove(speech_log());
    app = restart_answering("alt+y", win);
    ASSERT_FALSE(win.empty()) << app->err();
    EXPECT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
    keys(win, {"ctrl+r"});
    EXPECT_TRUE(heard("OLDER NEWER"));
    kill(app->pid(), SIGKILL);
    app->wait();
  }
}

// A save takes the tab's recovery file away, so the session must not keep an
// older copy of the text: after a crash the saved text comes back, unchanged,
// with the timer on and off.
TEST_F(ProgramStateTest, TheSavedTextComesBackAfterACrash) {
  for (const char* period : {"3600", "0"}) {
    SCOPED_TRACE(period);
    fs::remove_all(data());
    const fs::path file = dir / (std::string("saved-") + period + ".md");
    { std::ofstream(file) << "start"; }
    auto app = launch({"--autosave-seconds", period, file.string()});
    const std::string name = file.filename().string();
    std::string win = window_titled(name + " - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    keys(win, {"ctrl+End"});
    type_and_read(win, " one", "start one");
    // Closing a tab stores the session with the changed text.
    keys(win, {"ctrl+n"});
    ASSERT_TRUE(wait_until([&] { return title_of(win).starts_with("Untitled "); })) << title_of(win);
    keys(win, {"ctrl+w"});
    ASSERT_TRUE(title_becomes(win, name + " * - " + BASE)) << title_of(win);
    ASSERT_TRUE(wait_until([&] {
      return read_bytes(data() / "session.json").find("\"content\": \"start one\"") != std::string::npos;
    }));
    keys(win, {"ctrl+End"});
    type_and_read(win, " two", "start one two");
    keys(win, {"ctrl+s"});
    ASSERT_TRUE(heard("Saved " + name + "."));
    ASSERT_TRUE(wait_until([&] {
      return read_bytes(data() / "session.json").find("\"content\": \"start one two\"") != std::string::npos;
    })) << read_bytes(data() / "session.json");
    kill(app->pid(), SIGKILL);
    app->wait();

    fs::remove(speech_log());
    app = launch({"--autosave-seconds", "0"});
    win = window_titled(" - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    EXPECT_EQ(recovery_files(), 0u);
    const std::string title = name + " - " + BASE;
    // Each Ctrl+Tab is taken before the next is pressed.
    for (int i = 0; i < 3; ++i) {
      const std::string before = title_of(win);
      if (before == title) break;
      keys(win, {"ctrl+Tab"});
      EXPECT_TRUE(wait_until([&] { return tab_named(title_of(win)) != tab_named(before); }))
          << "Ctrl+Tab left the title at " << before;
    }
    EXPECT_TRUE(title_becomes(win, title));
    keys(win, {"ctrl+r"});
    EXPECT_TRUE(heard("start one two"));
    kill(app->pid(), SIGKILL);
    app->wait();
  }
}

// Escape, or the window closed through the desktop (Alt+F4), on the recovery
// question is no answer: the file stays as it was, the session's tabs come
// back, the user hears the recovery was put off, heard out before the tab the
// start lands on, and the next start asks again; Yes there brings it back.
TEST_F(ProgramStateTest, ADismissedRecoveryQuestionIsAskedAgainAtTheNextStart) {
  run_ended_by_sigterm({"kept", ""});
  ASSERT_EQ(recovery_files(), 1u);
  const fs::path recovery = recovery_file();
  const std::string bytes = read_bytes(recovery);

  for (const char* key : {"Escape", "alt+F4"}) {
    SCOPED_TRACE(key);
    const bool desktop = key == std::string("alt+F4");
    const auto wm = desktop ? window_manager() : nullptr;
    fs::remove(speech_log());
    auto app = launch({"--autosave-seconds", "0"});
    const std::string question = window_titled("Autosave recovery");
    ASSERT_FALSE(question.empty()) << app->err();
    keys(question, {key});
    const std::string win = window_titled("Untitled 2 - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    wait_until([&] { return spoken_with_interrupts().size() >= 2; });
    EXPECT_EQ(spoken_with_interrupts(), (std::vector<std::pair<std::string, bool>>{
                                            {"Recovery postponed to the next start.", true}, {"Untitled 2", false}}));
    keys(win, {"ctrl+shift+Tab", "ctrl+r"});
    EXPECT_TRUE(heard("kept"));
    EXPECT_TRUE(read_bytes(recovery) == bytes);
    kill(app->pid(), SIGKILL);
    app->wait();
  }
  std::string again;
  const auto app = restart_answering("alt+y", again);
  ASSERT_FALSE(again.empty()) << app->err();
  EXPECT_TRUE(heard("Recovered 1 document."));
}

// The session lists the documents a start recovers, or whose recovery it
// declines; passing over their stored copies loses nothing, so no copy of
// the program's own file is kept at either.
TEST_F(ProgramStateTest, StartsThatRecoverOrDeclineWhatTheSessionListsKeepNoCopyOfIt) {
  run_ended_by_sigterm({"first", "second"});
  ASSERT_EQ(recovery_files(), 2u);

  std::string win;
  auto app = restart_answering("alt+y", win);
  ASSERT_FALSE(win.empty()) << app->err();
  EXPECT_TRUE(heard("Recovered 2 documents."));
  kill(app->pid(), SIGTERM);
  ASSERT_EQ(app->wait(), 128 + SIGTERM);
  EXPECT_TRUE(kept_sessions().empty());
  EXPECT_EQ(recovery_files(), 2u);

  app = restart_answering("alt+n", win);
  ASSERT_FALSE(win.empty()) << app->err();
  EXPECT_TRUE(title_becomes(win, "Untitled 1 - " + BASE));
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
  EXPECT_TRUE(kept_sessions().empty());
  EXPECT_EQ(error_log().find("read session"), std::string::npos) << error_log();
  EXPECT_EQ(read_bytes(data() / "session.json").find("first"), std::string::npos);
}

// Each bracket a level: copying, writing or freeing such a value naively
// recurses once per level and overflows the stack.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(ProgramStateTest, DeepRecoveryAndSessionFilesArePassedOverAtStart) {
  fs::create_directories(data() / "recovery");
  const std::string deep = nested(100000);
  write_bytes(data() / "recovery" / "deep.json", deep);
  write_bytes(data() / "recovery" / "good.json", R"({"version": 1, "saved_at": 1, "document_key": "untitled:Untitled 7",
      "state": {"path": null, "source_url": null, "content": "recovered text", "changed": true, "readonly": false,
                "editor_position": 0, "reader_source_position": 0, "untitled_name": "Untitled 7"}})");
  write_bytes(data() / "session.json", R"({"active_index": 1e400, "documents": [)" + deep +
                                           R"(, {"content": "from the session", "untitled_name": "Untitled 5"}]})");

  std::string win;
  auto app = restart_answering("alt+y", win);
  ASSERT_FALSE(win.empty()) << app->err();
  // The index out of range counts 0: the first tab, the recovered one.
  EXPECT_TRUE(title_becomes(win, "Untitled 7 * - " + BASE));
  EXPECT_TRUE(heard("Recovered 1 document."));
  const std::string log = error_log();
  EXPECT_NE(log.find("read recovery deep.json: The file is nested deeper than 64 levels"), std::string::npos) << log;
  EXPECT_NE(log.find("restore session: a stored document is nested deeper than 64 levels"), std::string::npos) << log;

  kill(app->pid(), SIGTERM);
  EXPECT_EQ(app->wait(), 128 + SIGTERM) << app->err();
  const std::string session = read_bytes(data() / "session.json");
  EXPECT_NE(session.find("\"content\": \"recovered text\""), std::string::npos);
  EXPECT_NE(session.find("\"content\": \"from the session\""), std::string::npos);
  EXPECT_TRUE(read_bytes(data() / "recovery" / "deep.json") == deep);  // left for the user, as any unreadable file
}

TEST_F(ProgramStateTest, ABookmarkAddedToADeepBookmarksFileKeepsItAsItWas) {
  fs::create_directories(data());
  const std::string before = "[\n  " + nested(100000) + "\n]";
  write_bytes(data() / "bookmarks.json", before);
  auto app = launch({"--autosave-seconds", "0"});
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1"}));
  keys(win, {"ctrl+b"});
  EXPECT_TRUE(says({"Bookmark added in editor mode, line 1."}));
  EXPECT_FALSE(app->wait(0ms)) << "the program ended";

  const std::string added = R"({
    "document": "untitled:Untitled 1",
    "mode": "editor",
    "position": 0,
    "source_position": 0,
    "line": 1,
    "preview": "Blank line"
  })";
  const std::string after = read_bytes(data() / "bookmarks.json");
  const std::string expected = before.substr(0, before.size() - 2) + ",\n  " + added + "\n]";
  EXPECT_TRUE(after == expected) << after.size() << " bytes, ending in: "
                                 << after.substr(after.size() - std::min<std::size_t>(after.size(), 300));
}

// Delete in the Bookmarks dialog by keys alone, pressed twice without going
// back to the list: the list's own selection and its keyboard cursor move
// together, so back in the list Enter takes the row the user is on.
TEST_F(ProgramStateTest, BookmarksDeletedByKeysLeaveTheListOnTheNextRow) {
  fs::create_directories(data());
  std::string records;
  for (int line = 1; line <= 4; ++line)
    records += std::string(line > 1 ? "," : "") + R"({"document": "untitled:Untitled 1", "mode": "editor",
        "position": 0, "source_position": 0, "line": )" + std::to_string(line) + R"(, "preview": "x"})";
  write_bytes(data() / "bookmarks.json", "[" + records + "]");
  auto app = launch({"--autosave-seconds", "0"});
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1"}));
  keys(win, {"ctrl+shift+b"});
  const std::string dialog = window_titled("Bookmarks");
  ASSERT_FALSE(dialog.empty());
  // Line 2, then the Delete button (after Jump), pressed twice: lines 2
  // and 3 go, and line 4 has taken their place.
  keys(dialog, {"Down", "Tab", "Tab", "space"});
  EXPECT_TRUE(says({"Bookmark deleted."}));
  keys(dialog, {"space"});
  EXPECT_TRUE(says({"Bookmark deleted."}));
  keys(dialog, {"shift+Tab", "shift+Tab", "Return"});
  EXPECT_TRUE(says({"Jumped to bookmark, line 4."}));
}

TEST_F(ProgramStateTest, TheQuestionComesOverTheShownWindowAndASigtermWhileItIsOpenKeepsEveryFile) {
  auto app = launch({"--autosave-seconds", "0"});
  std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  type(win, "unsaved");
  ASSERT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
  kill(app->pid(), SIGTERM);
  ASSERT_EQ(app->wait(), 128 + SIGTERM);
  ASSERT_EQ(recovery_files(), 1u);
  fs::path recovery;
  for (const auto& e : fs::directory_iterator(data() / "recovery")) recovery = e.path();
  const std::string recovery_bytes = read_bytes(recovery);
  const std::string session_bytes = read_bytes(data() / "session.json");
  ASSERT_NE(session_bytes.find("unsaved"), std::string::npos);

  // Asked over the main window, already shown (empty until the answer), with
  // a target and a tick each second waiting behind the question.
  write_bytes(dir / "target.md", "target");
  app = launch({"--autosave-seconds", "1", (dir / "target.md").string()});
  ASSERT_FALSE(window_titled("Autosave recovery").empty()) << app->err();
  const auto shown = xdotool({"search", "--onlyvisible", "--name", "^" + BASE + "$"});
  EXPECT_TRUE(shown && !shown->empty());
  // A logout while the question is open: nothing is written over what the
  // question offers or over the session that is still to be restored.
  kill(app->pid(), SIGTERM);
  EXPECT_EQ(app->wait(), 128 + SIGTERM);
  EXPECT_EQ(read_bytes(recovery), recovery_bytes);
  EXPECT_EQ(read_bytes(data() / "session.json"), session_bytes);
}

// Bookmarks and a session cut off in the middle of a record, each with a
// record that is no UTF-8: what can be read is there, and the files as they
// were are kept beside them before the first write, which the log says.
TEST_F(ProgramStateTest, DamagedBookmarksAndSessionLoseNothing) {
  fs::create_directories(data());
  const std::string earlier = R"({"document": "untitled:Untitled 3", "mode": "editor", "position": 4,
      "source_position": 4, "line": 1, "preview": "earlier"})";
  const std::string other = R"({"document": "file:/notes/a.md", "mode": "reader", "position": 2,
      "source_position": 2, "line": 1, "preview": "other"})";
  const std::string bad = "{\"document\": \"file:/notes/caf\xE9.md\", \"mode\": \"editor\"}";
  const std::string bookmarks = "[" + earlier + ", " + bad + ", " + other + ", {\"document\": \"untitled:Unt";
  write_bytes(data() / "bookmarks.json", bookmarks);
  const auto tab = [](const std::string& name, const std::string& content) {
    return R"({"path": null, "source_url": null, "content": ")" + content +
           R"(", "changed": false, "readonly": false, "editor_position": 0, "reader_source_position": 0,
           "untitled_name": ")" + name + R"("})";
  };
  const std::string session = R"({"active_index": 1, "documents": [)" + tab("Untitled 3", "first tab") + ", " +
                              tab("Untitled 4", "caf\xE9") + ", " + tab("Untitled 5", "third").substr(0, 60);
  write_bytes(data() / "session.json", session);

  auto app = launch({"--autosave-seconds", "0"});
  const std::string win = window_titled("Untitled 3 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  keys(win, {"ctrl+b"});
  EXPECT_TRUE(heard("Bookmark added in editor mode, line 1."));
  keys(win, {"ctrl+shift+b"});
  const std::string dialog = window_titled("Bookmarks");
  ASSERT_FALSE(dialog.empty());
  const auto items = accessible(*app, "table cell");
  EXPECT_NE(std::find(items.begin(), items.end(), "Line 1, editor: earlier"), items.end());
  EXPECT_NE(std::find(items.begin(), items.end(), "Line 1, editor: first tab"), items.end());
  keys(dialog, {"Escape"});
  ASSERT_TRUE(wait_until([&] {
    const auto found = xdotool({"search", "--name", "^Bookmarks$"});
    return !found || found->empty();
  }));
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();

  const auto kept = [&](const std::string& name) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(data()))
      if (e.path().filename().string().starts_with(name + ".unreadable-")) out.push_back(e.path());
    return out;
  };
  const std::string log = error_log();
  for (const char* name : {"bookmarks", "session"}) {
    SCOPED_TRACE(name);
    const std::vector<fs::path> copies = kept(std::string(name) + ".json");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(read_bytes(copies[0]) == (name == std::string("session") ? session : bookmarks));
    EXPECT_NE(log.find(std::string("read ") + name + ": The file is not valid JSON"), std::string::npos) << log;
    EXPECT_NE(log.find("; it is kept as " + copies[0].string()), std::string::npos) << log;
  }
  EXPECT_NE(log.find("restore session: a stored document is a record that cannot be read"), std::string::npos) << log;
  const std::string stored = read_bytes(data() / "bookmarks.json");
  for (const std::string& part : {std::string("\"preview\": \"earlier\""), std::string("\"preview\": \"other\""), bad,
                                  std::string("\"preview\": \"first tab\"")})
    EXPECT_NE(stored.find(part), std::string::npos) << part << " in " << stored;
  EXPECT_NE(read_bytes(data() / "session.json").find("\"content\": \"first tab\""), std::string::npos);
}

// A stored tab the start reads but does not reopen lives only in the
// session file. Each form beside a tab that is reopened: whether the program
// ends by SIGTERM or by Alt+F4 answered "No", the file as it was is kept
// before it is replaced, and the log names the tab and why; a session
// reopened whole keeps nothing.
class ProgramSessionTest : public ProgramStateTest {
 protected:
  enum class ending { sigterm, alt_f4 };

  static std::string good_tab(const std::string& name, const std::string& content) {
    return R"({"path": null, "source_url": null, "content": ")" + content +
           R"(", "changed": true, "readonly": false, "editor_position": 0, "reader_source_position": 0,
      "untitled_name": ")" + name + R"("})";
  }

  // Starts on `session`, lets the start reopen it (its window comes to the
  // title `landing`, a pattern) and ends the program as asked; gives the
  // error log.
  std::string run_on(const std::string& session, ending how,
                     const std::string& landing = "Untitled 3 [*] - " + BASE) {  // the star as it stands
    fs::remove_all(data());
    fs::create_directories(data());
    write_bytes(data() / "session.json", session);
    auto app = launch({"--autosave-seconds", "0"});
    const std::string win = window_titled(landing);
    EXPECT_FALSE(win.empty()) << app->err();
    if (how == ending::sigterm) {
      kill(app->pid(), SIGTERM);
      EXPECT_EQ(app->wait(), 128 + SIGTERM);
    } else {
      keys(win, {"alt+F4"});
      // "No" to each question, from the last changed tab to the first.
      std::set<std::string> answered;
      while (!app->wait(0ms)) {
        std::string question;
        const bool asked = wait_until([&] {
          if (app->wait(0ms)) return true;
          const auto found = xdotool({"search", "--name", "^Unsaved changes$"});
          if (!found) return false;
          std::istringstream ids(*found);
          for (std::string id; std::getline(ids, id);)
            if (!answered.contains(id)) question = id;
          return !question.empty();
        });
        EXPECT_TRUE(asked) << "no question and no end";
        if (!asked || question.empty()) break;
        answered.insert(question);
        keys(question, {"alt+n"});
      }
      EXPECT_EQ(app->wait(), 0) << app->err();
    }
    return error_log();
  }

  void stored_tabs_not_reopened_are_kept(ending how) {
    const std::string good = good_tab("Untitled 3", "the good tab's text");
    const auto session = [&](const std::string& rest) {
      return R"({"active_index": 0, "documents": [)" + good + ", " + rest + "]}";
    };
    const struct {
      const char* form;
      std::string rest;
      std::string why;
      int tab = 2;  // the stored tab not reopened, from 1
    } forms[] = {
        {"an untitled name that is a number",
         R"({"path": null, "source_url": null, "content": "named by a number", "changed": true, "untitled_name": 5})",
         R"("untitled_name" is not text but a number)"},
        {"a path that is a list", R"({"path": ["notes", "a.md"], "content": "a path of two parts", "changed": true})",
         R"("path" is not text but an array)"},
        {"a text that is a number", R"({"content": 31415926535, "changed": true, "untitled_name": "Untitled 8"})",
         R"("content" is not text but a number)"},
        {"a record that is a list", R"(["Untitled 9", "stored as a list"])", "a stored document is an array"},
        {"the same tab twice with other text",
         good_tab("Untitled 7", "the first copy") + ", " + good_tab("Untitled 7", "the second copy, only here"),
         "the same document as stored tab 2", 3},
    };
    for (const auto& f : forms) {
      SCOPED_TRACE(f.form);
      const std::string bytes = session(f.rest);
      const std::string log = run_on(bytes, how);
      const std::vector<fs::path> kept = kept_sessions();
      ASSERT_EQ(kept.size(), 1u) << log;
      EXPECT_TRUE(read_bytes(kept[0]) == bytes);
      const std::string stored = read_bytes(data() / "session.json");
      EXPECT_NE(stored.find("\"content\": \"the good tab's text\""), std::string::npos) << stored;
      EXPECT_NE(log.find("] read session: Stored tab " + std::to_string(f.tab) + " was not reopened (" + f.why +
                         "): " + (data() / "session.json").string() + "; it is kept as " + kept[0].string()),
                std::string::npos)
          << log;
    }
  }
};

TEST_F(ProgramSessionTest, StoredTabsNotReopenedAreKeptAtASigterm) {
  stored_tabs_not_reopened_are_kept(ending::sigterm);
  // A session reopened whole keeps nothing and says nothing of it.
  const std::string log = run_on(R"({"active_index": 0, "documents": [)" + good_tab("Untitled 3", "three") + ", " +
                                     good_tab("Untitled 4", "four") + "]}",
                                 ending::sigterm);
  EXPECT_TRUE(kept_sessions().empty());
  EXPECT_EQ(log.find("read session"), std::string::npos) << log;
  EXPECT_NE(read_bytes(data() / "session.json").find("\"content\": \"four\""), std::string::npos);
}

TEST_F(ProgramSessionTest, StoredTabsNotReopenedAreKeptAtAnExitAnsweredNo) {
  stored_tabs_not_reopened_are_kept(ending::alt_f4);
}

// A session in a form the program does not write (its stored tabs under
// another key, a key of its own at the top, a tab's text under another key,
// a key of its own beside a tab's text) is kept as it was before the first
// write replaces it, and the log says why.
TEST_F(ProgramSessionTest, ASessionInAFormTheProgramDoesNotWriteIsKept) {
  const std::string good = good_tab("Untitled 3", "the good tab's text");
  const std::string first = "Untitled 1 - " + BASE;
  const struct {
    const char* form;
    std::string bytes;
    std::string why;
    std::string landing;
  } forms[] = {
      {"stored tabs under \"tabs\"", R"({"active_index": 0, "tabs": [)" + good + "]}",
       "The file holds no stored tabs (\"documents\")", first},
      {"stored tabs under \"Documents\"", R"({"Documents": [)" + good + "]}",
       "The file holds no stored tabs (\"documents\")", first},
      {"a key of its own at the top", R"({"active_index": 0, "documents": [)" + good + R"(], "theme": "dark"})",
       "The file holds \"theme\", which is no part of a session", ""},
      {"a tab's text under another key",
       R"({"active_index": 0, "documents": [)" + good + R"(, {"path": null, "text": "only here", "untitled_name": "Untitled 4"}]})",
       "Stored tab 2 holds \"text\", which is no part of a stored tab", ""},
      {"a key of its own beside a tab's text",
       R"({"active_index": 0, "documents": [)" + good.substr(0, good.size() - 1) + R"(, "note": "only here"}]})",
       "Stored tab 1 holds \"note\", which is no part of a stored tab", ""},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    const std::string log = f.landing.empty() ? run_on(f.bytes, ending::sigterm)
                                              : run_on(f.bytes, ending::sigterm, f.landing);
    const std::vector<fs::path> kept = kept_sessions();
    ASSERT_EQ(kept.size(), 1u) << log;
    EXPECT_TRUE(read_bytes(kept[0]) == f.bytes);
    EXPECT_NE(log.find("] read session: " + f.why + ": " + (data() / "session.json").string() + "; it is kept as " +
                       kept[0].string()),
              std::string::npos)
        << log;
  }
}

}  // namespace

namespace {

// One document, a.md, over several starts and crashes: it comes back once,
// with the newest text stored for it, whatever the starts in between did.
class ProgramRecoveryTest : public ProgramStateTest {
 protected:
  fs::path file() const { return dir / "a.md"; }
  static std::string title(bool changed) { return std::string("a.md") + (changed ? " *" : "") + " - " + BASE; }

  // a.md opened and " one" typed: the program's state files hold "start one".
  void first_run() {
    write_bytes(file(), "start");
    auto app = launch({"--autosave-seconds", "0", file().string()});
    const std::string win = window_titled("a.md - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    keys(win, {"ctrl+End"});
    type_and_read(win, " one", "start one");
    kill(app->pid(), SIGTERM);
    ASSERT_EQ(app->wait(), 128 + SIGTERM);
  }

  // A start on the stored state. With an `answer`, the recovery question
  // comes and is answered so; without, no question may come: the main
  // window comes to its title `landing` only once the start is done.
  std::unique_ptr<child_process> start(const char* answer, std::string& win, const std::string& landing,
                                       const std::string& autosave_seconds = "0") {
    fs::remove(speech_log());
    taken_ = 0;
    auto app = launch({"--autosave-seconds", autosave_seconds});
    if (answer) {
      const std::string question = window_titled("Autosave recovery");
      EXPECT_FALSE(question.empty()) << app->err();
      keys(question, {answer});
    }
    win = window_titled(" - " + BASE);
    EXPECT_FALSE(win.empty()) << app->err();
    EXPECT_TRUE(title_becomes(win, landing)) << title_of(win);
    return app;
  }

  // Sets or clears the flag that makes a folder refuse new files.
  bool chattr(const char* flag, const fs::path& folder) {
    child_process p({"chattr", flag, folder.string()}, {}, dir / "chattr.out", dir / "chattr.err");
    return p.wait() == 0;
  }

  // The program under strace, each traced call written to `log`; the
  // `options` say which calls to trace and where to kill it.
  std::unique_ptr<child_process> launch_traced(const fs::path& log, std::vector<std::string> options,
                                               const std::vector<std::string>& program_args) {
    std::vector<std::string> args{"strace", "-f", "-o", log.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(VELMORA_PROGRAM);
    args.insert(args.end(), program_args.begin(), program_args.end());
    auto env = environment();
    // LeakSanitizer cannot work in a traced process and fails its end; the
    // sanitized build's other runs of the program still look for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    return std::make_unique<child_process>(args, env, dir / "out.txt", dir / "err.txt");
  }

  // The program under strace: with `kill_at`, killed on entering its
  // kill_at-th rename (before it happens); else each rename written to a log.
  std::unique_ptr<child_process> launch_traced(std::optional<int> kill_at, const std::string& autosave_seconds = "0") {
    std::vector<std::string> options{"-e", "trace=rename"};
    if (kill_at) options.insert(options.end(), {"-e", "inject=rename:signal=SIGKILL:when=" + std::to_string(*kill_at)});
    return launch_traced(dir / "renames.log", options, {"--autosave-seconds", autosave_seconds, file().string()});
  }

  // The stored tabs of a.md in the session file.
  std::size_t stored_tabs_of_file() const {
    std::size_t n = 0;
    const nlohmann::json session = nlohmann::json::parse(read_bytes(data() / "session.json"));
    for (const auto& record : session.at("documents"))
      if (record.at("path") == file().string()) ++n;
    return n;
  }
};

struct later_run {
  const char* answer;  // to the recovery question, or none asked
  std::string typed;
  std::string line;  // the line after typing
  bool save = false;
  bool refusing_folder = false;  // the recovery folder refuses new files when it ends
};
struct comeback_case {
  const char* name;
  std::vector<later_run> runs;  // after the first
  const char* answer;  // at the last start
  bool changed;  // a.md as the last start brings it back
  std::string line;
  friend void PrintTo(const comeback_case& c, std::ostream* os) { *os << c.name; }
};

class ProgramComebackTest : public ProgramRecoveryTest, public ::testing::WithParamInterface<comeback_case> {};

// Postponed once or twice with typing between, postponed then saved, a
// recovery file its folder would not let be rewritten: one tab of a.md
// comes back, with the newest text, and its save asks nothing.
TEST_P(ProgramComebackTest, TheDocumentComesBackOnceWithItsNewestText) {
  const comeback_case& c = GetParam();
  first_run();
  ASSERT_FALSE(HasFailure());
  for (const later_run& run : c.runs) {
    std::string win;
    auto app = start(run.answer, win, title(true));
    ASSERT_FALSE(HasFailure()) << app->err();
    keys(win, {"ctrl+End"});
    type_and_read(win, run.typed, run.line);
    if (run.save) {
      keys(win, {"ctrl+s"});
      ASSERT_TRUE(heard("Saved a.md."));
    }
    if (run.refusing_folder && !chattr("+i", data() / "recovery")) GTEST_SKIP() << "chattr +i is refused here";
    kill(app->pid(), SIGTERM);
    EXPECT_EQ(app->wait(), 128 + SIGTERM);
    if (run.refusing_folder) {
      ASSERT_TRUE(chattr("-i", data() / "recovery"));
    }
  }
  std::string win;
  auto app = start(c.answer, win, title(c.changed));
  ASSERT_FALSE(HasFailure()) << app->err();
  if (c.answer) {
    EXPECT_TRUE(heard("Recovered 1 document."));
  }
  keys(win, {"ctrl+r"});
  EXPECT_TRUE(heard(c.line));
  if (c.changed) {
    keys(win, {"ctrl+s"});
    EXPECT_TRUE(heard("Saved a.md."));
    EXPECT_EQ(read_bytes(file()), c.line);
  }
  keys(win, {"alt+F4"});
  EXPECT_EQ(app->wait(), 0) << app->err();
  EXPECT_EQ(stored_tabs_of_file(), 1u) << read_bytes(data() / "session.json");
  EXPECT_EQ(recovery_files(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ProgramComebackTest,
    ::testing::Values(
        comeback_case{"postponed_once", {{"Escape", " two", "start one two"}}, "alt+y", true, "start one two"},
        comeback_case{"postponed_twice",
                      {{"Escape", " two", "start one two"}, {"Escape", " three", "start one two three"}},
                      "alt+y",
                      true,
                      "start one two three"},
        comeback_case{"postponed_then_saved", {{"Escape", " two", "start one two", true}}, nullptr, false,
                      "start one two"},
        comeback_case{"recovery_folder_refusing", {{"alt+y", " two", "start one two", false, true}}, nullptr, true,
                      "start one two"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fifty changed files, their question postponed once, while their tabs
// stored newer copies: fifty documents are offered and fifty tabs come back.
TEST_F(ProgramRecoveryTest, FiftyDocumentsPostponedOnceComeBackAsFiftyTabs) {
  fs::create_directories(data());
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (int i = 0; i < 50; ++i) {
    const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".md";
    write_bytes(dir / name, "start");
    records.push_back({{"path", (dir / name).string()}, {"source_url", nullptr}, {"content", "start " + name},
                       {"changed", true}, {"readonly", false}, {"editor_position", 0},
                       {"reader_source_position", 0}, {"untitled_name", "Untitled " + std::to_string(i + 1)}});
  }
  write_bytes(data() / "session.json",
              nlohmann::ordered_json{{"active_index", 0}, {"documents", records}}.dump(2));
  const std::string landing = "f00.md * - " + BASE;
  for (const char* answer : {static_cast<const char*>(nullptr), "Escape", "alt+y"}) {
    SCOPED_TRACE(answer ? answer : "no question");
    std::string win;
    auto app = start(answer, win, landing);
    ASSERT_FALSE(HasFailure()) << app->err();
    if (answer && std::string_view(answer) == "alt+y") {
      EXPECT_TRUE(heard("Recovered 50 documents."));
    }
    kill(app->pid(), SIGTERM);
    ASSERT_EQ(app->wait(), 128 + SIGTERM);
    EXPECT_EQ(nlohmann::json::parse(read_bytes(data() / "session.json")).at("documents").size(), 50u);
  }
  EXPECT_EQ(recovery_files(), 50u);
}

// After Yes the user is in the tab they were in before the crash, which now
// holds its recovered text; the recovered tabs come first in the notebook.
TEST_F(ProgramRecoveryTest, AfterYesTheTabTheUserWasInIsSelected) {
  run_ended_by_sigterm({"", "mine"});
  ASSERT_FALSE(HasFailure());
  std::string win;
  auto app = start("alt+y", win, "Untitled 2 * - " + BASE);
  ASSERT_FALSE(HasFailure()) << app->err();
  EXPECT_TRUE(says({"Recovered 1 document.", "Untitled 2, modified"}));
  keys(win, {"ctrl+r"});
  EXPECT_TRUE(heard("mine"));
}

// No is stored at once: a crash right after it brings nothing back and asks
// nothing.
TEST_F(ProgramRecoveryTest, ACrashJustAfterNoBringsNothingBack) {
  run_ended_by_sigterm({"first", "second"});
  ASSERT_EQ(recovery_files(), 2u);
  std::string win;
  auto app = start("alt+n", win, "Untitled 1 - " + BASE);
  ASSERT_FALSE(HasFailure()) << app->err();
  kill(app->pid(), SIGKILL);
  app->wait();
  EXPECT_EQ(recovery_files(), 0u);
  const std::string session = read_bytes(data() / "session.json");
  EXPECT_EQ(session.find("first"), std::string::npos) << session;
  EXPECT_EQ(session.find("second"), std::string::npos) << session;
  app = start(nullptr, win, "Untitled 1 - " + BASE);
  EXPECT_FALSE(HasFailure()) << app->err();
}

// The program killed at each file replacement of a save (Ctrl+S) or of a
// close answered Yes (Ctrl+W), then started again: it brings back the text
// being saved, changed, or the file holding it, unchanged; never the older
// copy marked changed.
class ProgramCrashTest : public ProgramRecoveryTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool closing() const { return GetParam(); }

  // a.md typed to "start one" and stored by closing another tab, then
  // " two" typed and saved, or closed with Yes. Gives whether it got there.
  bool save_after_a_store() {
    const std::string win = window_titled("a.md - " + BASE);
    if (win.empty()) return false;
    keys(win, {"ctrl+End"});
    type_and_read(win, " one", "start one");
    keys(win, {"ctrl+n"});
    if (!wait_until([&] { return title_of(win).starts_with("Untitled "); })) return false;
    keys(win, {"ctrl+w"});
    if (!title_becomes(win, title(true))) return false;
    keys(win, {"ctrl+End"});
    type_and_read(win, " two", "start one two");
    if (!closing()) {
      keys(win, {"ctrl+s"});
      return true;
    }
    keys(win, {"ctrl+w"});
    const std::string question = window_titled("Unsaved changes");
    if (question.empty()) return false;
    keys(question, {"alt+y"});
    return true;
  }

  // The files each rename replaced, in order.
  std::vector<std::string> renamed() const {
    std::vector<std::string> out;
    std::istringstream lines(read_bytes(dir / "renames.log"));
    for (std::string line; std::getline(lines, line);) {
      // Each call's arguments stand on the line where it begins.
      const auto at = line.find("rename(\"");
      if (at == std::string::npos) continue;
      const auto second = line.find("\", \"", at);
      if (second == std::string::npos) continue;
      const std::string target = line.substr(second + 4, line.find('"', second + 4) - second - 4);
      const fs::path path(target);
      out.push_back(path.parent_path().filename() == "recovery" ? "recovery file" : path.filename().string());
    }
    return out;
  }
};

TEST_P(ProgramCrashTest, NoOlderCopyWinsAfterACrashAtAnyStep) {
  write_bytes(file(), "start");
  {
    auto app = launch_traced(std::nullopt);
    ASSERT_TRUE(save_after_a_store()) << app->err();
    const std::string win = window_titled(" - " + BASE);
    if (closing())
      ASSERT_TRUE(title_becomes(win, "Untitled 1 - " + BASE));
    else
      ASSERT_TRUE(heard("Saved a.md."));
    keys(win, {"alt+F4"});
    ASSERT_EQ(app->wait(), 0) << app->err();
  }
  std::vector<std::string> steps = renamed();
  // The store at exit comes last.
  ASSERT_FALSE(steps.empty());
  steps.pop_back();
  std::vector<std::string> expected{"session.json", "recovery file", "a.md", "session.json"};
  if (closing()) expected.push_back("session.json");
  ASSERT_EQ(steps, expected);

  struct outcome {
    const char* answer;
    bool changed;
    std::string line;
    std::string file;
  };
  const outcome after[] = {
      {nullptr, true, "start one", "start"},                  // the copy of the text being saved
      {"alt+y", true, "start one two", "start"},              // the file
      {nullptr, false, "start one two", "start one two"},     // the session with the tab saved
      {nullptr, false, "start one two", "start one two"},     // the session without the closed tab
  };
  for (std::size_t step = 1; step < steps.size(); ++step) {
    SCOPED_TRACE("killed at the rename of step " + std::to_string(step + 1) + ", " + steps[step]);
    fs::remove_all(data());
    fs::remove(speech_log());
    write_bytes(file(), "start");
    auto app = launch_traced(static_cast<int>(step + 1));
    ASSERT_TRUE(save_after_a_store()) << app->err();
    ASSERT_EQ(app->wait(), 128 + SIGKILL) << app->err();
    const outcome& o = after[step - 1];
    EXPECT_EQ(read_bytes(file()), o.file);
    // A cut save's temporary file goes at the next start; a user's file
    // whose name only begins as one does stays.
    const auto temporary = [&] {
      std::set<std::string> out;
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with(".velmora_")) out.insert(e.path().filename().string());
      return out;
    };
    std::set<std::string> users;
    for (const std::string& name : temporary()) users.insert(name + ".md");
    for (const std::string& name : users) write_bytes(dir / name, "the user's");
    std::string win;
    auto again = start(o.answer, win, title(o.changed));
    ASSERT_FALSE(HasFailure()) << again->err();
    EXPECT_EQ(temporary(), users);
    for (const std::string& name : users) fs::remove(dir / name);
    keys(win, {"ctrl+r"});
    EXPECT_TRUE(heard(o.line));
    kill(again->pid(), SIGKILL);
    again->wait();
  }
}

INSTANTIATE_TEST_SUITE_P(SaveAndClose, ProgramCrashTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "close_answered_yes" : "save"); });

}  // namespace

namespace {

// How the run that postponed the question ends.
enum class postponed_end { sigkill, alt_f4, sigterm };

struct postponed_case {
  const char* name;
  bool changed_before;  // a.md was stored changed before the store that the crash cut
  std::string typed;    // in the postponed run
  postponed_end end;
  // At the next Yes: a.md's tab and its line, and the postponed copy's own
  // tab, when one comes back.
  bool changed;
  std::string line;
  std::string own_tab_line;
  friend void PrintTo(const postponed_case& c, std::ostream* os) { *os << c.name; }
};

class ProgramPostponedTest : public ProgramRecoveryTest, public ::testing::WithParamInterface<postponed_case> {
 protected:
  // The stored a.md record of the session and the session's revision.
  std::pair<nlohmann::json, std::uint64_t> stored_a() const {
    const nlohmann::json session = nlohmann::json::parse(read_bytes(data() / "session.json"), nullptr, false);
    if (!session.is_object() || !session.contains("documents")) return {nullptr, 0};
    for (const auto& record : session.at("documents"))
      if (record.value("path", nlohmann::json()) == file().string())
        return {record, session.value("revision", std::uint64_t{0})};
    return {nullptr, session.value("revision", std::uint64_t{0})};
  }
};

// A crash cuts a store after a.md's recovery file was written and before the
// session was (the session keeps a.md's older text); the next start's
// question is put off with Escape, and that run, typed in or not, ends by
// SIGKILL after a tick, by Alt+F4 or by SIGTERM. The start after asks again,
// and Yes brings back the postponed text as a.md's newest, or, where the
// postponed run changed a.md, both texts: the later in a.md's tab, the
// postponed one in a tab named for what it is.
TEST_P(ProgramPostponedTest, APostponedCopyComesBackUnlessATextMadeFromItFollows) {
  const postponed_case& c = GetParam();
  write_bytes(file(), "start");
  {
    // A store by closing a tab, with the timer far off: the session; with
    // a.md changed, its recovery file first. The second such store is cut
    // at the session's rename.
    auto app = launch_traced(c.changed_before ? 4 : 3, "3600");
    const std::string win = window_titled("a.md - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    const auto store = [&] {
      keys(win, {"ctrl+n"});
      ASSERT_TRUE(wait_until([&] { return title_of(win).starts_with("Untitled "); }));
      keys(win, {"ctrl+w"});
    };
    keys(win, {"ctrl+End"});
    if (c.changed_before) type_and_read(win, " one", "start one");
    store();
    ASSERT_TRUE(title_becomes(win, title(c.changed_before)));
    keys(win, {"ctrl+End"});
    type_and_read(win, c.changed_before ? " two" : " one", c.changed_before ? "start one two" : "start one");
    store();
    ASSERT_EQ(app->wait(), 128 + SIGKILL) << app->err();
  }
  const std::string older = c.changed_before ? "start one" : "start";
  ASSERT_EQ(stored_a().first.value("content", ""), older);

  {
    std::string win;
    auto app = start("Escape", win, title(c.changed_before), c.end == postponed_end::sigkill ? "1" : "0");
    ASSERT_FALSE(HasFailure()) << app->err();
    EXPECT_TRUE(heard("Recovery postponed to the next start."));
    const std::string text = older + c.typed;
    if (!c.typed.empty()) {
      keys(win, {"ctrl+End"});
      type_and_read(win, c.typed, text);
    }
    switch (c.end) {
      case postponed_end::sigkill: {
        // A tick stores a.md as it is now.
        const std::uint64_t before = stored_a().second;
        ASSERT_TRUE(wait_until([&] {
          const auto [record, revision] = stored_a();
          return revision > before && record.value("content", "") == text;
        }));
        kill(app->pid(), SIGKILL);
        ASSERT_EQ(app->wait(), 128 + SIGKILL);
        break;
      }
      case postponed_end::alt_f4:
        keys(win, {"alt+F4"});
        if (c.changed_before || !c.typed.empty()) {
          const std::string question = window_titled("Unsaved changes");
          ASSERT_FALSE(question.empty());
          keys(question, {"alt+y"});
        }
        ASSERT_EQ(app->wait(), 0) << app->err();
        break;
      case postponed_end::sigterm:
        kill(app->pid(), SIGTERM);
        ASSERT_EQ(app->wait(), 128 + SIGTERM);
        break;
    }
  }

  std::string win;
  auto app = start("alt+y", win, title(c.changed));
  ASSERT_FALSE(HasFailure()) << app->err();
  EXPECT_TRUE(heard("Recovered 1 document."));
  keys(win, {"ctrl+r"});
  EXPECT_TRUE(heard(c.line));
  if (!c.own_tab_line.empty()) {
    keys(win, {"ctrl+Tab"});
    EXPECT_TRUE(title_becomes(win, "Postponed copy of a.md * - " + BASE)) << title_of(win);
    EXPECT_TRUE(heard("Postponed copy of a.md, modified"));
    keys(win, {"ctrl+r"});
    EXPECT_TRUE(heard(c.own_tab_line));
  }
  // Every tab there is, as the store at the end has them.
  kill(app->pid(), SIGTERM);
  ASSERT_EQ(app->wait(), 128 + SIGTERM);
  std::vector<std::pair<std::string, std::string>> tabs;
  const nlohmann::json session = nlohmann::json::parse(read_bytes(data() / "session.json"));
  for (const auto& record : session.at("documents"))
    tabs.emplace_back(record.at("path").is_string() ? fs::path(record.at("path")).filename().string()
                                                    : record.at("untitled_name").get<std::string>(),
                      record.at("content"));
  // The first run's untitled tab beside a.md, empty.
  std::vector<std::pair<std::string, std::string>> expected{{"Untitled 1", ""}, {"a.md", c.line}};
  if (!c.own_tab_line.empty()) expected.emplace_back("Postponed copy of a.md", c.own_tab_line);
  std::sort(tabs.begin(), tabs.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tabs, expected) << read_bytes(data() / "session.json");
}

INSTANTIATE_TEST_SUITE_P(
    EscapeAfterACutStore, ProgramPostponedTest,
    ::testing::Values(
        postponed_case{"nothing_typed_sigkill", false, "", postponed_end::sigkill, true, "start one", ""},
        postponed_case{"nothing_typed_alt_f4", false, "", postponed_end::alt_f4, true, "start one", ""},
        postponed_case{"nothing_typed_sigterm", false, "", postponed_end::sigterm, true, "start one", ""},
        postponed_case{"typed_sigkill", false, " two", postponed_end::sigkill, true, "start two", "start one"},
        postponed_case{"typed_alt_f4_saved", false, " two", postponed_end::alt_f4, false, "start two", "start one"},
        postponed_case{"typed_sigterm", false, " two", postponed_end::sigterm, true, "start two", "start one"},
        postponed_case{"changed_tab_untouched_sigterm", true, "", postponed_end::sigterm, true, "start one two", ""},
        postponed_case{"changed_tab_untouched_sigkill", true, "", postponed_end::sigkill, true, "start one two", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A changed tab saved under a new name, b.md (a file tab a.md by Save As, an
// untitled tab by its first save), with the program killed at each step of it
// that replaces or removes a file; then started again. The document comes
// back once: under its former name, changed, until b.md holds the text; as
// b.md, unchanged, from then on. The former file is never touched, and a
// save's temporary file that the kill left beside b.md is gone after the
// start, while a user's file that only looks like one stays.
struct save_as_case {
  const char* name;
  bool untitled;
  friend void PrintTo(const save_as_case& c, std::ostream* os) { *os << c.name; }
};

class ProgramSaveAsCrashTest : public ProgramRecoveryTest, public ::testing::WithParamInterface<save_as_case> {
 protected:
  bool untitled() const { return GetParam().untitled; }
  fs::path target() const { return dir / "saved" / "b.md"; }
  std::string former_title(bool changed) const {
    return untitled() ? std::string("Untitled 1") + (changed ? " *" : "") + " - " + BASE : title(changed);
  }
  // What the first run typed, and what the run that saves types on.
  std::string first_text() const { return untitled() ? "one" : "start one"; }
  std::string saved_text() const { return first_text() + " two"; }

  // The first run leaves the tab changed in its recovery file and the session.
  void first_run_of_the_tab() {
    if (untitled())
      run_ended_by_sigterm({"one"});
    else
      first_run();
  }

  // The program that strace, `tracer`, started: its one child, found by
  // the parent each process names in /proc/PID/stat.
  static pid_t traced_program(const child_process& tracer) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = read_bytes(e.path() / "stat");
      // "pid (command) state ppid ...": the command may hold spaces and parentheses.
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      pid_t parent = -1;
      if (rest >> state >> parent && parent == tracer.pid()) return static_cast<pid_t>(std::stol(name));
    }
    return -1;
  }

  // Recovers the tab, types on and saves it as b.md. Gives whether it got
  // as far as confirming the name.
  bool recover_and_save_as(const child_process& app) {
    const std::string question = window_titled("Autosave recovery");
    if (question.empty()) {
      ADD_FAILURE() << "no recovery question";
      return false;
    }
    keys(question, {"alt+y"});
    const std::string win = window_titled(" - " + BASE);
    if (win.empty() || !title_becomes(win, former_title(true))) {
      ADD_FAILURE() << "no window titled " << former_title(true);
      return false;
    }
    keys(win, {"ctrl+End"});
    type_and_read(win, " two", saved_text());
    keys(win, {"ctrl+shift+s"});
    const std::string dialog = window_titled("Save Markdown file");
    if (dialog.empty()) {
      ADD_FAILURE() << "no Save As dialog";
      return false;
    }
    // The name field, whether or not it took the focus.
    keys(dialog, {"alt+n", "ctrl+a"});
    type(dialog, target().filename().string());
    // The file chooser passes over a Return that comes within a tenth of a
    // second of the last key typed over the name it offered an untitled tab
    // ("Untitled 1.md"). Return comes as a user's does, once the field is
    // heard holding the name.
    const pid_t program = traced_program(app);
    if (!wait_until([&] { return text_of(program, "File name") == target().filename().string(); })) {
      ADD_FAILURE() << "the name field does not hold " << target().filename() << ": "
                    << text_of(program, "File name").value_or("(none)");
      return false;
    }
    keys(dialog, {"Return"});
    return true;
  }

  struct step {
    std::string call;  // "rename" or "unlink"
    int ordinal;       // among the program's main thread's calls of it
    std::string file;  // what it replaced or removed
    friend std::ostream& operator<<(std::ostream& os, const step& s) {
      return os << s.call << " " << s.file << " (" << s.ordinal << ")";
    }
  };
  // The steps of the state files and the two documents, in order.
  std::vector<step> steps(const fs::path& log) const {
    std::vector<step> out;
    std::map<std::string, int> counted;
    std::string main_thread;
    std::istringstream lines(read_bytes(log));
    for (std::string line; std::getline(lines, line);) {
      const std::string pid = line.substr(0, line.find(' '));
      std::string call;
      for (const char* c : {"rename(\"", "unlink(\""})
        if (line.find(c) != std::string::npos) call = std::string(c).substr(0, 6);
      if (call.empty()) continue;
      std::string target = line.substr(line.find("(\"") + 2);
      if (call == "rename") target = target.substr(target.find("\", \"") + 4);
      target = target.substr(0, target.find('"'));
      const fs::path path(target);
      const bool ours = path.parent_path().filename() == "recovery" || path.filename() == "session.json" ||
                        path == file() || path == this->target();
      // The state files are written and removed by the window's thread.
      if (main_thread.empty() && ours) main_thread = pid;
      if (pid != main_thread) continue;
      const int ordinal = ++counted[call];
      if (!ours || path.filename().string().starts_with(".velmora_")) continue;
      out.push_back({call, ordinal,
                     path.parent_path().filename() == "recovery" ? "recovery file" : path.filename().string()});
    }
    return out;
  }

  // The program's temporary files in the documents' folder.
  std::set<std::string> leftovers() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(target().parent_path()))
      if (e.path().filename().string().starts_with(".velmora_")) out.insert(e.path().filename().string());
    return out;
  }
};

TEST_P(ProgramSaveAsCrashTest, TheDocumentComesBackOnceUnderTheNameThatHoldsItsText) {
  first_run_of_the_tab();
  ASSERT_FALSE(HasFailure());
  fs::create_directories(target().parent_path());
  // The file dialog's list of recent files cannot be written: its write
  // would come, or not, among the program's own renames.
  fs::create_directories(dir / "home" / "data");
  if (!chattr("+i", dir / "home" / "data")) GTEST_SKIP() << "chattr +i is refused here";
  const std::shared_ptr<void> writable(nullptr, [&](void*) { chattr("-i", dir / "home" / "data"); });
  // The Save As dialog starts in the working directory, where b.md goes.
  {
    const fs::path settings = dir / "home" / "config" / "Velmora.conf";
    std::string kept;
    std::istringstream lines(fs::exists(settings) ? read_bytes(settings) : "");
    for (std::string line; std::getline(lines, line);)
      if (!line.starts_with("working_directory=")) kept += line + "\n";
    write_bytes(settings, kept + "working_directory=" + target().parent_path().string() + "\n");
  }
  const fs::path stored = dir / "stored";
  fs::create_directories(stored);
  fs::copy(data(), stored, fs::copy_options::recursive);
  const std::vector<std::string> trace{"-e", "trace=rename,unlink"};
  {
    auto app = launch_traced(dir / "calls.log", trace, {"--autosave-seconds", "0"});
    ASSERT_TRUE(recover_and_save_as(*app)) << app->err();
    ASSERT_TRUE(heard("Saved b.md.")) << app->err();
    const std::string win = window_titled(" - " + BASE);
    ASSERT_TRUE(title_becomes(win, "b.md - " + BASE));
    keys(win, {"alt+F4"});
    ASSERT_EQ(app->wait(), 0) << app->err();
  }
  std::vector<step> all = steps(dir / "calls.log");
  // The store at exit comes last.
  ASSERT_FALSE(all.empty());
  all.pop_back();
  std::vector<std::string> files;
  for (const step& s : all) files.push_back(s.call + " " + s.file);
  // The copy under the new name, the file, the session; then the two copies go.
  ASSERT_EQ(files, (std::vector<std::string>{"rename recovery file", "rename b.md", "rename session.json",
                                             "unlink recovery file", "unlink recovery file"}));

  for (std::size_t i = 0; i < all.size(); ++i) {
    const step& at = all[i];
    SCOPED_TRACE(::testing::PrintToString(at));
    fs::remove_all(data());
    fs::copy(stored, data(), fs::copy_options::recursive);
    fs::remove(target());
    for (const std::string& name : leftovers()) fs::remove(target().parent_path() / name);
    fs::remove(speech_log());
    taken_ = 0;
    std::vector<std::string> options = trace;
    options.insert(options.end(), {"-e", "inject=" + at.call + ":signal=SIGKILL:when=" + std::to_string(at.ordinal)});
    auto app = launch_traced(dir / "killed.log", options, {"--autosave-seconds", "0"});
    ASSERT_TRUE(recover_and_save_as(*app)) << app->err();
    ASSERT_EQ(app->wait(), 128 + SIGKILL) << app->err();

    // A user's files that look like the program's own.
    std::set<std::string> users{".velmora_notes.md"};
    for (const std::string& name : leftovers()) users.insert(name + ".md");
    for (const std::string& name : users) write_bytes(target().parent_path() / name, "the user's");
    const bool renamed = i >= 2;  // b.md holds the text from its rename on
    std::string win;
    auto again = start(renamed ? nullptr : "alt+y", win, renamed ? "b.md - " + BASE : former_title(true));
    ASSERT_FALSE(HasFailure()) << again->err();
    keys(win, {"ctrl+r"});
    EXPECT_TRUE(heard(i == 0 ? first_text() : saved_text()));
    const std::string tab = renamed ? "b.md" : untitled() ? "*Untitled 1" : "*a.md";
    // The first run's start opened an untitled tab beside a.md, which stays.
    std::vector<std::string> tabs = accessible(*again, "page tab");
    if (!untitled()) std::erase(tabs, "Untitled 1");
    EXPECT_EQ(tabs, std::vector<std::string>{tab});
    if (!untitled()) {
      EXPECT_EQ(read_bytes(file()), "start");
    }
    EXPECT_EQ(fs::exists(target()), renamed);
    if (renamed) {
      EXPECT_EQ(read_bytes(target()), saved_text());
    }
    EXPECT_EQ(leftovers(), users);
    kill(again->pid(), SIGKILL);
    again->wait();
  }
}

INSTANTIATE_TEST_SUITE_P(SaveAs, ProgramSaveAsCrashTest,
                         ::testing::Values(save_as_case{"file_tab", false}, save_as_case{"untitled_tab", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Removed recovery files stay removed after a power cut: each removal, at a
// No to the recovery question and at a close answered No, is followed by a
// sync of the recovery folder before the program writes anything more.
TEST_F(ProgramRecoveryTest, RemovalsOfRecoveryFilesAreSyncedBeforeTheNextWrite) {
  for (const char* answer : {"alt+n", "alt+y"}) {
    SCOPED_TRACE(answer);
    fs::remove_all(data());
    run_ended_by_sigterm({"first", "second"});
    ASSERT_FALSE(HasFailure());
    const fs::path log = dir / (std::string("sync-") + answer + ".log");
    auto app = launch_traced(log, {"-y", "-e", "trace=unlink,fsync,rename"}, {"--autosave-seconds", "0"});
    const std::string question = window_titled("Autosave recovery");
    ASSERT_FALSE(question.empty()) << app->err();
    keys(question, {answer});
    const std::string win = window_titled(" - " + BASE);
    ASSERT_FALSE(win.empty()) << app->err();
    if (std::string_view(answer) == "alt+y") {
      // A recovered tab closed without saving.
      ASSERT_TRUE(title_becomes(win, "Untitled 2 * - " + BASE));
      keys(win, {"ctrl+w"});
      const std::string close = window_titled("Unsaved changes");
      ASSERT_FALSE(close.empty());
      keys(close, {"alt+n"});
      ASSERT_TRUE(title_becomes(win, "Untitled 1 * - " + BASE));
      ASSERT_TRUE(wait_until([&] { return recovery_files() == 1; }));
    } else {
      ASSERT_TRUE(wait_until([&] { return recovery_files() == 0; }));
    }
    // A tab opened and closed: the session written after the removals.
    const std::string before = title_of(win);
    keys(win, {"ctrl+n"});
    ASSERT_TRUE(wait_until([&] { return title_of(win) != before; }));
    keys(win, {"ctrl+w"});
    ASSERT_TRUE(title_becomes(win, before));
    // The exit, its question answered No for a tab still changed.
    keys(win, {"alt+F4"});
    if (std::string_view(answer) == "alt+y") {
      const std::string close = window_titled("Unsaved changes");
      ASSERT_FALSE(close.empty());
      keys(close, {"alt+n"});
    }
    ASSERT_EQ(app->wait(), 0) << app->err();

    std::size_t removed = 0;
    bool unsynced = false;
    std::istringstream lines(read_bytes(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("unlink(\"" + (data() / "recovery").string() + "/") != std::string::npos &&
          line.find(" = 0") != std::string::npos) {
        ++removed;
        unsynced = true;
      } else if (line.find("fsync(") != std::string::npos && line.find("/recovery>") != std::string::npos) {
        unsynced = false;
      } else if (line.find("rename(") != std::string::npos) {
        EXPECT_FALSE(unsynced) << "written before the removal was synced: " << line;
      }
    }
    EXPECT_FALSE(unsynced);
    EXPECT_EQ(removed, 2u) << read_bytes(log);
  }
}

}  // namespace
