// eSpeak NG: the Linux fallback when Speech Dispatcher is not there.
#include <iostream>

#include "speech/backends.hpp"
#include "text/utf8.hpp"

namespace velmora::speech {

const output_info& ESpeak::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "ESpeak";
    i.name = "Linux ESpeak";
    // get_output_classes sorts by ascending priority, so this back-end comes after every
    // registered one with a lower priority.
    i.priority = 101;
    return i;
  }();
  return info;
}

// A load failure is only printed, so the object is still built with _ec null: Auto keeps it, since
// no OutputError is thrown, but is_active reports false.
ESpeak::ESpeak(const platform::services& p) : Output(attributes(), skip_base) {
  try {
    _ec = p.speech->load_espeak();
  } catch (const std::exception& e) {
    std::cout << "Cannot find eSpeak NG (" << one_line(e.what())
              << "). Please install the libespeak-ng1 and espeak-ng-data packages." << std::endl;
  }
}

bool ESpeak::speak(std::u32string_view text, bool interrupt) {
  if (interrupt) silence();
  // With interrupt set, silence throws this same kind of error first.
  if (!_ec) throw std::runtime_error("eSpeak NG is not loaded");
  _ec->synth(text::to_utf8(text));
  return false;
}

void ESpeak::silence() {
  if (!_ec) throw std::runtime_error("eSpeak NG is not loaded");
  _ec->cancel();
}

}  // namespace velmora::speech
