// The check before a save, on POSIX: one stat, and the file's bytes only
// when the stat says something happened to it.
#include "io/file_state.hpp"

#include <cerrno>
#include <string>

#include "io/documents_io.hpp"
#include "text/line_ends.hpp"

namespace velmora::io {

file_stamp stamp_of(const struct stat& st) {
  return {.device = static_cast<std::uint64_t>(st.st_dev),
          .inode = static_cast<std::uint64_t>(st.st_ino),
          .size = static_cast<std::int64_t>(st.st_size),
          .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<file_stamp> current_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

file_baseline changes_stored_in(const std::filesystem::path& stored_copy) {
  if (const auto stamp = current_stamp(stored_copy)) return file_baseline::stored_changes(stamp->modified_ns);
  return {std::nullopt, false, std::nullopt};
}

file_check check_file(const std::filesystem::path& path, const file_baseline& known, std::string_view initial_text) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    // A path that cannot be looked at cannot be written either: the write
    // reports why.
    return errno == ENOENT || errno == ENOTDIR ? file_check::missing : file_check::unchanged;
  // A folder or a device is no work of anyone's that a save could replace;
  // the write refuses it with its own error.
  if (!S_ISREG(st.st_mode)) return file_check::unchanged;
  const file_stamp now = stamp_of(st);
  if (known.stamp && *known.stamp == now) return file_check::unchanged;
  if (known.holds_initial_text) {
    std::string bytes;
    try {
      bytes = read_regular_file(path);
    } catch (const document_error&) {
      return file_check::changed;
    }
    // The tab's text has line feeds; the file may have been opened with
    // CR LF and merely touched since.
    const bool same = bytes == initial_text ||
                      (bytes.find('\r') != std::string::npos && text::lf_only(bytes) == initial_text);
    return same ? file_check::unchanged : file_check::changed;
  }
  if (known.stored_at_ns && now.modified_ns <= *known.stored_at_ns) return file_check::unchanged;
  return file_check::changed;
}

}  // namespace velmora::io
