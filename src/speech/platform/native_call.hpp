// Calls a raw function pointer of a loaded library with up to three
// arguments, each a pointer or a 32-bit integer, in the C or the Windows
// standard calling convention. Shared by the Linux and Windows loaders.
#pragma once

#include <cstdint>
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

}  // namespace velmora::speech::platform::detail
