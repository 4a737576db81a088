// The speech log output for tests of the whole program.
#include "app/speech_log.hpp"

#include <fstream>

#include <nlohmann/json.hpp>

#include "text/utf8.hpp"

namespace velmora::app {
namespace {

class speech_log : public speech::Output {
 public:
  explicit speech_log(std::filesystem::path file)
      : Output(info(), skip_base), file_(std::move(file)) {}

  static speech::output_info info() {
    speech::output_info i;
    i.class_name = "SpeechLog";
    i.name = "Speech log";
    return i;
  }

  bool speak(std::u32string_view text, bool interrupt) override {
    nlohmann::ordered_json line{{"text", text::to_utf8(text)}, {"interupt", interrupt}};
    // Opened per line and flushed, so a test reading it sees every line.
    std::ofstream out(file_, std::ios::app | std::ios::binary);
    out << line.dump() << '\n';
    return true;
  }
  bool braille(std::u32string_view) override { return false; }
  bool is_active() override { return true; }

 private:
  std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<speech::Output> make_speech_log(const std::filesystem::path& file) {
  return std::make_unique<speech_log>(file);
}

}  // namespace velmora::app
