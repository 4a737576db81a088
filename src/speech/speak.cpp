// speak, the program-wide speaker and the recording seam.
#include "speech/speak.hpp"

#include <iostream>
#include <mutex>
#include <stdexcept>

#include "speech/auto.hpp"
#include "speech/speech_test.hpp"
#include "text/utf8.hpp"

namespace velmora {
namespace {

// Guards the speaker, the recording flag, the failure handler and the recorded list. The command
// scope counters are thread-local and need no lock.
std::mutex state_mutex;
std::unique_ptr<speech::Output> the_speaker;
bool recording = false;
speech_failure_handler failure_handler;
std::vector<speech_test::utterance> recorded;

// The command_speech scopes open on this thread, and whether the outermost
// has spoken yet.
thread_local int command_depth = 0;
thread_local bool command_spoke = false;

}  // namespace

// Only the outermost scope sets the flag. With continues true, even its first announcement is
// spoken without interrupting.
command_speech::command_speech(bool continues) {
  if (command_depth++ == 0) command_spoke = continues;
}

command_speech::~command_speech() {
  if (--command_depth == 0) command_spoke = false;
}

// Checks before building Auto so that a second call throws without constructing an output. The
// overload checks again under the lock.
speech::Output& create_speaker() {
  {
    std::lock_guard lock(state_mutex);
    if (the_speaker) throw std::logic_error("the speaker has already been created");
  }
  return create_speaker(std::make_unique<speech::Auto>());
}

speech::Output& create_speaker(std::unique_ptr<speech::Output> output) {
  std::lock_guard lock(state_mutex);
  if (the_speaker) throw std::logic_error("the speaker has already been created");
  the_speaker = std::move(output);
  return *the_speaker;
}

speech::Output& speaker() {
  std::lock_guard lock(state_mutex);
  if (!the_speaker) throw std::logic_error("speak() was called before create_speaker()");
  return *the_speaker;
}

// Inside a scope, the first call keeps its interupt and marks the scope as spoken, and later calls
// get false. Recording stores the value after this adjustment.
void speak(std::u32string_view text, bool interupt) {
  if (command_depth > 0) {
    if (command_spoke) interupt = false;
    command_spoke = true;
  }
  {
    std::lock_guard lock(state_mutex);
    if (recording) {
      recorded.push_back({std::u32string(text), interupt});
      return;
    }
  }
  // Outside the try: a missing speaker throws logic_error to the caller instead of reaching the
  // handler.
  speech::Output& out = speaker();
  try {
    out.speak(text, interupt);
  } catch (const std::exception& e) {
    // Copied under the lock but called outside it, so a handler may call speak or
    // set_speech_failure_handler without deadlocking on the non-recursive mutex.
    speech_failure_handler handler;
    {
      std::lock_guard lock(state_mutex);
      handler = failure_handler;
    }
    if (handler) {
      handler(e);
      return;
    }
    // Guards the write so that a stream exception cannot escape speak.
    try {
      std::cerr << "velmora: speech failed: " << e.what() << std::endl;
    } catch (...) {
    }
  }
}

void set_speech_failure_handler(speech_failure_handler handler) {
  std::lock_guard lock(state_mutex);
  failure_handler = std::move(handler);
}

void speak(std::string_view utf8, bool interupt) {
  // An invalid UTF-8 input throws here, before recording or speaking.
  const auto text = text::from_utf8(utf8);
  speak(std::u32string_view(text), interupt);
}

void speak(const char* utf8, bool interupt) { speak(std::string_view(utf8), interupt); }

void speak(const std::string& utf8, bool interupt) { speak(std::string_view(utf8), interupt); }

void speak(const std::u32string& text, bool interupt) {
  speak(std::u32string_view(text), interupt);
}

void speak(const char32_t* text, bool interupt) { speak(std::u32string_view(text), interupt); }

namespace speech_test {

void record(bool on) {
  std::lock_guard lock(state_mutex);
  recording = on;
}

std::vector<utterance> take() {
  std::lock_guard lock(state_mutex);
  // Hands back everything recorded and leaves the list empty for the next take.
  return std::exchange(recorded, {});
}

}  // namespace speech_test
}  // namespace velmora
