// Speech Dispatcher: connects at start-up; without its client library or a
// server it stays in the list as an inactive back-end.
#include <iostream>

#include "speech/backends.hpp"
#include "text/utf8.hpp"

namespace velmora::speech {

const output_info& SpeechDispatcher::attributes() {
  static const output_info info = [] {
    output_info i;
    i.class_name = "SpeechDispatcher";
    i.name = "Linux Speech Dispatcher";
    return i;
  }();
  return info;
}

SpeechDispatcher::SpeechDispatcher(const platform::services& p) : Output(attributes(), skip_base) {
  try {
    library_ = p.speech->load_speech_dispatcher();
  } catch (const std::exception&) {
    std::cout << "Cannot find Speech Dispatcher. Please install the libspeechd2 package "
                 "(the Speech Dispatcher client library) and speech-dispatcher."
              << std::endl;
    return;
  }
  try {
    _client = library_->open("");
  } catch (const std::exception& e) {
    std::cout << one_line(e.what()) << std::endl;
  }
}

SpeechDispatcher::~SpeechDispatcher() { _client.reset(); }

bool SpeechDispatcher::speak(std::u32string_view text, bool interrupt) {
  if (interrupt) silence();
  if (!_client) throw std::runtime_error("the Speech Dispatcher connection is closed");
  _client->say(text::to_utf8(text), [this](platform::speechd_event e) { _callback(e); },
               {platform::speechd_event::begin, platform::speechd_event::cancel,
                platform::speechd_event::end});
  return false;
}

void SpeechDispatcher::silence() {
  if (!_client) throw std::runtime_error("the Speech Dispatcher connection is closed");
  _client->cancel();
}

void SpeechDispatcher::close() {
  if (!_client) return;
  _client->close();
  _client.reset();
}

void SpeechDispatcher::_callback(platform::speechd_event event) {
  using platform::speechd_event;
  if (event == speechd_event::begin)
    _is_speaking = true;
  else if (event == speechd_event::end)
    _is_speaking = false;
  else if (event == speechd_event::cancel)
    _is_speaking = false;
}

}  // namespace velmora::speech
