// Starts tests/support/http_test_server.py (Debian's /usr/bin/python3) on
// 127.0.0.1 for one test and stops it by its process id afterwards.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::testing {

// Runs a program to its end, its chatter on standard error dropped; throws
// when it cannot start or fails.
inline void run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

// A self-signed certificate for 127.0.0.1 (and localhost) with its key, as
// "cert.pem" and "key.pem" in `folder`; clients trust it through CURL_CA_BUNDLE.
struct test_certificate {
  std::string cert, key;
};
inline test_certificate make_test_certificate(const std::string& folder) {
  test_certificate made{folder + "/cert.pem", folder + "/key.pem"};
  run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
               "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", made.key, "-out", made.cert});
  return made;
}

// Loopback proxies would swallow the test's requests.
inline void clear_proxy_environment() {
  for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "NO_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
}

class http_server {
 public:
  // `cert` and `key` given: the server speaks TLS with them. `root` given:
  // it serves that folder's files under /files/.
  explicit http_server(const std::string& cert = {}, const std::string& key = {}, const std::string& root = {}) {
    clear_proxy_environment();
    std::vector<std::string> argv{"/usr/bin/python3", VELMORA_HTTP_TEST_SERVER};
    if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
    if (!root.empty()) argv.insert(argv.end(), {"--root", root});
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start the test server");
    }
    std::string line;
    pollfd pfd{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
      char buf[64];
      // Python starts slowly on a machine busy with other tests.
      if (poll(&pfd, 1, 60000) <= 0) break;
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      stop();
      throw std::runtime_error("the test server did not report its port");
    }
  }
  ~http_server() { stop(); }
  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace velmora::testing
