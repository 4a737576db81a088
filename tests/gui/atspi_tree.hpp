// Reads this process's accessibility tree as a Linux screen reader sees it:
// one "role<TAB>name<TAB>description" line per object, printed by the
// AT-SPI script `script` (tests/speech/atspi_names.py) while this process
// keeps answering the script's queries.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

extern char** environ;

namespace velmora::test {

inline std::string accessibility_tree(std::string script) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string pid = std::to_string(getpid());
  char python[] = "/usr/bin/python3";
  char* argv[] = {python, script.data(), pid.data(), nullptr};
  pid_t child;
  const int rc = posix_spawn(&child, python, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return {};
  }
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool open = true;
  while (open && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 10) > 0) {
      char buf[4096];
      const auto n = read(out[0], buf, sizeof buf);
      if (n <= 0)
        open = false;
      else
        text.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(out[0]);
  if (open) kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);
  return text;
}

}  // namespace velmora::test
