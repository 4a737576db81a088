// VoiceOver through the macOS scripting interface; it cannot be interrupted,
// so an empty output stands in for silence.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

const output_info& VoiceOver::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "VoiceOver";
    i.name = "VoiceOver";
    return i;
  }();
  return info;
}

VoiceOver::VoiceOver(const platform::services& p)
    : Output(attributes(), skip_base), app(p.speech->scripting_app("voiceover")) {}

bool VoiceOver::speak(std::u32string_view text, bool) {
  app->output(to_utf16(text));
  return false;
}

void VoiceOver::silence() { app->output(u""); }

}  // namespace velmora::speech
