// What the Linux and Windows loaders share: calling a raw function pointer
// with up to three arguments (each a pointer or a 32-bit integer) in the C or
// the Windows standard calling convention, a library whose functions are
// found by name, and a loader that loads each path once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "speech/platform/platform.hpp"

#if defined(_WIN32) || defined(__i386__)
#define VELMORA_STDCALL __attribute__((stdcall))
#else
#define VELMORA_STDCALL  // one convention only on this architecture
#endif

namespace velmora::speech::platform::detail {

template <class... A>
std::int32_t invoke_raw(void* f, convention conv, A... a) {
  if (conv == convention::stdcall)
    return reinterpret_cast<std::int32_t(VELMORA_STDCALL*)(A...)>(f)(a...);
  return reinterpret_cast<std::int32_t (*)(A...)>(f)(a...);
}

inline const void* pointer_of(const arg& a) {
  if (auto* w = std::get_if<std::u16string>(&a)) return w->c_str();
  return std::get<std::string>(a).c_str();
}

template <class... Done>
std::int32_t dispatch(void* f, convention conv, const std::vector<arg>& args, std::size_t i,
                      Done... done) {
  if (i == args.size()) return invoke_raw(f, conv, done...);
  if constexpr (sizeof...(Done) < 3) {
    if (auto* n = std::get_if<std::int32_t>(&args[i]))
      return dispatch(f, conv, args, i + 1, done..., *n);
    return dispatch(f, conv, args, i + 1, done..., pointer_of(args[i]));
  } else {
    throw argument_type_error("at most three arguments can be passed");
  }
}

inline std::int32_t call_native(void* f, convention conv, const std::vector<arg>& args) {
  return dispatch(f, conv, args, 0);
}

// A loaded library whose exports `symbol` finds; a missing one is reported,
// never called.
class symbol_library : public library {
 public:
  explicit symbol_library(convention conv) : conv_(conv) {}
  convention calling_convention() const override { return conv_; }
  bool has(std::string_view function) const override { return symbol(function) != nullptr; }

 protected:
  virtual void* symbol(std::string_view function) const = 0;
  std::int32_t invoke(std::string_view function, const std::vector<arg>& args) override {
    void* f = symbol(function);
    if (!f) throw missing_function("function '" + std::string(function) + "' not found");
    return call_native(f, conv_, args);
  }

 private:
  convention conv_;
};

// Loads each path in each convention once; `open` does the loading. The
// libraries are never unloaded.
class caching_loader : public library_loader {
 public:
  std::shared_ptr<library> load(const std::filesystem::path& path, convention conv) override {
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(path.native(), conv);
    if (auto it = loaded_.find(key); it != loaded_.end()) return it->second;
    auto lib = open(path, conv);
    loaded_.emplace(key, lib);
    return lib;
  }

 protected:
  // Throws os_error when the file cannot be loaded.
  virtual std::shared_ptr<library> open(const std::filesystem::path& path, convention conv) = 0;

 private:
  std::mutex mutex_;
  std::map<std::pair<std::filesystem::path::string_type, convention>, std::shared_ptr<library>>
      loaded_;
};

}  // namespace velmora::speech::platform::detail
