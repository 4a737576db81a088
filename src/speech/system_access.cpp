// System Access through its client library; it has no way to cut speech off.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

using platform::arg_type;

// Built once, on the first call, and shared by every instance; both exported functions are
// declared to take one wide string, which is the form to_utf16 produces.
const output_info& SystemAccess::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "SystemAccess";
    i.name = "System Access";
    i.lib32 = "saapi32.dll";
    i.argtypes = {{"SA_BrlShowTextW", {arg_type::wide_string}},
                  {"SA_SayW", {arg_type::wide_string}}};
    i.priority = 99;
    return i;
  }();
  return info;
}

SystemAccess::SystemAccess(const platform::services& p) : Output(attributes(), p) {}

// Any exception from the call counts as not running. Otherwise a non-zero result from SA_IsRunning
// means running.
bool SystemAccess::is_active() {
  try {
    return client_library().call("SA_IsRunning") != 0;
  } catch (...) {
    return false;
  }
}

// The text is said only while is_active holds. The interrupt flag is ignored, and false is
// returned either way.
bool SystemAccess::speak(std::u32string_view text, bool) {
  if (is_active()) client_library().call("SA_SayW", {to_utf16(text)});
  return false;
}

// Unlike speak, this sends to the display without checking is_active first.
bool SystemAccess::braille(std::u32string_view text) {
  client_library().call("SA_BrlShowTextW", {to_utf16(text)});
  return false;
}

}  // namespace velmora::speech
