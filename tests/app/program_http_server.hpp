// A small HTTP server on 127.0.0.1 for tests: each path answers with what
// the test scripts, down to stalls and bodies that trickle in.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

// Starts a loopback listener on a port the kernel picks, then an acceptor thread polls it and
// starts one worker thread per connection. Each worker reads up to the blank line that ends the
// headers, takes the method and path from the request line, runs the handler registered for that
// exact path (or a 404 answer), and closes the connection. The route map and the worker list share
// one mutex. The stopping flag is also passed to handlers so slow answers can end. Destruction
// sets the flag and joins the acceptor first, so no worker can be added, then joins every worker.
class http_server {
 public:
  struct request {
    std::string method, path, head;  // head: the request line and headers as sent
  };
  // Writes the whole answer; `stopping` tells a slow answer to give up.
  using handler = std::function<void(int fd, const request&, const std::atomic<bool>& stopping)>;

  http_server() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port lets bind take a free port; getsockname then writes the chosen one back
    // into addr.
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("test server: cannot listen");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~http_server() {
    stopping_ = true;
    acceptor_.join();
    // The workers are taken out under the lock but joined outside it, because a worker still
    // looking up its handler needs the same mutex.
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(listen_fd_);
  }

  http_server(const http_server&) = delete;
  http_server& operator=(const http_server&) = delete;

  void on(const std::string& path, handler h) {
    std::lock_guard lock(mutex_);
    // A later registration for the same path replaces the earlier one; a worker already running
    // keeps the copy it took.
    routes_[path] = std::move(h);
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

  static void send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      // MSG_NOSIGNAL makes a peer that has gone away return an error instead of raising SIGPIPE;
      // any error or zero ends the send silently.
      const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  // A whole answer with a status line, headers and body.
  static handler reply(int status, const std::string& headers, const std::string& body) {
    return [=](int fd, const request&, const std::atomic<bool>&) {
      send_all(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\n" + headers + "Content-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    };
  }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms timeout lets the loop see stopping_ soon after it is set.
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string head;
    char buf[4096];
    // Bytes after the blank line, such as a body, stay in head. A peer that closes early or a stop
    // leaves head partial.
    while (head.find("\r\n\r\n") == std::string::npos && !stopping_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    request r;
    r.head = head;
    // For "GET /a HTTP/1.1", sp1 is 3 and sp2 is 6, so the path is the two characters "/a".
    // Without two spaces, method and path stay empty.
    const std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
      r.method = head.substr(0, sp1);
      r.path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    }
    handler h;
    {
      std::lock_guard lock(mutex_);
      auto it = routes_.find(r.path);
      // The handler is copied so it runs outside the lock.
      h = it != routes_.end() ? it->second : reply(404, "", "not here");
    }
    h(fd, r, stopping_);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::map<std::string, handler> routes_;
  std::vector<std::thread> workers_;
};

}  // namespace velmora::testing
