// Runs a program as a child process and measures it: wall time from spawn to
// reaping, and the child's own peak resident set size (through GNU time).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace velmora::bench {

struct child_run {
  bool timed_out = false;
  int exit_status = -1;  // the exit code, or -1 after a signal or a time-out
  double seconds = 0;
  std::size_t peak_rss_bytes = 0;
};

// Runs argv[0] (looked up in PATH) under /usr/bin/time, with standard input from /dev/null and
// standard output to /dev/null; standard error stays the benchmark's. A child
// still running at `deadline` is killed. Throws std::runtime_error when the
// program cannot be started; a program that is not found exits with 127.
child_run run_child(const std::vector<std::string>& argv, std::chrono::seconds deadline);

}  // namespace velmora::bench
