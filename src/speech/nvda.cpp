// NVDA through its controller client library.
#include "speech/backends.hpp"
#include "speech/utf16.hpp"

namespace velmora::speech {

using platform::arg_type;

const output_info& NVDA::attributes() {
  // The description is built once, on first use, and shared by every NVDA object. testIfRunning
  // and cancelSpeech get no prototype, so library::call accepts them only with no arguments.
  static const output_info info = [] {
    output_info i;
    i.class_name = "NVDA";
    i.name = "NVDA";
    i.lib32 = "nvdaControllerClient32.dll";
    i.lib64 = "nvdaControllerClient64.dll";
    i.argtypes = {{"nvdaController_brailleMessage", {arg_type::wide_string}},
                  {"nvdaController_speakText", {arg_type::wide_string}}};
    return i;
  }();
  return info;
}

NVDA::NVDA(const platform::services& p) : Output(attributes(), p) {}

bool NVDA::is_active() {
  try {
    // A result of 0 means NVDA is running. Any exception, such as no client library for this width
    // or a missing export, is taken as not running rather than passed on.
    return client_library().call("nvdaController_testIfRunning") == 0;
  } catch (...) {
    return false;
  }
}

bool NVDA::speak(std::u32string_view text, bool interrupt) {
  if (interrupt) silence();
  // The text goes to UTF-16 to fit the wide_string prototype. The function's integer result is
  // discarded.
  client_library().call("nvdaController_speakText", {to_utf16(text)});
  return false;
}

// Cancelling has no prototype, so it is called with no arguments.
void NVDA::silence() { client_library().call("nvdaController_cancelSpeech"); }

bool NVDA::braille(std::u32string_view text) {
  client_library().call("nvdaController_brailleMessage", {to_utf16(text)});
  return false;
}

}  // namespace velmora::speech
