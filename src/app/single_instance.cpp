// The lock, the socket and the exchange between a later start and the
// running program.
//
// The exchange: the running program greets every connection it accepts;
// only then does the later start send its request and close its sending
// side, and the running program answers "ok" once the request is whole and
// taken ("ending" when its window has gone). A
// program that is stopped or hung never greets, so the later start gives up
// without having handed anything over, and the request cannot surface later
// in a program that was reported as not answering.
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <glib-unix.h>
#include <openssl/evp.h>

namespace velmora::app {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

namespace {

constexpr std::string_view request_header{"velmora-handover 1\0", 19};
constexpr std::string_view greeting = "velmora\n";
constexpr std::string_view taken = "ok\n";
constexpr std::string_view refused = "ending\n";
// Far above any command line the system lets a process have.
constexpr std::size_t largest_request = 64u << 20;

std::string hex_sha256(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 15];
  }
  return out;
}

sockaddr_un socket_address(const std::string& name, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  return addr;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::nullopt;
  return cred.uid;
}

class fd_guard {
 public:
  explicit fd_guard(int fd = -1) : fd_(fd) {}
  ~fd_guard() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int remaining_ms(steady::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits for `events` on a non-blocking descriptor until the deadline.
bool wait_for(int fd, short events, steady::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Reads exactly `expected` before the deadline; false on anything else.
bool read_exactly(int fd, std::string_view expected, steady::time_point deadline) {
  std::string got;
  while (got.size() < expected.size()) {
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, expected.size() - got.size()), 0);
    if (n > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!wait_for(fd, POLLIN, deadline)) return false;
  }
  return got == expected;
}

// One short line (without its line feed) before the deadline.
bool read_line(int fd, std::string& line, steady::time_point deadline) {
  line.clear();
  while (line.size() < 64) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 1) {
      if (c == '\n') return true;
      line += c;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (!wait_for(fd, POLLIN, deadline)) return false;
  }
  return false;
}

bool send_all(int fd, std::string_view bytes, steady::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

std::string folder_text(const fs::path& folder) { return folder.string(); }

instance_claim failure(std::string message) {
  instance_claim claim;
  claim.result = instance_claim::outcome::failed;
  claim.error = std::move(message);
  return claim;
}

// The later start's side: connect, wait for the greeting, send, wait for
// the answer.
instance_claim hand_over(const fs::path& folder, const std::string& address, const handover_request& request,
                         std::chrono::milliseconds patience) {
  const steady::time_point deadline = steady::now() + patience;
  const long long seconds = (patience.count() + 999) / 1000;
  const std::string no_answer = "Velmora is already running on the data folder " + folder_text(folder) +
                                ", but it did not answer within " + std::to_string(seconds) +
                                (seconds == 1 ? " second" : " seconds") +
                                ". Nothing was opened; close that Velmora, or end it, and start again.";
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(address, length);
  for (;;) {
    fd_guard fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return failure("cannot create a socket: " + std::string(std::strerror(errno)));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
      // The holder took the lock a moment ago and is about to listen.
      if ((errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN) && steady::now() < deadline) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 20);
        continue;
      }
      return failure(no_answer);
    }
    const auto uid = peer_uid(fd.get());
    if (!uid || *uid != ::getuid())
      return failure("Velmora cannot start on the data folder " + folder_text(folder) +
                     ": its place is taken by a program of another user.");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
    if (!read_exactly(fd.get(), greeting, deadline)) return failure(no_answer);
    if (!send_all(fd.get(), encode_request(request), deadline)) return failure(no_answer);
    ::shutdown(fd.get(), SHUT_WR);
    std::string answer;
    if (!read_line(fd.get(), answer, deadline)) return failure(no_answer);
    if (answer + "\n" == refused)
      return failure("Velmora on the data folder " + folder_text(folder) +
                     " is closing. Nothing was opened; start again once it has closed.");
    if (answer + "\n" != taken) return failure(no_answer);
    instance_claim claim;
    claim.result = instance_claim::outcome::handed_over;
    return claim;
  }
}

}  // namespace

std::string encode_request(const handover_request& request) {
  std::string out(request_header);
  out += request.working_directory;
  out += '\0';
  for (const std::string& target : request.targets) {
    out += target;
    out += '\0';
  }
  return out;
}

std::optional<handover_request> decode_request(std::string_view bytes) {
  if (!bytes.starts_with(request_header)) return std::nullopt;
  bytes.remove_prefix(request_header.size());
  if (bytes.empty() || bytes.back() != '\0') return std::nullopt;
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    fields.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  handover_request request;
  request.working_directory = std::move(fields.front());
  request.targets.assign(std::make_move_iterator(fields.begin() + 1), std::make_move_iterator(fields.end()));
  return request;
}

std::string instance_address(const fs::path& data_directory, uid_t uid) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(data_directory), ec);
  if (ec) canonical = fs::absolute(data_directory).lexically_normal();
  std::string folder = canonical.string();
  // "a/b/" and "a/b" are one folder.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string name(1, '\0');
  name += "velmora-" + hex_sha256(std::to_string(uid) + '\0' + folder);
  return name;
}

// One accepted connection: the bytes of its request so far.
struct instance_owner::connection {
  int fd = -1;
  unsigned source = 0;
  std::string bytes;
  instance_owner* owner = nullptr;
};

instance_owner::instance_owner(int lock_fd, int listen_fd, std::string listen_problem)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), listen_problem_(std::move(listen_problem)) {}

instance_owner::~instance_owner() {
  while (!connections_.empty()) drop(connections_.back().get());
  if (listen_source_) g_source_remove(listen_source_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void instance_owner::listen(std::function<bool(handover_request)> handle) {
  handle_ = std::move(handle);
  if (listen_fd_ < 0 || listen_source_) return;
  listen_source_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition condition, gpointer self) -> gboolean {
        return on_accept(fd, condition, self);
      },
      this);
}

int instance_owner::on_accept(int fd, unsigned, void* self_pointer) {
  auto* self = static_cast<instance_owner*>(self_pointer);
  for (;;) {
    const int conn_fd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn_fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;  // EAGAIN: all taken; anything else: the next wake-up tries again
    }
    const auto uid = peer_uid(conn_fd);
    if (!uid || *uid != ::getuid()) {
      ::close(conn_fd);
      continue;
    }
    // A fresh socket's buffer takes the few bytes of the greeting at once.
    if (::send(conn_fd, greeting.data(), greeting.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(greeting.size())) {
      ::close(conn_fd);
      continue;
    }
    auto conn = std::make_unique<connection>();
    conn->fd = conn_fd;
    conn->owner = self;
    conn->source = g_unix_fd_add(
        conn_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint cfd, GIOCondition condition, gpointer c) -> gboolean { return on_data(cfd, condition, c); },
        conn.get());
    self->connections_.push_back(std::move(conn));
  }
  return G_SOURCE_CONTINUE;
}

int instance_owner::on_data(int fd, unsigned, void* conn_pointer) {
  auto* conn = static_cast<connection*>(conn_pointer);
  instance_owner* self = conn->owner;
  for (;;) {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      conn->bytes.append(buffer, static_cast<std::size_t>(n));
      if (conn->bytes.size() > largest_request) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0) break;
    // The whole request is here.
    std::optional<handover_request> request = decode_request(conn->bytes);
    if (!request) break;
    // The source goes with the connection; returning REMOVE as well would
    // remove it twice.
    conn->source = 0;
    // A later start that has given up (its end of the socket is gone) has
    // reported that nothing was opened: keep to that.
    pollfd p{fd, POLLOUT, 0};
    const bool waiting = ::poll(&p, 1, 0) == 1 && !(p.revents & (POLLHUP | POLLERR));
    const bool accepted = waiting && self->handle_ && self->handle_(std::move(*request));
    const std::string_view answer = accepted ? taken : refused;
    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    self->drop(conn);
    return G_SOURCE_REMOVE;
  }
  conn->source = 0;
  self->drop(conn);
  return G_SOURCE_REMOVE;
}

void instance_owner::drop(connection* conn) {
  if (conn->source) g_source_remove(conn->source);
  ::close(conn->fd);
  std::erase_if(connections_, [conn](const std::unique_ptr<connection>& c) { return c.get() == conn; });
}

std::optional<instance_claim> hand_over_if_running(const fs::path& data_directory, const handover_request& request,
                                                   std::chrono::milliseconds patience) {
  const fs::path lock_file = data_directory / "velmora.lock";
  fd_guard lock(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (lock.get() < 0) return std::nullopt;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK)
      return hand_over(data_directory, instance_address(data_directory, ::getuid()), request, patience);
    return std::nullopt;  // the claim proper reports it
  }
  return std::nullopt;  // free: closing the descriptor lets it go
}

instance_claim claim_data_folder(const fs::path& data_directory, const handover_request& request,
                                 std::chrono::milliseconds patience) {
  const fs::path lock_file = data_directory / "velmora.lock";
  const std::string address = instance_address(data_directory, ::getuid());
  // Looked at first without creating anything: when a program holds the
  // folder, this start must leave no trace in it.
  fd_guard lock(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (lock.get() < 0) {
    if (errno != ENOENT) return failure("cannot open " + lock_file.string() + ": " + std::strerror(errno));
    std::error_code ec;
    fs::create_directories(data_directory, ec);
    if (ec) return failure("cannot create the data folder " + data_directory.string() + ": " + ec.message());
    fd_guard created(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    if (created.get() < 0) return failure("cannot create " + lock_file.string() + ": " + std::strerror(errno));
    lock.reset(created.release());
  }
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return hand_over(data_directory, address, request, patience);
    return failure("cannot lock " + lock_file.string() + ": " + std::strerror(errno));
  }
  // This program runs on the folder from here on. A socket it cannot have
  // does not stop it: it only means later starts cannot reach it.
  std::string problem;
  fd_guard listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  socklen_t length = 0;
  const sockaddr_un addr = socket_address(address, length);
  if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
      ::listen(listener.get(), 16) != 0) {
    problem = std::string("cannot listen for later starts: ") + std::strerror(errno);
    listener.reset();
  }
  instance_claim claim;
  claim.result = instance_claim::outcome::run;
  claim.owner = std::make_unique<instance_owner>(lock.release(), listener.release(), std::move(problem));
  return claim;
}

}  // namespace velmora::app
