// The platform layer on Linux (and other POSIX systems): real library
// loading, environment, files and executable location; COM, window lookup,
// special folders and code page 932 are Windows services and report that
// they are unavailable here.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "speech/platform/native_call.hpp"
#include "speech/platform/platform.hpp"
#include "speech/platform/posix_speech.hpp"
#include "speech/platform/std_file_system.hpp"

// Declared here so posix_spawnp can hand the opener this process's environment.
extern char** environ;

namespace velmora::speech::platform {
namespace {

class posix_system : public system_info {
 public:
  std::string os_name() const override {
    utsname u{};
    // A failing uname gives the empty name, which no table row matches.
    if (uname(&u) != 0) return {};
    return u.sysname;
  }
  // The width is that of this build's pointers, so a 32-bit build reports 32-bit.
  bool is_32bit() const override { return sizeof(void*) == 4; }
};

class dl_library : public detail::symbol_library {
 public:
  dl_library(void* handle, convention conv) : symbol_library(conv), handle_(handle) {}

 protected:
  // The view is copied to get a null-terminated name. A null result means not exported, which
  // makes has false.
  void* symbol(std::string_view function) const override {
    return dlsym(handle_, std::string(function).c_str());
  }

 private:
  // The handle is never passed to dlclose, matching the loader that keeps every library loaded.
  void* handle_;
};

class dl_loader : public detail::caching_loader {
 protected:
  std::shared_ptr<library> open(const std::filesystem::path& path, convention conv) override {
    // RTLD_NOW resolves every symbol at load, so unresolved dependencies fail here and not at a
    // call. RTLD_LOCAL keeps the library's symbols from resolving later loads.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      throw os_error(why ? why : "cannot load " + path.string());
    }
    return std::make_shared<dl_library>(handle, conv);
  }
};

class no_com : public com_client {
 public:
  std::shared_ptr<com_object> create(std::string_view) override { throw fail(); }
  // This is the only member that answers instead of throwing: it reports a writable cache.
  bool cache_read_only() const override { return false; }
  void set_cache_read_only(bool) override { throw fail(); }
  std::filesystem::path generation_folder() override { throw fail(); }
  void discard_loaded_wrappers() override { throw fail(); }

 private:
  static unavailable fail() {
    return unavailable("COM automation is not available on this system");
  }
};

class no_windows : public window_finder {
 public:
  std::uintptr_t find(std::u16string_view, std::u16string_view) override {
    throw unavailable("window lookup is not available on this system");
  }
};

class posix_environment : public environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // getenv's pointer is copied at once into a string, as later environment changes may
    // invalidate it.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
};

class posix_process : public process_info {
 public:
  std::filesystem::path executable() const override {
    // This relies on the Linux /proc file system. Where that is absent, read_symlink throws
    // filesystem_error.
    return std::filesystem::read_symlink("/proc/self/exe");
  }
  // The desktop's opener, started from an intermediate child that exits at
  // once, so the opener is never left behind as a zombie and never waited for.
  void open_with_default_program(const std::filesystem::path& path) override {
    std::string prog = "xdg-open";
    std::string target = path.string();
    char* argv[] = {prog.data(), target.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
      pid_t opener;
      const int rc = posix_spawnp(&opener, argv[0], nullptr, nullptr, argv, environ);
      // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent. A
      // spawn error code below 100 is encoded as 100 plus the code, so ENOENT (2) exits 102 and
      // the parent recovers 2. Larger codes are folded modulo 100 and come back altered.
      _exit(rc == 0 ? 0 : 100 + (rc & 0x7f) % 100);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the status is always that of the
    // intermediate child.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      // A signal-ended child or an exit code from 1 to 99 carries no code, and is reported as
      // ECHILD.
      const int err =
          WIFEXITED(status) && WEXITSTATUS(status) >= 100 ? WEXITSTATUS(status) - 100 : 0;
      throw std::system_error(err ? err : ECHILD, std::generic_category(), "cannot start xdg-open");
    }
  }
};

class no_special_folders : public special_folders {
 public:
  std::int32_t folder_path(int, char16_t*) override {
    throw unavailable("Windows special folders are not available on this system");
  }
};

class no_cp932 : public cp932_encoder {
 public:
  std::string encode(std::u16string_view) override {
    throw unavailable("code page 932 is not available on this system");
  }
};

}  // namespace

const services& native() {
  // The services are built on the first call, in a thread-safe static, and every later call
  // returns the same ones.
  static const services s{
      std::make_shared<posix_system>(),
      std::make_shared<dl_loader>(),
      std::make_shared<no_com>(),
      std::make_shared<no_windows>(),
      std::make_shared<posix_environment>(),
      make_std_file_system(),
      std::make_shared<posix_process>(),
      std::make_shared<no_special_folders>(),
      std::make_shared<no_cp932>(),
      std::make_shared<posix_speech>(),
  };
  return s;
}

}  // namespace velmora::speech::platform
