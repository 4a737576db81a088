// What a tab knows of the file it was read from or last wrote, and the test
// a save makes before it writes over that file: has another program changed
// it since? A stat answers at once when nothing touched the file; the bytes
// are read only when the stat differs and the tab knows what the file held.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::io {

// The parts of a file's status that any write changes: a replacement by
// rename gets another inode, a write in place another size or time.
struct file_stamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // since the Unix epoch
  bool operator==(const file_stamp&) const = default;
};

file_stamp stamp_of(const struct stat& st);

// The stamp of the file `path` names now (links followed); nullopt when
// nothing is there or the file system cannot tell.
std::optional<file_stamp> current_stamp(const std::filesystem::path& path);

// A tab's knowledge of its file.
struct file_baseline {
  // The file's stamp when the tab last read or wrote it; none when the tab
  // did neither in this run.
  std::optional<file_stamp> stamp;
  // The file held the tab's initial text (the text as last opened or saved)
  // when `stamp` was taken, or, without a stamp, when the copy it came from
  // was stored.
  bool holds_initial_text = true;
  // For a tab built from a stored copy of changed text: when that copy was
  // written. A file modified after it was changed by someone else.
  std::optional<std::int64_t> stored_at_ns;

  // Just read from the file or written to it.
  static file_baseline seen(const file_stamp& stamp) { return {stamp, true, std::nullopt}; }
  // Changed text stored at `stored_at_ns`, its file's content unknown.
  static file_baseline stored_changes(std::int64_t stored_at_ns) { return {std::nullopt, false, stored_at_ns}; }
};

// For a tab built from changed text stored in `stored_copy` (a recovery or
// session file): the file's own time says when that text was stored. When
// that time cannot be read, the tab can vouch for nothing.
file_baseline changes_stored_in(const std::filesystem::path& stored_copy);

enum class file_check {
  unchanged,  // as the tab saw it (or not a file a save could replace: the write reports that)
  missing,    // nothing there any more: a save writes it again
  changed,    // another program changed it since
};

// Compares the file at `path` with what the tab knows of it. `initial_text`
// is the tab's initial text, UTF-8 with line feeds; a file that differs from
// it only in its line ends (CR LF, lone CR) holds the same text. A file that
// cannot be read, and anything the tab cannot vouch for, counts as changed.
file_check check_file(const std::filesystem::path& path, const file_baseline& known, std::string_view initial_text);

}  // namespace velmora::io
