// Reading and creating the files the window opens.
#include "app/document_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "panel/control_text.hpp"
#include "text/utf8.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

namespace {

// Resolves paths, creates missing files and reads Markdown text. Every failure here is a
// std::filesystem::filesystem_error built by fail from an errno value. read_markdown_file checks
// the file's type before opening it, so a folder or device is refused with EISDIR or EINVAL
// instead of being read. create_missing_file opens with O_EXCL, so it only ever creates and never
// truncates.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
  throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

}  // namespace

fs::path absolute_path(const fs::path& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  // A trailing separator leaves an empty filename, so "/a/b/" becomes "/a/b"; the root "/" stays
  // as it is.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

bool create_missing_file(const fs::path& path) {
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return false;
  fs::path folder = path.parent_path();
  if (!folder.empty()) fs::create_directories(folder);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Something appeared between the status check and the open: it is reported as not created, not
    // as an error.
    if (errno == EEXIST) return false;
    fail("cannot create the file", path, errno);
  }
  if (::close(fd) != 0) fail("cannot create the file", path, errno);
  return true;
}

std::u32string read_markdown_file(const fs::path& path) {
  const fs::file_status st = fs::status(path);
  if (st.type() == fs::file_type::not_found) fail("cannot open the file", path, ENOENT);
  if (fs::is_directory(st)) fail("cannot open the file", path, EISDIR);
  if (!fs::is_regular_file(st)) fail("not a regular file", path, EINVAL);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open the file", path, errno ? errno : EIO);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read the file", path, EIO);
  return panel::lf_only(text::from_utf8(bytes));
}

}  // namespace velmora::app
