// Timing helpers shared by the small benchmarks: the best of a few runs, in
// wall time or in this thread's processor time.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>

namespace velmora::bench {

inline double best_seconds(const std::function<void()>& fn, int runs = 3) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// On a busy machine wall time swings too much for a ratio of two sizes.
inline double best_cpu_seconds(const std::function<void()>& fn, int runs = 5) {
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const double t0 = now();
    fn();
    best = std::min(best, now() - t0);
  }
  return best;
}

}  // namespace velmora::bench
