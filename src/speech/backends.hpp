// The speech back-ends: screen readers reached through COM automation
// (JAWS, Window-Eyes), the Windows speech engine (SAPI 5), screen readers
// reached through their client libraries (NVDA, System Access, Dolphin,
// PC-Talker), and the speech services of Linux and macOS.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "speech/com.hpp"
#include "speech/output.hpp"

namespace velmora::speech {

// Where back-ends write their debug messages: the logger's name and the
// message. Nothing is written unless a sink is set.
using debug_sink = std::function<void(std::string_view logger, std::string_view message)>;
void set_debug_sink(debug_sink sink);
void debug_log(std::string_view logger, std::string_view message);

// A failure's text fit for a one-line notice on standard output.
std::string one_line(std::string text);

// Runs `f`; a COM error or an argument-type error becomes OutputError, so the
// back-end declines. Other failures pass through.
template <class F>
auto decline_on_com_failure(F&& f) {
  try {
    return f();
  } catch (const platform::com_error&) {
    throw OutputError();
  } catch (const platform::argument_type_error&) {
    throw OutputError();
  }
}

class Jaws : public Output {
 public:
  static const output_info& attributes();
  explicit Jaws(const platform::services& p = platform::native());
  bool braille(std::u32string_view text) override;
  bool speak(std::u32string_view text, bool interrupt = false) override;
  bool is_active() override;
  com_ptr object;

 private:
  std::shared_ptr<platform::window_finder> windows_;
};

class WindowEyes : public Output {
 public:
  static const output_info& attributes();
  explicit WindowEyes(const platform::services& p = platform::native());
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();
  bool is_active() override;
  com_ptr object;

 private:
  std::shared_ptr<platform::window_finder> windows_;
};

class SAPI5 : public Output {
 public:
  static constexpr bool has_volume = true, has_rate = true, has_pitch = true;
  static constexpr int min_pitch = -10, max_pitch = 10, min_rate = -10, max_rate = 10;
  static constexpr int min_volume = 0, max_volume = 100;
  static constexpr int SVSFDefault = 0, SVSFlagsAsync = 1, SVSFPurgeBeforeSpeak = 2,
                       SVSFIsFilename = 4, SVSFIsXML = 8, SVSFIsNotXML = 16, SVSFPersistXML = 32;
  static const output_info& attributes();
  explicit SAPI5(const platform::services& p = platform::native());

  std::vector<std::pair<std::u16string, com_ptr>> _available_voices();
  std::vector<std::u16string> list_voices() const;
  std::u16string get_voice();
  void set_voice(const std::u16string& description);
  double get_pitch() const { return _pitch; }
  void set_pitch(double value);
  std::int32_t get_rate();
  void set_rate(std::int32_t value);
  std::int32_t get_volume();
  void set_volume(std::int32_t value);
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();
  bool is_active() override { return object != nullptr; }

  com_ptr object;
  // Keyed by description, in the engine's order.
  std::vector<std::pair<std::u16string, com_ptr>> _voices;
  double _pitch = 0;
};

class NVDA : public Output {
 public:
  static const output_info& attributes();
  explicit NVDA(const platform::services& p = platform::native());
  bool is_active() override;
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();
  bool braille(std::u32string_view text) override;
};

class SystemAccess : public Output {
 public:
  static const output_info& attributes();
  explicit SystemAccess(const platform::services& p = platform::native());
  bool is_active() override;
  bool speak(std::u32string_view text, bool interrupt = false) override;
  bool braille(std::u32string_view text) override;
};

class Dolphin : public Output {
 public:
  static const output_info& attributes();
  explicit Dolphin(const platform::services& p = platform::native());
  bool is_active() override;
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();
};

class PCTalker : public Output {
 public:
  static const output_info& attributes();
  explicit PCTalker(const platform::services& p = platform::native());
  bool is_active() override;
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();

 private:
  std::shared_ptr<platform::cp932_encoder> cp932_;
};

// A call that fails (a server that died, or one that stopped answering within
// the connection's deadline) drops the connection: the back-end is inactive
// and `Auto` turns to the next one. While the connection is lost, `is_active`
// tries now and then to connect again, never holding its caller longer than
// `reconnect_wait`. A back-end that could not connect at start-up, or that
// was closed, stays inactive.
class SpeechDispatcher : public Output {
 public:
  static const output_info& attributes();
  explicit SpeechDispatcher(const platform::services& p = platform::native());
  ~SpeechDispatcher() override;
  bool is_active() override;
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();
  bool is_speaking() const { return _is_speaking; }
  // Afterwards the back-end is inactive; nothing reopens the connection.
  void close();
  void _callback(platform::speechd_event event);

  std::unique_ptr<platform::speechd_connection> _client;
  // How often a lost connection is tried again, and how long one try may
  // hold the caller (a try still under way is taken up by the next one).
  std::chrono::milliseconds reconnect_interval{2000};
  std::chrono::milliseconds reconnect_wait{100};

 private:
  void lose_connection();

  // Written by the library's event thread, read on the GUI thread.
  std::atomic<bool> _is_speaking{false};
  std::unique_ptr<platform::speechd_client> library_;
  bool lost_ = false;
  std::chrono::steady_clock::time_point next_try_{};
};

class ESpeak : public Output {
 public:
  static const output_info& attributes();
  explicit ESpeak(const platform::services& p = platform::native());
  bool is_active() override { return _ec != nullptr; }
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();

  std::unique_ptr<platform::espeak_engine> _ec;
};

class VoiceOver : public Output {
 public:
  static const output_info& attributes();
  explicit VoiceOver(const platform::services& p = platform::native());
  bool is_active() override { return app->is_running(); }
  bool speak(std::u32string_view text, bool interrupt = false) override;
  void silence();

  std::unique_ptr<platform::scripted_app> app;
};

}  // namespace velmora::speech
