// JAWS through its automation object; running when its probe answers or its
// window exists.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

const output_info& Jaws::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "Jaws";
    i.name = "jaws";
    return i;
  }();
  return info;
}

Jaws::Jaws(const platform::services& p) : Output(attributes(), p), windows_(p.windows) {
  object = decline_on_com_failure([&] { return _load_com({"FreedomSci.JawsApi", "jfwapi"}, p); });
}

bool Jaws::braille(std::u32string_view text) {
  std::u16string t = to_utf16(text);
  for (auto& c : t)
    if (c == u'"') c = u'\'';
  object->call("RunFunction", {u"BrailleString(\"" + t + u"\")"});
  return false;
}

bool Jaws::speak(std::u32string_view text, bool interrupt) {
  // JAWS is handed the interrupt flag; it has no separate silence.
  object->call("SayString", {u"      " + to_utf16(text), interrupt});
  return false;
}

bool Jaws::is_active() {
  try {
    if (!windows_) return false;
    auto probe = object->call("SayString", {std::u16string(), std::int32_t{0}});
    if (auto* b = std::get_if<bool>(&probe); b && *b) return true;
    if (auto* n = std::get_if<std::int32_t>(&probe); n && *n) return true;
    return windows_->find(u"JFWUI2", u"JAWS") != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace velmora::speech
