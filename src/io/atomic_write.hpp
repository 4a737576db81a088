// atomic_write: the one way the program writes a file of its own (documents,
// bookmarks, recovery files, the session). The target holds either its old
// content or the whole new one, never a torn file.
#pragma once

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
// ".velmora_" file beside the target, flushes it to disk and renames it over
// the target. A target that is a symbolic link is written at the file it
// points to; an existing target's permission bits are kept, a new file gets
// the usual mode for new files. The target's folder is created when missing.
// An existing target that the user may not write (a read-only file, or
// another user's file without write permission) is refused before anything
// is written, even though the folder would allow the rename. Throws
// write_error; no temporary file is left behind then. `written`, when
// given, receives the stamp of the file as this call left it, taken from
// the file itself, so that a later change by someone else cannot pass as
// this write.
void atomic_write(const std::filesystem::path& path, std::string_view utf8, file_stamp* written = nullptr);

// The same for text, written as UTF-8. Text holding a code unit that is no
// Unicode scalar value throws text::utf8_error before anything is written.
void atomic_write(const std::filesystem::path& path, std::u32string_view text);

}  // namespace velmora::io
