// Reading a Markdown document from disk and creating a missing one: the file
// side of opening a document. Plain functions, no window.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::io {

struct file_stamp;

// Why a document could not be read or created; the text names the file and is
// shown to the user as it stands.
class document_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The absolute form of `path` against the process's current folder, with "."
// and ".." segments and doubled separators resolved by the text alone (links
// are not followed) and the letter case kept.
std::filesystem::path absolute_document_path(const std::filesystem::path& path);

// Creates an empty file at `path`, and its missing folders, when nothing is
// there. The creation is exclusive: a file that appears meanwhile is kept as
// it is, never replaced. Returns whether this call made the file. Throws
// document_error when a folder or the file cannot be made.
bool create_missing_document(const std::filesystem::path& path);

// The whole file's bytes. A folder, a device, a pipe or anything else that is
// not a regular file is refused without reading from it. Throws
// document_error. `seen`, when given, receives the stamp of the file read.
std::string read_regular_file(const std::filesystem::path& path, file_stamp* seen = nullptr);

// The whole file as text. The bytes must be strict UTF-8 (a byte-order mark
// stays as U+FEFF); CR LF and lone CR become LF. A folder, a device, a pipe or
// anything else that is not a regular file is refused without reading from
// it. Throws document_error. `seen`, when given, receives the stamp of the
// file read.
std::u32string read_document(const std::filesystem::path& path, file_stamp* seen = nullptr);

}  // namespace velmora::io
