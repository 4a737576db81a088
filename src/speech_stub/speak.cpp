// Stand-in speech: every utterance is recorded, nothing reaches a back-end.
#include "speech/speak.hpp"
#include "speech/speech_test.hpp"

#include "text/utf8.hpp"

namespace velmora {
namespace {
// A function-local static, built on first call and shared by every speak overload.
std::vector<speech_test::utterance>& log() {
  static std::vector<speech_test::utterance> l;
  return l;
}
}  // namespace

// Every overload ends here. The text is copied into the log, so the caller's buffer may go away
// afterwards.
void speak(std::u32string_view text, bool interupt) { log().push_back({std::u32string(text), interupt}); }
void speak(std::string_view utf8, bool interupt) { speak(text::from_utf8_lossy(utf8), interupt); }
void speak(const char* utf8, bool interupt) { speak(std::string_view(utf8), interupt); }
void speak(const std::string& utf8, bool interupt) { speak(std::string_view(utf8), interupt); }
void speak(const std::u32string& text, bool interupt) { speak(std::u32string_view(text), interupt); }

namespace speech_test {
// Recording is always on in this build, so the flag has no effect.
void record(bool) {}
// Swapping with an empty vector hands over the whole log and leaves it empty, so a second take()
// with no speak in between returns nothing.
std::vector<utterance> take() {
  std::vector<utterance> out;
  out.swap(log());
  return out;
}
}  // namespace speech_test
}  // namespace velmora
