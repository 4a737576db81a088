// What the tests of the real Linux speech services share: a private Speech
// Dispatcher daemon in a temporary folder, and waiting for a file to say
// something.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fakes.hpp"

namespace velmora::speech::testing {

// Its own configuration, socket, logs and an ALSA file sink, so it needs no
// sound card; SPEECHD_ADDRESS points at it while it runs. Stopped by its
// process id.
class speechd_daemon {
 public:
  speechd_daemon();
  ~speechd_daemon();
  speechd_daemon(const speechd_daemon&) = delete;
  speechd_daemon& operator=(const speechd_daemon&) = delete;
  bool running() const { return running_; }
  // The daemon's own process (it forks away from the one started).
  pid_t pid() const;
  std::filesystem::path protocol_log() const { return tmp_.path() / "log" / "protocol.log"; }

 private:
  temp_folder tmp_;
  pid_t child_ = -1;
  bool running_ = false;
};

// Whether the process has ended within the time: gone, or a zombie, which
// holds no file or socket any more.
bool process_ends(pid_t pid, std::chrono::seconds timeout = std::chrono::seconds(20));

// The whole file once it holds `needle`, or what it holds at the deadline.
std::string wait_for(const std::filesystem::path& file, const std::string& needle,
                     std::chrono::seconds timeout = std::chrono::seconds(20));

}  // namespace velmora::speech::testing
