// atomic_write on POSIX: write permission checked, exclusive temporary
// file held under a lock, checked writes, fsync, rename; and the removal of
// what writes that never finished left behind.
#include "io/atomic_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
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

constexpr std::string_view TEMP_PREFIX = ".velmora_";
constexpr std::size_t TAG_SIZE = 16;
constexpr std::size_t RANDOM_SIZE = 6;  // as mkostemp makes them
// A file system without locks cannot say whether a writer is at work; no
// write of a text takes this long.
constexpr std::time_t ABANDONED_AFTER_SECONDS = 60 * 60;

// The part of a temporary name that says which file it was written for:
// FNV-1a over the target's file name. Unique enough among the names of one
// folder, and the same in every run.
std::string tag_of(const fs::path& target) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : target.filename().string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char tag[TAG_SIZE + 1];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(hash));
  return tag;
}

// Whether `name` is a temporary name, of the target tagged `tag` (any
// target when `tag` is empty).
bool temporary_name(std::string_view name, std::string_view tag) {
  if (name.size() != TEMP_PREFIX.size() + TAG_SIZE + 1 + RANDOM_SIZE || !name.starts_with(TEMP_PREFIX)) return false;
  const std::string_view its_tag = name.substr(TEMP_PREFIX.size(), TAG_SIZE);
  if (!tag.empty() && its_tag != tag) return false;
  for (const char c : its_tag)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  if (name[TEMP_PREFIX.size() + TAG_SIZE] != '-') return false;
  for (const char c : name.substr(name.size() - RANDOM_SIZE))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// A lock on the whole file through its open file description: two opens
// conflict even within one process, and the lock ends when the description
// is closed, which the end of its process does however it ends. 0 or errno.
int lock_whole(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// The lock is held by someone else; any other failure means this file
// system takes no locks.
bool held_elsewhere(int err) { return err == EAGAIN || err == EACCES; }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the temporary file `name` in the folder `dir` when it is this
// user's plain file and its writer is gone. The lock taken here is kept
// until the name is gone, so a writer that made the file a moment ago and
// has not locked it yet finds it taken and makes another.
bool remove_if_abandoned(int dir, const char* name) {
  struct stat seen {};
  if (::fstatat(dir, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(seen.st_mode) || seen.st_uid != ::geteuid()) return false;
  // A writer's file has the mode of its target, which its user may write
  // but need not read.
  short type = F_RDLCK;
  int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    type = F_WRLCK;
    fd = ::openat(dir, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  if (fd < 0) return false;
  fd_guard file(fd);
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !same_file(held, seen) || !S_ISREG(held.st_mode)) return false;
  const int err = lock_whole(fd, type);
  if (held_elsewhere(err)) return false;  // its writer is at work
  if (err != 0 && std::time(nullptr) - std::max(held.st_mtime, held.st_ctime) < ABANDONED_AFTER_SECONDS) return false;
  // The name still stands for the file judged here.
  struct stat now {};
  if (::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, held)) return false;
  return ::unlinkat(dir, name, 0) == 0;
}

std::size_t remove_abandoned(const fs::path& folder, std::string_view tag) noexcept {
  std::size_t removed = 0;
  try {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get()))
      if (temporary_name(entry->d_name, tag) && remove_if_abandoned(::dirfd(dir.get()), entry->d_name)) ++removed;
  } catch (...) {
    // Out of memory: what was not removed stays for the next time.
  }
  return removed;
}

// Removes the temporary file unless the write got as far as the rename.
class temp_file {
 public:
  temp_file(const fs::path& folder, const fs::path& target) : target_(target) {
    const std::string pattern = (folder / (std::string(TEMP_PREFIX) + tag_of(target) + "-XXXXXX")).string();
    for (int attempt = 1;; ++attempt) {
      std::string name = pattern;
      fd_ = mkostemp(name.data(), O_CLOEXEC);
      if (fd_ < 0) fail("Cannot make a new file in the folder of", target_, errno);
      const int err = lock_whole(fd_, F_WRLCK);
      if (!held_elsewhere(err)) {
        path_ = name;
        return;
      }
      // A removal took it for left behind in the instant before the lock,
      // and removes it.
      ::close(fd_);
      fd_ = -1;
      if (attempt == 100) fail("Cannot make a new file in the folder of", target_, err);
    }
  }
  ~temp_file() {
    // Unlinked while still held, so no removal of leftovers meets it.
    if (!path_.empty()) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  void write_all(std::string_view data) {
    if (const int err = io::write_all(fd_, data)) fail("Cannot write", target_, err);
  }
  // A file system that keeps no modes (FAT, exFAT, many FUSE mounts)
  // refuses any it cannot hold, even for the file just made here: the file
  // then has the mode that file system gives all its files, and is written
  // all the same.
  void set_mode(mode_t mode) {
    if (::fchmod(fd_, mode) == 0) return;
    if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) return;
    fail("Cannot write", target_, errno);
  }
  // The stamp before the rename: the inode, the size, the modification time.
  file_stamp stamp() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("Cannot write", target_, errno);
    return stamp_of(st);
  }
  void sync() {
    if (::fsync(fd_) != 0) fail("Cannot write", target_, errno);
  }
  // Held until it is the target: a file let go before its rename could be
  // taken for one left behind. Gives the stamp the target has now, taken
  // after the rename, which moves the file's change time on; a change time
  // that cannot be read is left unknown, and the stamp then matches nothing.
  file_stamp rename_to_target(const file_stamp& before) {
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail("Cannot replace", target_, errno);
    path_.clear();
    struct stat st {};
    file_stamp after = before;
    after.changed_ns = 0;
    if (::fstat(fd_, &st) == 0) after = stamp_of(st);
    // The data is on disk already (sync): a close that reports a late
    // failure cannot undo a write that has replaced the target.
    ::close(fd_);
    fd_ = -1;
    return after;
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

  // Earlier writes of this file that never finished: their space is freed
  // before this one needs it.
  remove_abandoned(folder, tag_of(target));
  temp_file temp(folder, target);
  temp.set_mode(mode);
  temp.write_all(utf8);
  const file_stamp before = temp.stamp();
  temp.sync();
  const file_stamp after = temp.rename_to_target(before);
  if (written) *written = after;

  // The rename is durable only once the folder entry is on disk too; the
  // data is already safe, so a folder that cannot be synced is no failure.
  sync_folder(folder.c_str());
}

std::size_t remove_abandoned_writes(const fs::path& path) noexcept {
  try {
    const fs::path target = final_target(path);
    const fs::path folder = target.parent_path();
    return remove_abandoned(folder.empty() ? fs::current_path() : folder, tag_of(target));
  } catch (...) {
    return 0;  // a chain of links that ends nowhere: no file of it was written
  }
}

std::size_t remove_abandoned_writes_in(const fs::path& folder) noexcept { return remove_abandoned(folder, {}); }

void atomic_write(const fs::path& path, std::u32string_view text) {
  if (!text::is_valid(text))
    throw text::utf8_error("Cannot write " + path.string() + ": the text holds a character that UTF-8 cannot encode", 0);
  atomic_write(path, std::string_view(text::to_utf8(text)));
}

}  // namespace velmora::io
