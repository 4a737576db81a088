// The check a save makes before it replaces a tab's file, on real files:
// what the tab saw (a stamp, its initial text, the time its stored copy was
// written) against what another program may have done since.
#include "io/file_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>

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

// Sets the file's modification time, as a program that writes it would,
// without waiting for the clock to move.
void set_modified(const fs::path& file, std::int64_t ns) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

constexpr std::int64_t SECOND = 1'000'000'000;
constexpr std::int64_t STORED = 1'700'000'000 * SECOND;

TEST(check_file, what_another_program_did_since_the_tab_saw_the_file) {
  const std::string text = "# Notes\nline\n";
  const auto seen_now = [](const fs::path& f) { return file_baseline::seen(*current_stamp(f)); };
  struct row {
    const char* what;
    std::function<file_baseline(const fs::path&)> baseline;  // taken after the file holds `text`
    std::function<void(const fs::path&)> since;               // what happens to the file afterwards
    file_check expected;
  } rows[] = {
      {"nothing", seen_now, [](const fs::path&) {}, file_check::unchanged},
      {"removed", seen_now, [](const fs::path& f) { fs::remove(f); }, file_check::missing},
      {"its folder removed", seen_now, [](const fs::path& f) { fs::remove_all(f.parent_path()); },
       file_check::missing},
      {"rewritten in place", seen_now, [](const fs::path& f) { write_bytes(f, "# Notes\nother\n"); },
       file_check::changed},
      {"same size, same time, other inode",
       seen_now,
       [](const fs::path& f) {
         const auto old = current_stamp(f);
         write_bytes(f.parent_path() / "new", "# Notes\nLINE\n");
         fs::rename(f.parent_path() / "new", f);
         set_modified(f, old->modified_ns);
       },
       file_check::changed},
      {"touched only", seen_now, [](const fs::path& f) { set_modified(f, STORED); }, file_check::unchanged},
      {"written again with CR LF", seen_now, [](const fs::path& f) { write_bytes(f, "# Notes\r\nline\r\n"); },
       file_check::unchanged},
      {"no longer UTF-8", seen_now, [](const fs::path& f) { write_bytes(f, "# Notes\n\xFF\n"); },
       file_check::changed},
      {"a folder now", seen_now, [](const fs::path& f) { fs::remove(f); fs::create_directory(f); },
       file_check::unchanged},
      // Restored unchanged: the stored text is what the file held.
      {"stored text, file as stored", [](const fs::path&) { return file_baseline{}; },
       [](const fs::path&) {}, file_check::unchanged},
      {"stored text, file edited since", [](const fs::path&) { return file_baseline{}; },
       [](const fs::path& f) { write_bytes(f, "# Notes\nline\nadded elsewhere\n"); }, file_check::changed},
      // Restored changed: only the time of the stored copy counts.
      {"stored changes, file older", [](const fs::path&) { return file_baseline::stored_changes(STORED); },
       [](const fs::path& f) { set_modified(f, STORED - SECOND); }, file_check::unchanged},
      {"stored changes, file as old", [](const fs::path&) { return file_baseline::stored_changes(STORED); },
       [](const fs::path& f) { set_modified(f, STORED); }, file_check::unchanged},
      {"stored changes, file newer", [](const fs::path&) { return file_baseline::stored_changes(STORED); },
       [](const fs::path& f) { set_modified(f, STORED + 1); }, file_check::changed},
      {"stored changes, file gone", [](const fs::path&) { return file_baseline::stored_changes(STORED); },
       [](const fs::path& f) { fs::remove(f); }, file_check::missing},
      {"nothing known", [](const fs::path&) { return file_baseline{std::nullopt, false, std::nullopt}; },
       [](const fs::path&) {}, file_check::changed},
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
  EXPECT_EQ(check_file(dir / "link.md", file_baseline::seen(written), "written"), file_check::unchanged);

  write_bytes(file, "WRITTEN");  // same size, in place, at another time
  set_modified(file, STORED);
  EXPECT_EQ(check_file(file, file_baseline::seen(written), "written"), file_check::changed);

  EXPECT_FALSE(current_stamp(dir / "missing.md"));
  EXPECT_EQ(changes_stored_in(dir / "missing.json").holds_initial_text, false);
  EXPECT_FALSE(changes_stored_in(dir / "missing.json").stored_at_ns);
  set_modified(file, STORED);
  EXPECT_EQ(changes_stored_in(file).stored_at_ns, STORED);
}

}  // namespace
}  // namespace velmora::io
