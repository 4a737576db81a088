// A dlopen handle that closes itself, and typed symbol lookup that fails the
// load when a function is missing (so none is ever called through null).
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// Under AddressSanitizer the library stays loaded until the process ends: the
// leak report at exit can then name it, and scripts/lsan.supp can suppress
// the memory it keeps for its lifetime by library name.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_KEEP_LIBRARIES_LOADED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_KEEP_LIBRARIES_LOADED 1
#endif
#endif

namespace velmora::speech::platform::detail {

class dl_handle {
 public:
  explicit dl_handle(const std::string& name)
      : handle_(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      const char* why = dlerror();
      throw std::runtime_error(why ? why : "cannot load " + name);
    }
  }
  dl_handle(const dl_handle&) = delete;
  dl_handle& operator=(const dl_handle&) = delete;
  ~dl_handle() {
#if !defined(VELMORA_KEEP_LIBRARIES_LOADED)
    dlclose(handle_);
#endif
  }

  template <class F>
  void resolve(F*& out, const char* name) const {
    out = reinterpret_cast<F*>(dlsym(handle_, name));
    if (!out) throw std::runtime_error(std::string("the library has no function ") + name);
  }

 private:
  void* handle_;
};

}  // namespace velmora::speech::platform::detail
