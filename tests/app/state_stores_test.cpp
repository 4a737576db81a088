// The bookmark list and the session file as the window keeps them, on real
// files without a display: what is written comes back, a duplicate adds
// nothing, a file that cannot be used reads as none, and a failed write
// throws with the list kept; a damaged file is kept beside it before the
// first write that replaces it.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "app/bookmark_store.hpp"
#include "app/bookmarks.hpp"
#include "app/session_store.hpp"
#include "support/temp_folder.hpp"

using namespace velmora;
using namespace velmora::io;
using velmora::testing::read_bytes;
using velmora::testing::temp_folder;
using velmora::testing::write_bytes;
namespace fs = std::filesystem;

TEST(BookmarkStore, AddsEachPlaceOnceAndReadsBackWhatItSaved) {
  temp_folder dir;
  bookmark_store store(dir / "bookmarks.json");
  store.load();  // no file yet
  EXPECT_TRUE(store.records().is_array());
  EXPECT_TRUE(store.records().empty());

  EXPECT_TRUE(store.add(app::bookmark_record(U"file:/a.md", false, 0, 0, U"one\ntwo \U0001F600")));
  EXPECT_TRUE(store.add(app::bookmark_record(U"file:/b.md", true, 2, 4, U"b text")));
  EXPECT_TRUE(store.add(app::bookmark_record(U"file:/a.md", false, 5, 5, U"one\ntwo \U0001F600")));
  EXPECT_FALSE(store.add(app::bookmark_record(U"file:/a.md", false, 5, 5, U"one\ntwo \U0001F600")));
  EXPECT_EQ(store.of(U"file:/a.md"), (std::vector<std::size_t>{0, 2}));
  store.erase(0);
  EXPECT_EQ(store.of(U"file:/a.md"), (std::vector<std::size_t>{1}));
  store.save();

  bookmark_store again(dir / "bookmarks.json");
  again.load();
  EXPECT_EQ(again.records(), store.records());

  // The file replaced by something else: the list reads as empty.
  write_bytes(dir / "bookmarks.json", "{\"not\": \"a list\"}");
  again.load();
  EXPECT_TRUE(again.records().empty());
}

TEST(BookmarkStore, AFailedSaveThrowsAndKeepsTheList) {
  temp_folder dir;
  fs::create_directory(dir / "bookmarks.json");
  bookmark_store store(dir / "bookmarks.json");
  store.load();
  ASSERT_TRUE(store.add(app::bookmark_record(U"file:/a.md", false, 0, 0, U"a")));
  EXPECT_ANY_THROW(store.save());
  EXPECT_EQ(store.records().size(), 1u);
}

TEST(SessionStore, ReadsBackItsRecordsAndNothingFromAFileItCannotUse) {
  temp_folder dir;
  session_store store(dir / "session.json");
  EXPECT_FALSE(store.load());  // no file yet

  io::json records = io::json::array();
  records.push_back(io::json{{"path", "/a.md"}, {"content", "a \U0001F600"}});
  store.save(records, 0, 1);
  const std::optional<io::json> read = store.load();
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["documents"], records);
  EXPECT_EQ((*read)["active_index"], 0);
  EXPECT_EQ((*read)["revision"], 1);

  for (const char* bad : {"{", "\xFF"}) {
    write_bytes(dir / "session.json", bad);
    EXPECT_FALSE(store.load()) << bad;
  }
  fs::remove(dir / "session.json");
  fs::create_directory(dir / "session.json");
  EXPECT_FALSE(store.load());
  EXPECT_ANY_THROW(store.save(records, 0, 1));
}

namespace {

// Every file beside `file` kept as one that could not be read, by name.
std::vector<fs::path> kept_copies(const fs::path& file) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(file.filename().string() + ".unreadable-")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// A store's error log as "context: text" lines in `log`.
std::function<void(std::string_view, std::string_view)> logging_to(std::vector<std::string>& log) {
  return [&log](std::string_view context, std::string_view text) {
    log.push_back(std::string(context) + ": " + std::string(text));
  };
}

const std::string RECORD_A = R"({"document": "file:/a.md", "mode": "editor", "source_position": 1})";
const std::string RECORD_C = R"({"document": "file:/c.md", "mode": "editor", "source_position": 3})";

}  // namespace

TEST(BookmarkStore, ADamagedFileLosesNoReadableRecordAndIsKeptBeforeItIsReplaced) {
  const std::string bad_utf8 = "{\"document\": \"caf\xFF.md\", \"mode\": \"editor\"}";
  const std::string raw_nul = std::string("{\"document\": \"a") + '\0' + "b\"}";
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> written_back;  // besides A and C, as they were read
    bool kept;
  } cases[] = {
      {"bad UTF-8 in one record", "[" + RECORD_A + ", " + bad_utf8 + ", " + RECORD_C + "]", {bad_utf8}, false},
      {"a raw NUL in a string", "[" + RECORD_A + ", " + raw_nul + ", " + RECORD_C + "]", {raw_nul}, false},
      {"a byte-order mark", "\xEF\xBB\xBF[" + RECORD_A + ", " + RECORD_C + "]", {}, false},
      {"a cut-off end", "[" + RECORD_A + ", " + RECORD_C + R"(, {"document": "file:/d)", {}, true},
      {"no list", R"({"document": "file:/a.md"})", {}, true},
      {"wholly unreadable", "\xFF\xFE[garbage", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    const fs::path file = dir / "bookmarks.json";
    write_bytes(file, c.bytes);
    std::vector<std::string> log;
    bookmark_store store(file, logging_to(log));
    store.load();
    const bool readable = c.bytes.find("file:/a.md") != std::string::npos && c.bytes[0] != '{';
    EXPECT_EQ(store.of(U"file:/a.md").size(), readable ? 1u : 0u);
    ASSERT_TRUE(store.add(app::bookmark_record(U"file:/new.md", false, 0, 0, U"new")));
    store.save();

    const std::string after = read_bytes(file);
    if (readable) {
      EXPECT_NE(after.find("\"file:/a.md\""), std::string::npos) << after;
      EXPECT_NE(after.find("\"file:/c.md\""), std::string::npos) << after;
    }
    for (const std::string& record : c.written_back) EXPECT_NE(after.find(record), std::string::npos) << after;
    EXPECT_NE(after.find("\"file:/new.md\""), std::string::npos);
    const std::vector<fs::path> kept = kept_copies(file);
    ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
    ASSERT_EQ(log.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    EXPECT_TRUE(read_bytes(kept[0]) == c.bytes);
    EXPECT_TRUE(log[0].starts_with("read bookmarks: The file ")) << log[0];
    EXPECT_NE(log[0].find("; it is kept as " + kept[0].string()), std::string::npos) << log[0];

    // Kept once: the next save replaces only the program's own file.
    ASSERT_TRUE(store.add(app::bookmark_record(U"file:/new.md", true, 0, 0, U"new")));
    store.save();
    EXPECT_EQ(kept_copies(file).size(), 1u);
    // The same damage met again, at once: a second copy beside the first.
    write_bytes(file, c.bytes);
    store.load();
    store.save();
    const std::vector<fs::path> both = kept_copies(file);
    ASSERT_EQ(both.size(), 2u);
    for (const fs::path& copy : both) EXPECT_TRUE(read_bytes(copy) == c.bytes) << copy;
  }
}

TEST(SessionStore, ADamagedFileGivesWhatCanBeReadAndIsKeptBeforeItIsReplaced) {
  temp_folder dir;
  const fs::path file = dir / "session.json";
  std::vector<std::string> log;
  session_store store(file, logging_to(log));
  const io::json records = io::json::array({io::json{{"content", "now"}}});

  // A byte-order mark is passed over; nothing needs keeping.
  write_bytes(file, "\xEF\xBB\xBF{\"active_index\": 1, \"documents\": [{\"content\": \"a\"}]}");
  std::optional<io::json> read = store.load();
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["documents"], io::json::array({io::json{{"content", "a"}}}));
  store.save(records, 0, 1);
  EXPECT_TRUE(kept_copies(file).empty());
  EXPECT_TRUE(log.empty());

  const std::string damaged[] = {
      R"({"active_index": 1, "documents": [{"content": "a"}, {"content": "b"}, {"content": "c)",
      "{\"active_index\": 1, \"documents\": [{\"content\": \"a\"}, {\"content\": \"\xFF\"}, {\"content\": \"b\"}]}",
      "\xFF\xFE",
      // Keys written twice: the later value is read, the earlier one is in the file alone.
      R"({"active_index": 1, "documents": [{"content": "a"}, {"content": "only here", "content": "b"}]})",
      R"({"active_index": 1, "documents": [{"content": "only here"}], "documents": [{"content": "a"}, {"content": "b"}]})",
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes);
    for (const fs::path& copy : kept_copies(file)) fs::remove(copy);
    log.clear();
    write_bytes(file, bytes);
    read = store.load();
    if (bytes[0] == '{') {
      ASSERT_TRUE(read);
      EXPECT_EQ((*read)["active_index"], 1);
      const io::json docs = (*read)["documents"];
      const io::json a = {{"content", "a"}}, b = {{"content", "b"}};
      EXPECT_EQ(docs.front(), a);
      EXPECT_EQ(docs.back(), b);
    } else {
      EXPECT_FALSE(read);
    }
    store.save(records, 0, 1);
    const std::vector<fs::path> kept = kept_copies(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(read_bytes(kept[0]) == bytes);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("read session: The file ")) << log[0];
    EXPECT_NE(read_bytes(file).find("\"now\""), std::string::npos);
  }
}

// A stored tab the start read but did not reopen lives only in the file: the
// next save keeps the file first and says which tabs and why; a session
// reopened whole is replaced with nothing kept.
TEST(SessionStore, StoredTabsNotReopenedMakeTheNextSaveKeepTheFile) {
  temp_folder dir;
  const fs::path file = dir / "session.json";
  std::vector<std::string> log;
  session_store store(file, logging_to(log));
  const io::json records = io::json::array({io::json{{"content", "now"}}});
  const std::string bytes = R"({"active_index": 0, "documents": [{"content": "a"}, {"content": 7}, [1], {"content": "b"}]})";

  write_bytes(file, bytes);
  ASSERT_TRUE(store.load());
  store.save(records, 0, 1);  // the caller reopened every tab
  EXPECT_TRUE(kept_copies(file).empty());
  EXPECT_TRUE(log.empty());

  write_bytes(file, bytes);
  ASSERT_TRUE(store.load());
  store.not_restored(1, "\"content\" is not text but a number");
  store.not_restored(2, "a stored document is an array");
  store.save(records, 0, 1);
  std::vector<fs::path> kept = kept_copies(file);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(read_bytes(kept[0]) == bytes);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "read session: Stored tab 2 was not reopened (\"content\" is not text but a number); stored tab 3 "
                    "was not reopened (a stored document is an array): " + file.string() + "; it is kept as " +
                        kept[0].string());
  // Kept once: the next save replaces only the program's own file.
  store.save(records, 0, 1);
  EXPECT_EQ(kept_copies(file).size(), 1u);

  // A new load forgets what the last one did not reopen.
  fs::remove(kept[0]);
  write_bytes(file, bytes);
  ASSERT_TRUE(store.load());
  store.not_restored(1, "why");
  ASSERT_TRUE(store.load());
  store.save(records, 0, 1);
  EXPECT_TRUE(kept_copies(file).empty());

  // Stored tabs that are no list are not a session read whole; many tabs
  // not reopened are named up to a point.
  for (const std::string& other : {std::string(R"({"documents": {"0": {"content": "a"}}})"),
                                   std::string(R"({"documents": "a"})")}) {
    SCOPED_TRACE(other);
    log.clear();
    for (const fs::path& copy : kept_copies(file)) fs::remove(copy);
    write_bytes(file, other);
    ASSERT_TRUE(store.load());
    store.save(records, 0, 1);
    ASSERT_EQ(kept_copies(file).size(), 1u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("read session: The file's stored tabs are a")) << log[0];
  }
  log.clear();
  for (const fs::path& copy : kept_copies(file)) fs::remove(copy);
  write_bytes(file, bytes);
  ASSERT_TRUE(store.load());
  for (std::size_t i = 0; i < 25; ++i) store.not_restored(i, "why");
  store.save(records, 0, 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("stored tab 10 was not reopened (why); and 15 more: "), std::string::npos) << log[0];
  EXPECT_EQ(log[0].find("stored tab 11 "), std::string::npos) << log[0];
}

namespace {

// Files larger than `bytes` cannot be written while it lives, as on a file
// system with that much room left: a write past it fails with EFBIG instead
// of raising SIGXFSZ.
class file_size_limit {
 public:
  explicit file_size_limit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~file_size_limit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

}  // namespace

// When the copy of a damaged file cannot be made, the save fails and leaves
// the file as it was; once there is room, the next save keeps it first.
TEST(StateStores, AKeptCopyThatCannotBeMadeStopsTheSaveUntilItCan) {
  const std::string filler(8192, 'x');
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bookmarks.json", "[" + RECORD_A + ", {\"document\": \"file:/" + filler + "\", \"mode\": \"edi"},
      {"session.json", R"({"active_index": 0, "documents": [{"content": ")" + filler + R"("}, {"content": 7}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder dir;
    const fs::path file = dir / c.name;
    write_bytes(file, c.bytes);
    std::vector<std::string> log;
    const auto logger = logging_to(log);
    bookmark_store bookmarks(file, logger);
    session_store session(file, logger);
    const bool is_session = c.name == std::string("session.json");
    // Each save writes a text far smaller than the file it replaces.
    const auto save = [&] {
      if (is_session)
        session.save(io::json::array({io::json{{"content", "now"}}}), 0, 1);
      else
        bookmarks.save();
    };
    if (is_session) {
      ASSERT_TRUE(session.load());
      session.not_restored(1, "\"content\" is not text but a number");
    } else {
      bookmarks.load();
    }
    {
      const file_size_limit full(1024);
      EXPECT_ANY_THROW(save());
    }
    EXPECT_TRUE(read_bytes(file) == c.bytes);
    EXPECT_TRUE(kept_copies(file).empty());  // nor a part of one
    EXPECT_TRUE(log.empty());

    save();
    const std::vector<fs::path> kept = kept_copies(file);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(read_bytes(kept[0]) == c.bytes);
    EXPECT_FALSE(read_bytes(file) == c.bytes);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("; it is kept as " + kept[0].string()), std::string::npos) << log[0];
  }
}

// A copy whose very name the system refuses (here one longer than a file
// name may be, while the file's own name fits): the save fails and the file
// stays as it was.
TEST(StateStores, AKeptCopyThatCannotBeCreatedStopsTheSave) {
  const std::string name = std::string(255 - 20, 'n') + ".json";
  const std::string session_bytes = R"({"active_index": 0, "documents": [{"content": "a"}, {"content": 7}]})";
  const std::string bookmark_bytes = "[" + RECORD_A + R"(, {"document": "file:/b)";
  for (const bool is_session : {true, false}) {
    SCOPED_TRACE(is_session ? "session" : "bookmarks");
    temp_folder dir;
    const fs::path file = dir / name;
    const std::string& bytes = is_session ? session_bytes : bookmark_bytes;
    write_bytes(file, bytes);
    std::vector<std::string> log;
    session_store session(file, logging_to(log));
    bookmark_store bookmarks(file, logging_to(log));
    if (is_session) {
      ASSERT_TRUE(session.load());
      session.not_restored(1, "\"content\" is not text but a number");
      EXPECT_ANY_THROW(session.save(io::json::array({io::json{{"content", "now"}}}), 0, 1));
    } else {
      bookmarks.load();
      EXPECT_ANY_THROW(bookmarks.save());
    }
    EXPECT_TRUE(read_bytes(file) == bytes);
    EXPECT_TRUE(log.empty());
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) entries += e.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1u);
  }
}

// A bookmark the program does not write (a key it never writes, a value that
// is no map) is written back, but the file as it was is kept first and the
// log says why; the program's own file keeps nothing.
TEST(BookmarkStore, AFileHoldingWhatTheProgramDoesNotWriteIsKeptBeforeItIsReplaced) {
  const struct {
    const char* what;
    std::string bytes;
    std::string why;  // empty: nothing kept
  } cases[] = {
      {"a key of its own", "[" + RECORD_A + R"(, {"document": "file:/b.md", "mode": "editor", "colour": "red"}])",
       "Bookmark 2 holds \"colour\", which is no part of a bookmark"},
      {"a number for a bookmark", "[7, " + RECORD_A + "]", "Bookmark 1 is a number, not a map"},
      {"a key written twice",
       "[" + RECORD_A + R"(, {"document": "file:/b.md", "mode": "editor", "preview": "one", "preview": "two"}])",
       R"(The file is not in the form the program writes (the key "preview" written twice in [1]))"},
      {"the program's own", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    const fs::path file = dir / "bookmarks.json";
    std::string bytes = c.bytes;
    if (bytes.empty()) {
      bookmark_store own(file);
      own.add(app::bookmark_record(U"file:/a.md", true, 3, 4, U"line"));
      own.save();
      bytes = read_bytes(file);
    }
    write_bytes(file, bytes);
    std::vector<std::string> log;
    bookmark_store store(file, logging_to(log));
    store.load();
    ASSERT_TRUE(store.add(app::bookmark_record(U"file:/new.md", false, 0, 0, U"new")));
    store.save();
    const std::vector<fs::path> kept = kept_copies(file);
    if (c.why.empty()) {
      EXPECT_TRUE(kept.empty());
      EXPECT_TRUE(log.empty()) << log[0];
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(read_bytes(kept[0]) == bytes);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "read bookmarks: " + c.why + ": " + file.string() + "; it is kept as " + kept[0].string());
  }
}
