// Dolphin's screen readers through their client library.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

using platform::arg_type;

const output_info& Dolphin::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "Dolphin";
    i.name = "Dolphin";
    i.lib32 = "dolapi.dll";
    // Declares the parameter types the library calls are made with: for DolAccess_Command a wide
    // string, its size in bytes and a 32-bit integer.
    i.argtypes = {{"DolAccess_Command", {arg_type::wide_string, arg_type::int32, arg_type::int32}},
                  {"DolAccess_Action", {arg_type::int32}}};
    return i;
  }();
  return info;
}

Dolphin::Dolphin(const platform::services& p) : Output(attributes(), p) {}

bool Dolphin::is_active() {
  // Any failure of the call, such as an unloadable library, counts as inactive, and only the
  // system values 1, 4 and 8 count as active.
  try {
    const auto system = client_library().call("DolAccess_GetSystem");
    return system == 1 || system == 4 || system == 8;
  } catch (...) {
    return false;
  }
}

bool Dolphin::speak(std::u32string_view text, bool interrupt) {
  // Silencing comes before the active check, so an interrupting call reaches DolAccess_Action even
  // when inactive, and a failure there goes to the caller.
  if (interrupt) silence();
  if (!is_active()) return false;
  auto wide = to_utf16(text);
  // The size in bytes of the wide string with its terminating null.
  const auto bytes = static_cast<std::int32_t>(2 * wide.size() + 2);
  // For "hi" the two UTF-16 units give 2*2+2 = 6 bytes; the size is taken before the string is
  // moved into the arguments.
  client_library().call("DolAccess_Command", {std::move(wide), bytes, std::int32_t{1}});
  return false;
}

void Dolphin::silence() { client_library().call("DolAccess_Action", {std::int32_t{141}}); }

}  // namespace velmora::speech
