// Child process runner for the benchmark: posix_spawn, a pidfd to wait with a
// deadline, SIGKILL to the child's process group on time-out.
//
// The peak RSS comes from GNU time (/usr/bin/time -f %M), not from our own
// wait4: Linux carries the exec-ing process's old high-water mark into the
// child's ru_maxrss, and a child spawned from this process would inherit the
// benchmark's own peak (hundreds of MB after the in-process runs). GNU time is
// small, so the figure it reads for its child is the child's own. It adds
// about a millisecond of fork and exec to each wall time.
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace velmora::bench {
namespace {

class spawn_actions {
 public:
  spawn_actions() { posix_spawn_file_actions_init(&a_); }
  ~spawn_actions() { posix_spawn_file_actions_destroy(&a_); }
  spawn_actions(const spawn_actions&) = delete;
  spawn_actions& operator=(const spawn_actions&) = delete;
  posix_spawn_file_actions_t* get() { return &a_; }

 private:
  posix_spawn_file_actions_t a_;
};

class fd_guard {
 public:
  explicit fd_guard(int fd) : fd_(fd) {}
  ~fd_guard() {
    if (fd_ >= 0) close(fd_);
  }
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A scratch file for GNU time's report, removed with the object.
class scratch_file {
 public:
  scratch_file() {
    char tmpl[] = "/tmp/velmora-bench-rss-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("cannot create a scratch file");
    close(fd);
    path_ = tmpl;
  }
  ~scratch_file() { unlink(path_.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The last line of GNU time's report is the peak RSS in KiB; a line before
// it may say that the command exited with a non-zero status.
std::size_t read_peak_kib(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return static_cast<std::size_t>(std::strtoull(last.c_str(), nullptr, 10));
}

}  // namespace

child_run run_child(const std::vector<std::string>& argv, std::chrono::seconds deadline) {
  const scratch_file report;
  std::vector<std::string> full{"/usr/bin/time", "-f", "%M", "-o", report.path()};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  spawn_actions actions;
  // A process group of its own, so that a time-out kills GNU time's child too.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int err = posix_spawn(&pid, args[0], actions.get(), &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err) throw std::runtime_error("cannot start /usr/bin/time: " + std::string(std::strerror(err)));

  child_run result;
  {
    // A pidfd turns "wait with a deadline" into one poll, with no sleeping
    // loop to blur the timing.
    const fd_guard pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (pidfd.get() >= 0) {
      pollfd p{pidfd.get(), POLLIN, 0};
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count();
      int rc;
      do rc = poll(&p, 1, static_cast<int>(ms));
      while (rc < 0 && errno == EINTR);
      if (rc == 0) {
        kill(-pid, SIGKILL);
        result.timed_out = true;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!result.timed_out && WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
    result.peak_rss_bytes = read_peak_kib(report.path()) * 1024;
  }
  return result;
}

}  // namespace velmora::bench
