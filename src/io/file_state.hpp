// What a tab knows of the file it was read from or last wrote, and the test
// a save makes before it writes over that file: has another program changed
// it since? A stat answers at once when nothing touched the file and the
// clock vouches for the stamp; else the bytes are compared with what the tab
// knows the file held. The same knowledge goes into the tab's stored copies
// (the "file" value of its record), so a tab brought back after a crash or
// a logout is judged as the running tab was.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::io {

// The parts of a file's status that any write changes: a replacement by
// rename gets another inode, a write in place another size or times. The
// modification time alone is no proof: any program may set it back (touch
// -r, cp -p, rsync -t), and a rewrite of the same size would then leave it
// as it was. The change time is the kernel's own and cannot be set; every
// write, and every setting of the other time, moves it on.
struct file_stamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // since the Unix epoch
  std::int64_t changed_ns = 0;   // the change time (st_ctim), likewise
  bool operator==(const file_stamp&) const = default;
};

file_stamp stamp_of(const struct stat& st);

// The stamp of the file `path` names now (links followed); nullopt when
// nothing is there or the file system cannot tell.
std::optional<file_stamp> current_stamp(const std::filesystem::path& path);

// The system clock, in nanoseconds since the Unix epoch, as the kernel
// reads it for the times of files (a file written after this moment carries
// this time or a later one). Read it before the stat whose stamp it goes
// with: a stamp is vouched for from that moment.
std::int64_t clock_now_ns();

// Lower-case hexadecimal SHA-256 of a text whose line ends are single line
// feeds (UTF-8): what a tab and its stored copies say the file held.
std::string text_digest(std::string_view lf_text);

// How finely the file system keeps the times of the file with this stamp,
// as far as the time itself tells: the coarsest decimal unit its fraction of
// a second is a multiple of (file systems that keep hundredths, tenths of a
// microsecond, nanoseconds); a whole-second time says nothing finer is
// kept, and FAT keeps two seconds, so it counts 2 s.
std::int64_t time_granularity_ns(const file_stamp& stamp);

// A stamp taken while the file's times (the later of the two) still lie
// within the granularity of that moment (or after it: a time in the future)
// cannot tell a later write of the same size in place from none: that write
// may carry the very same times. Such a stamp vouches for nothing; the bytes
// must be compared.
bool stamp_is_racy(const file_stamp& stamp, std::int64_t taken_ns, std::int64_t granularity_ns);

// A tab's knowledge of its file.
struct file_baseline {
  // The file's stamp when the tab last read or wrote it; none when the tab
  // knows none (or its stored copy kept none).
  std::optional<file_stamp> stamp;
  // When `stamp` was taken, by the system clock; 0 when not known (then the
  // stamp is never trusted alone).
  std::int64_t stamp_taken_ns = 0;
  // The file held the tab's initial text (the text as last opened or saved)
  // at `stamp`, or, without a stamp, when the copy it came from was stored.
  bool holds_initial_text = true;
  // The digest of the text the file held (text_digest). For a tab that
  // holds its initial text this is that text's digest, worked out the first
  // time a stored copy needs it: a new initial text comes with a new
  // baseline. Else it is what a stored copy said the file held.
  std::optional<std::string> sha256;
  // A tab built from a stored copy of the earlier form (no "file" value):
  // when that copy was written. A file modified after it was changed by
  // someone else.
  std::optional<std::int64_t> stored_at_ns;
  // What is known was learnt when the user chose this file in Save As, to
  // be replaced: the tab never read it nor wrote it (the write failed).
  bool chosen = false;

  // Just read from the file or written to it; `taken_ns` read before the
  // stamp was.
  static file_baseline seen(const file_stamp& stamp, std::int64_t taken_ns) {
    return {stamp, taken_ns, true, std::nullopt, std::nullopt, false};
  }
  // Changed text stored at `stored_at_ns`, its file's content unknown.
  static file_baseline stored_changes(std::int64_t stored_at_ns) {
    return {std::nullopt, 0, false, std::nullopt, stored_at_ns, false};
  }
  // Nothing known: any file there counts as another program's.
  static file_baseline nothing_known() { return {std::nullopt, 0, false, std::nullopt, std::nullopt, false}; }
};

// What a tab knows of `path` when the user has just chosen it in Save As:
// the file as it is at that moment (its stamp and the digest of its bytes),
// which the user agreed to replace; nothing there, or nothing readable, is
// known as nothing, so that a file that turns up there later is asked
// about. A write that fails leaves the tab with this knowledge, and a later
// Save writes without asking unless the file changed since.
file_baseline chosen_to_replace(const std::filesystem::path& path);

// For a tab built from changed text stored in `stored_copy` (a recovery or
// session file of the earlier form): the file's own time says when that
// text was stored. When that time cannot be read, the tab can vouch for
// nothing.
file_baseline changes_stored_in(const std::filesystem::path& stored_copy);

enum class file_check {
  unchanged,  // as the tab saw it (or not a file a save could replace: the write reports that)
  missing,    // nothing there any more: a save writes it again
  changed,    // the file changed on disk since
};

// Compares the file at `path` with what the tab knows of it. `initial_text`
// is the tab's initial text, UTF-8 with line feeds; a file that differs from
// what the tab knows only in its line ends (CR LF, lone CR) holds the same
// text. A file that cannot be read, and anything the tab cannot vouch for,
// counts as changed. `granularity_ns` 0 takes it from the file's time.
// When the bytes had to be compared, were found the same and the clock now
// vouches for the file's stamp, `*refreshed` (when given) receives the
// knowledge with that stamp, so the next look needs no bytes.
file_check check_file(const std::filesystem::path& path, const file_baseline& known, std::string_view initial_text,
                      file_baseline* refreshed = nullptr, std::int64_t granularity_ns = 0);

// Brings what a tab knows up to date before it goes into a stored copy:
// works out the digest of the initial text once, vouches again for a stamp
// the clock could not vouch for when it was taken once the bytes are found
// the same, and turns the earlier form's time rule into a digest of what the
// file holds while that rule still holds (into nothing known once it fails).
// Reads the file only for those last two, once each.
void bring_up_to_date(file_baseline& known, const std::filesystem::path& path, std::string_view initial_text,
                      std::int64_t granularity_ns = 0);

// The "file" value of a stored tab: null when the tab knows nothing of its
// file's content and did not choose it; else "device", "inode", "size",
// "modified_ns", "changed_ns", "stamp_taken_ns" (null each when the tab
// holds no stamp), "sha256" (null when nothing is known) and "chosen".
// Takes the digest as it stands: bring_up_to_date works it out.
nlohmann::ordered_json file_value(const file_baseline& known);

// The knowledge a "file" value gives back: nothing known for null or for
// anything the program does not write; a stamp only when all its parts are
// whole numbers of their range. A value of the earlier form, without
// "changed_ns", gives its digest and no stamp: its stamp cannot show a
// rewrite whose time was set back, so the bytes decide.
file_baseline file_baseline_of(const nlohmann::ordered_json& value);

// The knowledge of a tab rebuilt from the stored record `record`: its
// "file" value when the record has one; `earlier_form` (today's rule for a
// record without it) when not.
file_baseline restored_baseline(const nlohmann::ordered_json& record, file_baseline earlier_form);

}  // namespace velmora::io
