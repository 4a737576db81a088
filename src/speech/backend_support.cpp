// What the back-ends share: the debug log (silent unless a sink is set) and
// the one-line notices.
#include <mutex>

#include "speech/backends.hpp"

namespace velmora::speech {
namespace {
std::mutex sink_mutex;
debug_sink& sink() {
  static debug_sink s;
  return s;
}
}  // namespace

void set_debug_sink(debug_sink s) {
  std::lock_guard lock(sink_mutex);
  sink() = std::move(s);
}

void debug_log(std::string_view logger, std::string_view message) {
  std::lock_guard lock(sink_mutex);
  if (sink()) sink()(logger, message);
}

std::string one_line(std::string text) {
  for (auto& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

}  // namespace velmora::speech
