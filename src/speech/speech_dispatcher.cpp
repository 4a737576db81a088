// Speech Dispatcher: connects at start-up; without its client library or a
// server it stays in the list as an inactive back-end. A connection lost
// later is tried again, so speech comes back when the server does.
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

// Without the library it prints a hint and returns with no client. An open failure prints the
// error on one line. The constructor never sets lost_, so is_active does not retry either case.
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

// Resets the client in the body, so it goes before library_ and the other members are destroyed.
SpeechDispatcher::~SpeechDispatcher() { _client.reset(); }

// Retries only after lose_connection, and at most once per reconnect_interval. A success clears
// lost_ and reports active.
bool SpeechDispatcher::is_active() {
  if (_client) return true;
  if (!lost_ || !library_) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_try_) return false;
  try {
    _client = library_->open("", reconnect_wait);
    lost_ = false;
    return true;
  } catch (const std::exception& e) {
    debug_log("speechd", std::string("reconnecting: ") + e.what());
    next_try_ = std::chrono::steady_clock::now() + reconnect_interval;
    return false;
  }
}

// Any failure of silence or say drops the connection so that is_active can reconnect later. The
// error is rethrown for speak's failure handler.
bool SpeechDispatcher::speak(std::u32string_view text, bool interrupt) {
  if (!_client) throw std::runtime_error("the Speech Dispatcher connection is closed");
  try {
    if (interrupt) silence();
    // The callback captures this and tracks _is_speaking from begin, cancel and end notifications.
    _client->say(text::to_utf8(text), [this](platform::speechd_event e) { _callback(e); },
                 {platform::speechd_event::begin, platform::speechd_event::cancel,
                  platform::speechd_event::end});
  } catch (const std::exception&) {
    lose_connection();
    throw;
  }
  return false;
}

void SpeechDispatcher::silence() {
  if (!_client) throw std::runtime_error("the Speech Dispatcher connection is closed");
  _client->cancel();
}

// Clearing lost_ keeps is_active from reopening a connection closed on purpose. Moving the client
// out leaves _client empty even if close throws.
void SpeechDispatcher::close() {
  lost_ = false;
  if (!_client) return;
  auto client = std::move(_client);
  client->close();
}

// Takes the client out and sets the retry time before closing, so the state is already "lost"
// whatever close does. Its errors are swallowed.
void SpeechDispatcher::lose_connection() {
  auto client = std::move(_client);
  _is_speaking = false;
  lost_ = true;
  next_try_ = std::chrono::steady_clock::now() + reconnect_interval;
  if (!client) return;
  try {
    client->close();
  } catch (const std::exception&) {
    // a server that does not answer: the connection is given up all the same
  }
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
