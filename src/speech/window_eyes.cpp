// Window-Eyes through its automation object; running when its external
// control window exists.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

const output_info& WindowEyes::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "WindowEyes";
    i.name = "Window-Eyes";
    return i;
  }();
  return info;
}

// The automation object is loaded here once. speak and silence call through object with no check
// of their own.
WindowEyes::WindowEyes(const platform::services& p) : Output(attributes(), p), windows_(p.windows) {
  object = decline_on_com_failure([&] { return _load_com({"gwspeak.speak"}, p); });
}

bool WindowEyes::speak(std::u32string_view text, bool interrupt) {
  // An interrupting announcement first silences what is being said, then the new text follows.
  if (interrupt) silence();
  object->call("SpeakString", {to_utf16(text)});
  return false;
}

void WindowEyes::silence() { object->call("Silence"); }

bool WindowEyes::is_active() {
  try {
    // A null window service counts as not running, and so does a throwing lookup. A non-zero
    // handle means the window was found.
    if (!windows_) return false;
    return windows_->find(u"GWMExternalControl", u"External Control") != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace velmora::speech
