// Preloaded (LD_PRELOAD) into a process under test, it stands in for what a
// test cannot make on this machine:
// - VELMORA_REFUSE_MODES=FOLDER: fchmod of a file under FOLDER fails with the
//   error VELMORA_REFUSE_MODES_ERROR names (EPERM, the default, ENOSYS,
//   EOPNOTSUPP or EIO), as FAT, exFAT and FUSE mounts refuse a mode they
//   cannot hold; the file keeps the mode it was made with. Elsewhere fchmod
//   is the real one.
// - VELMORA_STOP_AT_RENAME=FOLDER: the process stops itself (SIGSTOP) on
//   entering a rename to a name under FOLDER, before the rename is done, and
//   does it once continued.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether `path` lies under the folder named by the variable `name`.
bool under(const char* name, const std::string& path) {
  const char* folder = std::getenv(name);
  if (!folder || !*folder) return false;
  std::string prefix = folder;
  if (prefix.back() != '/') prefix += '/';
  return path.compare(0, prefix.size(), prefix) == 0;
}

int refusal() {
  const char* name = std::getenv("VELMORA_REFUSE_MODES_ERROR");
  if (!name || std::strcmp(name, "EPERM") == 0) return EPERM;
  if (std::strcmp(name, "ENOSYS") == 0) return ENOSYS;
  if (std::strcmp(name, "EOPNOTSUPP") == 0) return EOPNOTSUPP;
  return EIO;
}

std::string absolute(const char* path) {
  if (path[0] == '/') return path;
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) ? std::string(here) + "/" + path : std::string(path);
}

}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  using real_t = int (*)(int, mode_t);
  static const auto real = reinterpret_cast<real_t>(::dlsym(RTLD_NEXT, "fchmod"));
  char link[64], file[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, file, sizeof file - 1);
  if (n > 0 && under("VELMORA_REFUSE_MODES", std::string(file, static_cast<std::size_t>(n)))) {
    errno = refusal();
    return -1;
  }
  return real(fd, mode);
}

extern "C" int rename(const char* from, const char* to) {
  using real_t = int (*)(const char*, const char*);
  static const auto real = reinterpret_cast<real_t>(::dlsym(RTLD_NEXT, "rename"));
  if (under("VELMORA_STOP_AT_RENAME", absolute(to))) ::raise(SIGSTOP);
  return real(from, to);
}
