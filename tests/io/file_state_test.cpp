// The check a save makes before it replaces a tab's file, on real files:
// what the tab saw (a stamp, its initial text, the digest its stored copy
// kept, the time an earlier stored copy was written) against what another
// program may have done since; and the "file" value that stored copies keep.
#include "io/file_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "io/atomic_write.hpp"
#include "io/documents_io.hpp"
#include "support/temp_folder.hpp"

namespace velmora::io {
namespace {

namespace fs = std::filesystem;
using testing::temp_folder;
using testing::write_bytes;
using json = nlohmann::ordered_json;

// Sets the file's modification time, as a program that writes it would,
// without waiting for the clock to move.
void set_modified(const fs::path& file, std::int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

constexpr std::int64_t SECOND = 1'000'000'000;
constexpr std::int64_t STORED = 1'700'000'000 * SECOND;

// A stamp taken long after the file's time: the clock vouches for it.
file_baseline seen_long_after(const fs::path& f) {
  const file_stamp stamp = *current_stamp(f);
  return file_baseline::seen(stamp, stamp.modified_ns + 60 * SECOND);
}

// What a tab brought back from a stored copy knows: the stamp and digest
// the copy kept, read back from its "file" value.
file_baseline from_stored_copy(const fs::path& f) {
  file_baseline running = seen_long_after(f);
  bring_up_to_date(running, f, read_regular_file(f));
  return file_baseline_of(file_value(running));
}

// What a stored copy of the earlier form knew: the same, its stamp without
// the change time.
file_baseline from_copy_without_change_time(const fs::path& f) {
  json value = file_value(from_stored_copy(f));
  value.erase("changed_ns");
  return file_baseline_of(value);
}

// Another program writes the same number of bytes in place and sets the
// file's modification time back to what it was (touch -r, cp -p, rsync -t).
void same_size_time_put_back(const fs::path& f) {
  const auto old = current_stamp(f);
  write_bytes(f, "# Notes\nLINE\n");
  set_modified(f, old->modified_ns);
  ASSERT_EQ(current_stamp(f)->modified_ns, old->modified_ns);
  ASSERT_EQ(current_stamp(f)->size, old->size);
}

// The later of a stamp's two times.
std::int64_t latest(const file_stamp& s) { return std::max(s.modified_ns, s.changed_ns); }

// Waits until the clock files are stamped with has reached `ns`.
void clock_reaches(std::int64_t ns) {
  while (clock_now_ns() < ns) {
  }
}

TEST(check_file, what_another_program_did_since_the_tab_saw_the_file) {
  const std::string text = "# Notes\nline\n";
  const auto stored_changes = [](const fs::path&) { return file_baseline::stored_changes(STORED); };
  struct row {
    const char* what;
    std::function<file_baseline(const fs::path&)> baseline;  // taken after the file holds `text`
    std::function<void(const fs::path&)> since;               // what happens to the file afterwards
    file_check expected;
  } rows[] = {
      {"nothing", seen_long_after, [](const fs::path&) {}, file_check::unchanged},
      {"removed", seen_long_after, [](const fs::path& f) { fs::remove(f); }, file_check::missing},
      {"its folder removed", seen_long_after, [](const fs::path& f) { fs::remove_all(f.parent_path()); },
       file_check::missing},
      {"rewritten in place", seen_long_after, [](const fs::path& f) { write_bytes(f, "# Notes\nother\n"); },
       file_check::changed},
      {"same size, same time, other inode",
       seen_long_after,
       [](const fs::path& f) {
         const auto old = current_stamp(f);
         write_bytes(f.parent_path() / "new", "# Notes\nLINE\n");
         fs::rename(f.parent_path() / "new", f);
         set_modified(f, old->modified_ns);
       },
       file_check::changed},
      {"rewritten in place, same size, its time put back", seen_long_after, same_size_time_put_back,
       file_check::changed},
      {"touched only", seen_long_after, [](const fs::path& f) { set_modified(f, STORED); }, file_check::unchanged},
      {"written again with CR LF", seen_long_after, [](const fs::path& f) { write_bytes(f, "# Notes\r\nline\r\n"); },
       file_check::unchanged},
      {"no longer UTF-8", seen_long_after, [](const fs::path& f) { write_bytes(f, "# Notes\n\xFF\n"); },
       file_check::changed},
      {"a folder now", seen_long_after, [](const fs::path& f) { fs::remove(f); fs::create_directory(f); },
       file_check::unchanged},
      // Restored unchanged from a copy of the earlier form: the stored text is what the file held.
      {"stored text, file as stored", [](const fs::path&) { return file_baseline{}; },
       [](const fs::path&) {}, file_check::unchanged},
      {"stored text, file edited since", [](const fs::path&) { return file_baseline{}; },
       [](const fs::path& f) { write_bytes(f, "# Notes\nline\nadded elsewhere\n"); }, file_check::changed},
      // Restored changed from a copy of the earlier form: only the time of the stored copy counts.
      {"stored changes, file older", stored_changes, [](const fs::path& f) { set_modified(f, STORED - SECOND); },
       file_check::unchanged},
      {"stored changes, file as old", stored_changes, [](const fs::path& f) { set_modified(f, STORED); },
       file_check::unchanged},
      {"stored changes, file newer", stored_changes, [](const fs::path& f) { set_modified(f, STORED + 1); },
       file_check::changed},
      {"stored changes, file gone", stored_changes, [](const fs::path& f) { fs::remove(f); }, file_check::missing},
      // Restored from a copy that keeps what the file held: the bytes decide, never the clocks.
      {"stored digest, nothing", from_stored_copy, [](const fs::path&) {}, file_check::unchanged},
      {"stored digest, touched", from_stored_copy, [](const fs::path& f) { set_modified(f, STORED); },
       file_check::unchanged},
      {"stored digest, time in the future", from_stored_copy,
       [](const fs::path& f) { set_modified(f, clock_now_ns() + 3600 * SECOND); }, file_check::unchanged},
      {"stored digest, the same bytes by rename", from_stored_copy,
       [](const fs::path& f) {
         write_bytes(f.parent_path() / "new", "# Notes\r\nline\r\n");
         fs::rename(f.parent_path() / "new", f);
       },
       file_check::unchanged},
      {"stored digest, rewritten in place", from_stored_copy,
       [](const fs::path& f) { write_bytes(f, "# Notes\nother words\n"); }, file_check::changed},
      {"stored digest, rewritten keeping an older time", from_stored_copy,
       [](const fs::path& f) {
         write_bytes(f, "# Notes\nother words\n");
         set_modified(f, STORED - 3600 * SECOND);
       },
       file_check::changed},
      {"stored digest, rewritten in place at the same size, its time put back", from_stored_copy,
       same_size_time_put_back, file_check::changed},
      {"stored digest, gone", from_stored_copy, [](const fs::path& f) { fs::remove(f); }, file_check::missing},
      // Stored by the earlier form of the value, whose stamp has no change time: the bytes decide.
      {"stamp without change time, nothing", from_copy_without_change_time, [](const fs::path&) {},
       file_check::unchanged},
      {"stamp without change time, its time put back", from_copy_without_change_time, same_size_time_put_back,
       file_check::changed},
      // Chosen in a Save As whose write failed: as the file was when chosen.
      {"chosen, nothing since", chosen_to_replace, [](const fs::path&) {}, file_check::unchanged},
      {"chosen, touched since", chosen_to_replace, [](const fs::path& f) { set_modified(f, STORED); },
       file_check::unchanged},
      {"chosen, rewritten since, its time put back", chosen_to_replace, same_size_time_put_back,
       file_check::changed},
      {"chosen when missing, still missing",
       [](const fs::path& f) {
         fs::remove(f);
         return chosen_to_replace(f);
       },
       [](const fs::path&) {}, file_check::missing},
      {"chosen when missing, made since",
       [](const fs::path& f) {
         fs::remove(f);
         return chosen_to_replace(f);
       },
       [](const fs::path& f) { write_bytes(f, "# Notes\nline\n"); }, file_check::changed},
      {"nothing known", [](const fs::path&) { return file_baseline::nothing_known(); }, [](const fs::path&) {},
       file_check::changed},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_folder dir;
    const fs::path file = dir / "folder" / "notes.md";
    fs::create_directories(file.parent_path());
    write_bytes(file, text);
    const file_baseline known = r.baseline(file);
    r.since(file);
    EXPECT_EQ(check_file(file, known, text), r.expected);
  }
}

// A stamp taken within the file system's time granularity of the file's own
// times cannot show a write of the same size in place in that same tick (it
// leaves both times as they were); the bytes decide. Here another program's
// write came in the tick of the stamp: the tab knows the stamp the file has
// now, but its text is the one before.
TEST(check_file, a_stamp_the_clock_cannot_vouch_for_is_not_trusted) {
  const std::string text = "# Notes\nline\n";
  constexpr std::int64_t GRANULARITY = 10'000'000;
  struct row {
    const char* what;
    std::int64_t after;  // when the tab took its stamp, after the file's later time
    bool taken_known;
    bool same_bytes;  // the other program wrote what the file held
    file_check expected;
  } rows[] = {
      {"taken in the same tick", GRANULARITY / 4, true, false, file_check::changed},
      {"taken before the file's time", -3600 * SECOND, true, false, file_check::changed},
      {"taken when not known", 0, false, false, file_check::changed},
      {"taken in the same tick, the same bytes", GRANULARITY / 4, true, true, file_check::unchanged},
      // Once the tick is over, a later write would show in the times: the stamp alone answers.
      {"taken after the tick", GRANULARITY, true, true, file_check::unchanged},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_folder dir;
    const fs::path file = dir / "notes.md";
    write_bytes(file, r.same_bytes ? text : "# Notes\nLINE\n");
    const file_stamp stamp = *current_stamp(file);
    const std::int64_t taken = r.taken_known ? latest(stamp) + r.after : 0;
    const file_baseline known = file_baseline::seen(stamp, taken);
    clock_reaches(latest(stamp) + GRANULARITY);
    file_baseline refreshed = file_baseline::nothing_known();
    EXPECT_EQ(check_file(file, known, text, &refreshed, GRANULARITY), r.expected);
    // Bytes found the same, the file's tick long past: the stamp is vouched for now.
    if (r.same_bytes && stamp_is_racy(*known.stamp, taken, GRANULARITY)) {
      EXPECT_EQ(refreshed.stamp, current_stamp(file));
      EXPECT_FALSE(stamp_is_racy(*refreshed.stamp, refreshed.stamp_taken_ns, GRANULARITY));
      EXPECT_TRUE(refreshed.holds_initial_text);
    } else {
      EXPECT_FALSE(refreshed.stamp);
    }
  }
  // A time set ahead of the clock: not vouched for while it lies ahead.
  EXPECT_TRUE(stamp_is_racy({.modified_ns = STORED + 3600 * SECOND, .changed_ns = STORED}, STORED + SECOND, 1));
  EXPECT_FALSE(stamp_is_racy({.modified_ns = STORED - 3600 * SECOND, .changed_ns = STORED}, STORED + SECOND, 1));
  // A change time in the tick of the stamp, whatever the modification time says.
  EXPECT_TRUE(stamp_is_racy({.modified_ns = STORED - 3600 * SECOND, .changed_ns = STORED}, STORED + 1, SECOND));

  // Where the file system keeps whole seconds (or cannot tell), two of them;
  // a finer time is kept at least as finely as its fraction shows.
  EXPECT_EQ(time_granularity_ns({.modified_ns = STORED}), 2 * SECOND);
  EXPECT_EQ(time_granularity_ns({.modified_ns = STORED + SECOND / 2}), SECOND / 10);
  EXPECT_EQ(time_granularity_ns({.modified_ns = STORED + 20'000'000}), 10'000'000);
  EXPECT_LT(time_granularity_ns({.modified_ns = STORED + 123'456'789}), SECOND / 10);
  EXPECT_GT(time_granularity_ns({.modified_ns = STORED + 123'456'789}), 0);
}

// Before a stored copy is written: the digest of the initial text, once; a
// stamp taken too soon vouched for again only when the bytes are the same;
// the earlier form's time rule turned into what the file holds.
TEST(check_file, what_a_tab_knows_is_brought_up_to_date_for_its_stored_copy) {
  const std::string text = "# Notes\nline\n";
  constexpr std::int64_t GRANULARITY = 10'000'000;
  temp_folder dir;
  const fs::path file = dir / "notes.md";
  write_bytes(file, text);
  const file_stamp stamp = *current_stamp(file);

  file_baseline known = file_baseline::seen(stamp, latest(stamp));  // taken in the tick of the write
  clock_reaches(latest(stamp) + GRANULARITY);
  bring_up_to_date(known, file, text, GRANULARITY);
  EXPECT_EQ(known.sha256, text_digest(text));
  EXPECT_GE(known.stamp_taken_ns, latest(stamp) + GRANULARITY);  // the bytes were the same, the tick over
  EXPECT_EQ(known.stamp, stamp);

  // Another program's write in the tick of the stamp: the file's stamp is
  // the tab's, its text is not.
  write_bytes(file, "# Notes\nLINE\n");
  const file_stamp same_tick = *current_stamp(file);
  file_baseline rewritten = file_baseline::seen(same_tick, latest(same_tick));
  clock_reaches(latest(same_tick) + GRANULARITY);
  bring_up_to_date(rewritten, file, text, GRANULARITY);
  EXPECT_EQ(rewritten.stamp_taken_ns, latest(same_tick));  // still not trusted
  EXPECT_EQ(check_file(file, rewritten, text, nullptr, GRANULARITY), file_check::changed);

  // The earlier form: a file no newer than the stored copy holds what the
  // tab knew; one newer than it vouches for nothing.
  write_bytes(file, "# Notes\r\nfrom the file\r\n");
  set_modified(file, STORED - SECOND);
  file_baseline earlier = file_baseline::stored_changes(STORED);
  bring_up_to_date(earlier, file, "the recovered text, changed", SECOND);
  EXPECT_EQ(earlier.sha256, text_digest("# Notes\nfrom the file\n"));
  EXPECT_EQ(earlier.stamp, current_stamp(file));
  EXPECT_FALSE(earlier.holds_initial_text);
  EXPECT_EQ(check_file(file, earlier, "the recovered text, changed"), file_check::unchanged);

  set_modified(file, STORED + SECOND);
  file_baseline newer = file_baseline::stored_changes(STORED);
  bring_up_to_date(newer, file, "the recovered text, changed", SECOND);
  EXPECT_FALSE(newer.sha256);
  EXPECT_EQ(file_value(newer), json(nullptr));
  EXPECT_EQ(check_file(file, newer, "the recovered text, changed"), file_check::changed);
}

// The "file" value: its keys in order, read back to the same knowledge, and
// anything the program does not write read as knowing less, never more.
TEST(check_file, the_file_value_of_a_stored_copy) {
  EXPECT_EQ(text_digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(text_digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  file_baseline known = file_baseline::seen({.device = 2049, .inode = 18446744073709551615u, .size = 12,
                                             .modified_ns = STORED + 5, .changed_ns = STORED + 7},
                                            STORED + 9);
  EXPECT_EQ(file_value(known), json(nullptr));  // no digest worked out yet: it says nothing
  known.sha256 = text_digest("abc");
  const json value = file_value(known);
  EXPECT_EQ(value.dump(), R"({"device":2049,"inode":18446744073709551615,"size":12,"modified_ns":1700000000000000005,)"
                          R"("changed_ns":1700000000000000007,"stamp_taken_ns":1700000000000000009,"sha256":")" +
                              text_digest("abc") + R"(","chosen":false})");
  const file_baseline back = file_baseline_of(json::parse(value.dump()));
  EXPECT_EQ(back.stamp, known.stamp);
  EXPECT_EQ(back.stamp_taken_ns, known.stamp_taken_ns);
  EXPECT_EQ(back.sha256, known.sha256);
  EXPECT_FALSE(back.holds_initial_text);  // the tab's text is not what the file held
  EXPECT_FALSE(back.stored_at_ns);

  // Without a stamp: the digest alone.
  file_baseline no_stamp;
  no_stamp.sha256 = text_digest("abc");
  EXPECT_EQ(file_value(no_stamp).dump(), R"({"device":null,"inode":null,"size":null,"modified_ns":null,)"
                                         R"("changed_ns":null,"stamp_taken_ns":null,"sha256":")" +
                                             text_digest("abc") + R"(","chosen":false})");
  EXPECT_FALSE(file_baseline_of(file_value(no_stamp)).stamp);
  EXPECT_EQ(file_baseline_of(file_value(no_stamp)).sha256, text_digest("abc"));

  // Chosen in Save As: said so, also when nothing was there to know.
  file_baseline chosen = known;
  chosen.chosen = true;
  EXPECT_TRUE(file_baseline_of(file_value(chosen)).chosen);
  EXPECT_EQ(file_baseline_of(file_value(chosen)).stamp, known.stamp);
  file_baseline chosen_missing = file_baseline::nothing_known();
  chosen_missing.chosen = true;
  EXPECT_EQ(file_value(chosen_missing).dump(), R"({"device":null,"inode":null,"size":null,"modified_ns":null,)"
                                               R"("changed_ns":null,"stamp_taken_ns":null,"sha256":null,)"
                                               R"("chosen":true})");
  const file_baseline back_missing = file_baseline_of(file_value(chosen_missing));
  EXPECT_TRUE(back_missing.chosen);
  EXPECT_FALSE(back_missing.sha256);
  EXPECT_FALSE(back_missing.holds_initial_text);

  // The earlier form, without the change time: the digest, and no stamp.
  json earlier_value = value;
  earlier_value.erase("changed_ns");
  earlier_value.erase("chosen");
  EXPECT_FALSE(file_baseline_of(earlier_value).stamp);
  EXPECT_EQ(file_baseline_of(earlier_value).sha256, known.sha256);
  EXPECT_FALSE(file_baseline_of(earlier_value).chosen);

  for (const char* bad : {R"(null)", R"(5)", R"({})", R"({"sha256": "ABC"})",
                          R"({"sha256": "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015aD"})"}) {
    SCOPED_TRACE(bad);
    const file_baseline b = file_baseline_of(json::parse(bad));
    EXPECT_FALSE(b.sha256);
    EXPECT_FALSE(b.stamp);
    EXPECT_FALSE(b.holds_initial_text);
    EXPECT_FALSE(b.stored_at_ns);
    EXPECT_FALSE(b.chosen);
  }
  json odd_stamp = value;
  odd_stamp["size"] = -1;
  EXPECT_FALSE(file_baseline_of(odd_stamp).stamp);
  odd_stamp = value;
  odd_stamp["modified_ns"] = "1700000000000000005";
  EXPECT_FALSE(file_baseline_of(odd_stamp).stamp);
  EXPECT_EQ(file_baseline_of(odd_stamp).sha256, known.sha256);
  odd_stamp = value;
  odd_stamp.erase("stamp_taken_ns");
  EXPECT_EQ(file_baseline_of(odd_stamp).stamp_taken_ns, 0);  // never trusted alone

  // A record of the earlier form keeps today's rule; one with the key, its value.
  const file_baseline earlier = file_baseline::stored_changes(STORED);
  EXPECT_EQ(restored_baseline(json{{"content", "x"}}, earlier).stored_at_ns, STORED);
  EXPECT_FALSE(restored_baseline(json{{"content", "x"}, {"file", nullptr}}, earlier).stored_at_ns);
  EXPECT_FALSE(restored_baseline(json{{"content", "x"}, {"file", nullptr}}, earlier).sha256);
  EXPECT_EQ(restored_baseline(json{{"content", "x"}, {"file", value}}, earlier).sha256, known.sha256);
}

// The stamps the tab keeps are those of the file as it was read and as the
// write left it, also through a symbolic link; a later write in place shows.
TEST(check_file, stamps_of_reading_and_writing_match_the_file) {
  temp_folder dir;
  const fs::path file = dir / "a.md";
  write_bytes(file, "a\r\n");
  file_stamp read{};
  EXPECT_EQ(read_document(file, &read), U"a\n");
  EXPECT_EQ(read, *current_stamp(file));

  fs::create_symlink("a.md", dir / "link.md");
  file_stamp written{};
  atomic_write(dir / "link.md", std::string_view("written"), &written);
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(written, *current_stamp(file));
  EXPECT_NE(written, read);
  EXPECT_EQ(check_file(dir / "link.md", file_baseline::seen(written, clock_now_ns()), "written"), file_check::unchanged);

  write_bytes(file, "WRITTEN");  // same size, in place, at another time
  set_modified(file, STORED);
  EXPECT_EQ(check_file(file, file_baseline::seen(written, clock_now_ns()), "written"), file_check::changed);

  EXPECT_FALSE(current_stamp(dir / "missing.md"));
  EXPECT_EQ(changes_stored_in(dir / "missing.json").holds_initial_text, false);
  EXPECT_FALSE(changes_stored_in(dir / "missing.json").stored_at_ns);
  set_modified(file, STORED);
  EXPECT_EQ(changes_stored_in(file).stored_at_ns, STORED);
}

}  // namespace
}  // namespace velmora::io
