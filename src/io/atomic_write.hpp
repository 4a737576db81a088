// atomic_write: the one way the program writes a file of its own (documents,
// bookmarks, recovery files, the session). The target holds either its old
// content or the whole new one, never a torn file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>

namespace velmora::io {

struct file_stamp;

// Why a write failed, in words for the user: what() names the file the
// caller asked for (never the temporary one) and the reason, as in
// "Cannot write /home/ann/notes.md: No space left on device". path1() is
// that file, code() the system's error.
class write_error : public std::filesystem::filesystem_error {
 public:
  write_error(const std::string& what, const std::filesystem::path& target, std::error_code ec);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Writes `utf8` (bytes as they stand, no line-end translation) to a new
// temporary file beside the target (see below), flushes it to disk and
// renames it over the target. A target that is a symbolic link is written at
// the file it points to; an existing target's permission bits are kept, a new
// file gets the usual mode for new files. A file system that keeps no modes
// (FAT, exFAT, some FUSE mounts) refuses them: the file gets the mode it
// gives every file, and the write goes on. The target's folder is created
// when missing.
// An existing target that the user may not write (a read-only file, or
// another user's file without write permission) is refused before anything
// is written, even though the folder would allow the rename. Throws
// write_error; no temporary file is left behind then. `written`, when
// given, receives the stamp of the file as this call left it, taken from
// the file itself once renamed, so that a later change by someone else
// cannot pass as this write.
void atomic_write(const std::filesystem::path& path, std::string_view utf8, file_stamp* written = nullptr);

// The same for text, written as UTF-8. Text holding a code unit that is no
// Unicode scalar value throws text::utf8_error before anything is written.
void atomic_write(const std::filesystem::path& path, std::u32string_view text);

// The temporary file of a write is named ".velmora_", sixteen hexadecimal
// digits drawn from the target's file name, "-" and six random letters or
// digits: its name says which file of its folder it was written for, and no
// user names a file so. Its writer holds a lock on it (an open file
// description lock, which ends with the writer however it ends) from the
// moment it is made until it has been renamed over the target. A file of
// that shape, owned by this user, that no one holds, was left by a write
// that never finished: the program was killed or the machine went down
// between its making and its rename. It holds the text of that write, which
// its writer also kept elsewhere (a save keeps the tab's text in the
// recovery file first) or never took for stored, so it is of no use.
//
// A program on another data folder may be writing the same document this
// very moment, also from another machine through a network file system:
// its file is held, and left. Where the file system takes no locks, only a
// file last changed over an hour ago counts as left behind.

// Removes the temporary files that cut-short writes of `path` left in its
// folder (a link is followed as a write follows it), and nothing else: not
// another file's, not one another program is writing, not one of another
// user. A write calls it before it makes its own file. Returns how many it
// removed; never throws, and a file it cannot remove stays.
std::size_t remove_abandoned_writes(const std::filesystem::path& path) noexcept;

// The same for every file of `folder`: for the program's own folders, at a
// start that holds them.
std::size_t remove_abandoned_writes_in(const std::filesystem::path& folder) noexcept;

}  // namespace velmora::io
