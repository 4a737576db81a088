// Document files on POSIX: open without blocking, refuse what is not a
// regular file, read whole, decode strictly.
#include "io/documents_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "io/file_state.hpp"
#include "io/posix_file.hpp"
#include "text/line_ends.hpp"
#include "text/utf8.hpp"

namespace velmora::io {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  throw document_error(what + ": " + path.string());
}

[[noreturn]] void fail_errno(const fs::path& path, int err) {
  fail(std::strerror(err), path);
}

}  // namespace

fs::path absolute_document_path(const fs::path& path) {
  fs::path p = fs::absolute(path).lexically_normal();
  // "/a/b/" normalises to "/a/b/"; the tab's path names the file, not a folder.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool create_missing_document(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) return false;
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    fs::create_directories(folder, ec);
    if (ec) fail("Cannot create the folder (" + ec.message() + ")", folder);
  }
  // O_EXCL: whatever was created at this path since the test above stays.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    fail_errno(path, errno);
  }
  fd_guard guard(fd);
  return true;
}

std::string read_regular_file(const fs::path& path, file_stamp* seen) {
  // O_NONBLOCK so that opening a pipe or a device cannot hang the window
  // before the type test below refuses it.
  fd_guard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) fail_errno(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) fail_errno(path, errno);
  if (S_ISDIR(st.st_mode)) fail_errno(path, EISDIR);
  if (!S_ISREG(st.st_mode)) fail("Not a regular file", path);
  if (seen) *seen = stamp_of(st);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno(path, errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::u32string read_document(const fs::path& path, file_stamp* seen) {
  const std::string bytes = read_regular_file(path, seen);
  try {
    return text::lf_only(text::from_utf8(bytes));
  } catch (const text::utf8_error& e) {
    fail(std::string("The file is not valid UTF-8 (") + e.what() + ")", path);
  }
}

}  // namespace velmora::io
