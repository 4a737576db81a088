// PC-Talker through its client library, which takes code page 932 text.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

using platform::arg_type;

const output_info& PCTalker::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "PCTalker";
    i.name = "PC Talker";
    i.lib32 = "pctkusr.dll";
    i.lib64 = "pctkusr64.dll";
    // The three types must match the three arguments given in speak, in order.
    i.argtypes = {{"PCTKPRead", {arg_type::narrow_string, arg_type::int32, arg_type::int32}}};
    i.cdll = true;
    return i;
  }();
  return info;
}

// The encoder is shared with the services. The POSIX one throws unavailable on every encode, so
// speak fails there.
PCTalker::PCTalker(const platform::services& p) : Output(attributes(), p), cp932_(p.cp932) {}

// A nonzero status means active. Unlike NVDA, a missing library or export throws to the caller
// here.
bool PCTalker::is_active() { return client_library().call("PCTKStatus") != 0; }

bool PCTalker::speak(std::u32string_view text, bool interrupt) {
  if (interrupt) silence();
  // The text passes from UTF-32 to UTF-16 to code page 932, where characters the code page lacks
  // become '?'. The two integers fill the prototype's int32 slots.
  client_library().call("PCTKPRead",
                        {cp932_->encode(to_utf16(text)), std::int32_t{0}, std::int32_t{1}});
  return false;
}

void PCTalker::silence() { client_library().call("PCTKVReset"); }

}  // namespace velmora::speech
