// atomic_write on POSIX: write permission checked, exclusive temporary
// file, checked writes, fsync, rename.
#include "io/atomic_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

#include "io/file_state.hpp"
#include "io/posix_file.hpp"
#include "text/utf8.hpp"

namespace velmora::io {
namespace {

namespace fs = std::filesystem;

// Every message names `target`, the file the user asked for.
[[noreturn]] void fail(const std::string& what, const fs::path& target, int err) {
  const std::error_code ec(err, std::generic_category());
  throw write_error(what + " " + target.string() + ": " + ec.message(), target, ec);
}

// Follows a chain of symbolic links to the file it ends at (which need not
// exist), so that saving through a link updates the file and keeps the link.
fs::path final_target(const fs::path& path) {
  fs::path target = fs::absolute(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(target, ec);
    if (ec || !fs::is_symlink(st)) return target;
    const fs::path link = fs::read_symlink(target);
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  fail("Cannot follow the links to", path, ELOOP);
}

// The process umask, read without changing it: umask(2) alone would set it,
// and a worker thread creating a file meanwhile would get the wrong mode.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string value;
      status >> value;
      try {
        return static_cast<mode_t>(std::stoul(value, nullptr, 8));
      } catch (const std::exception&) {
        break;
      }
    }
    status.ignore(4096, '\n');
  }
  return 022;
}

// Removes the temporary file unless the write got as far as the rename.
class temp_file {
 public:
  temp_file(const fs::path& folder, const fs::path& target) : target_(target) {
    std::string name = (folder / ".velmora_XXXXXX").string();
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) fail("Cannot make a new file in the folder of", target_, errno);
    path_ = name;
  }
  ~temp_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  void write_all(std::string_view data) {
    if (const int err = io::write_all(fd_, data)) fail("Cannot write", target_, err);
  }
  void set_mode(mode_t mode) {
    if (::fchmod(fd_, mode) != 0) fail("Cannot write", target_, errno);
  }
  // The stamp the file keeps through the rename: its inode, size and time.
  file_stamp stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("Cannot write", target_, errno);
    return stamp_of(st);
  }
  void sync_and_close() {
    if (::fsync(fd_) != 0) fail("Cannot write", target_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("Cannot write", target_, errno);
  }
  void rename_to_target() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("Cannot replace", target_, errno);
    path_.clear();
  }

 private:
  fs::path target_;
  int fd_ = -1;
  fs::path path_;
};

}  // namespace

write_error::write_error(const std::string& what, const fs::path& target, std::error_code ec)
    : fs::filesystem_error(what, target, ec), message_(what) {}

void atomic_write(const fs::path& path, std::string_view utf8, file_stamp* written) {
  const fs::path target = final_target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = fs::current_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) fail("Cannot make the folder of", target, ec.value());

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // The rename needs only the folder's permission; a file the user may not
  // change must not be replaced behind its back.
  if (exists && ::access(target.c_str(), W_OK) != 0) fail("Cannot write", target, errno);
  const mode_t mode = exists ? existing.st_mode & 07777 : 0666 & ~current_umask();

  temp_file temp(folder, target);
  temp.set_mode(mode);
  temp.write_all(utf8);
  if (written) *written = temp.stamp();
  temp.sync_and_close();
  temp.rename_to_target();

  // The rename is durable only once the folder entry is on disk too; the
  // data is already safe, so a folder that cannot be synced is no failure.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void atomic_write(const fs::path& path, std::u32string_view text) {
  if (!text::is_valid(text))
    throw text::utf8_error("Cannot write " + path.string() + ": the text holds a character that UTF-8 cannot encode", 0);
  atomic_write(path, std::string_view(text::to_utf8(text)));
}

}  // namespace velmora::io
