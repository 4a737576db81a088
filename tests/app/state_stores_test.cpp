// The bookmark list and the session file as the window keeps them, on real
// files without a display: what is written comes back, a duplicate adds
// nothing, a file that cannot be used reads as none, and a failed write
// throws with the list kept.
#include <gtest/gtest.h>

#include "app/bookmark_store.hpp"
#include "app/bookmarks.hpp"
#include "app/session_store.hpp"
#include "support/temp_folder.hpp"

using namespace velmora;
using namespace velmora::io;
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
  const session_store store(dir / "session.json");
  EXPECT_FALSE(store.load());  // no file yet

  io::json records = io::json::array();
  records.push_back(io::json{{"path", "/a.md"}, {"content", "a \U0001F600"}});
  store.save(records, 0);
  const std::optional<io::json> read = store.load();
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["documents"], records);
  EXPECT_EQ((*read)["active_index"], 0);

  for (const char* bad : {"{", "\xEF\xBB\xBF{}", "\xFF"}) {
    write_bytes(dir / "session.json", bad);
    EXPECT_FALSE(store.load()) << bad;
  }
  fs::remove(dir / "session.json");
  fs::create_directory(dir / "session.json");
  EXPECT_FALSE(store.load());
  EXPECT_ANY_THROW(store.save(records, 0));
}
