// The threads of this process, for tests that check a worker has been
// joined: a joined thread may still be listed for a moment after the join
// returns (the kernel wakes the joiner before it removes the thread), so
// a test waits for the count to come down instead of reading it once.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace velmora::testing {

inline std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Whether the count comes down to at most `n` within `limit`.
inline bool threads_come_down_to(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (thread_count() > n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace velmora::testing
