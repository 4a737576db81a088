// The desktop speech services of Linux: the Speech Dispatcher client library
// and the eSpeak NG library, both opened at run time, so that a missing
// library leaves its back-end inactive instead of stopping the program.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "speech/platform/platform.hpp"

namespace velmora::speech::platform {

struct posix_speech_options {
  std::string speechd_library = "libspeechd.so.2";
  // How long connecting to Speech Dispatcher may take. A server that accepts
  // the connection and never answers would otherwise hold start-up forever.
  std::chrono::milliseconds speechd_connect_timeout{5000};
  // How long any other call may wait for the server's answer (speaking,
  // cancelling, closing). A server that stops answering would otherwise
  // freeze the window inside the call.
  std::chrono::milliseconds speechd_call_timeout{2000};
  std::string espeak_library = "libespeak-ng.so.1";
  // The folder holding "espeak-ng-data"; empty: the library's own search.
  std::string espeak_data_path;
  // Synthesise into memory instead of playing: `espeak_samples` receives the
  // 16-bit samples, and `synth` returns once the text is synthesised.
  bool espeak_to_memory = false;
  std::function<void(const short* samples, int count)> espeak_samples;
};

class posix_speech : public speech_services {
 public:
  explicit posix_speech(posix_speech_options options = {}) : options_(std::move(options)) {}
  std::unique_ptr<speechd_client> load_speech_dispatcher() override;
  std::unique_ptr<espeak_engine> load_espeak() override;
  std::unique_ptr<scripted_app> scripting_app(const std::string& name) override;

 private:
  posix_speech_options options_;
};

}  // namespace velmora::speech::platform
