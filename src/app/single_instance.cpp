// The lock, the socket and the exchange between a later start and the
// running program.
//
// The exchange: the running program greets every connection it accepts;
// only then does the later start send its request and close its sending
// side, and the running program answers "ok" once the request is whole and
// taken, or "ending" when it is closing. A program that is stopped or hung
// never greets, so the later start gives up without having handed anything
// over, and the request cannot surface later in a program that was reported
// as not answering. A program that closes the connection without an answer
// is ending as well.
#include "app/single_instance.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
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
constexpr std::string_view socket_file_name = "velmora.socket";
// A process's arguments and environment together hold at most 6 MiB on
// Linux, whatever its stack limit (three quarters of the 8 MiB default).
constexpr std::size_t largest_command_line = 6u << 20;
// How long taking connections pauses when descriptors run short.
constexpr guint descriptor_pause_ms = 250;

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
  fd_guard(fd_guard&& other) noexcept : fd_(other.release()) {}
  fd_guard& operator=(fd_guard&& other) noexcept {
    reset(other.release());
    return *this;
  }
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

// How a step of the exchange with the running program ended.
enum class step { done, closed, timed_out };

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

// Reads one short line (without its line feed) before the deadline.
step read_line(int fd, std::string& line, steady::time_point deadline) {
  line.clear();
  while (line.size() < 64) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n == 1) {
      if (c == '\n') return step::done;
      line += c;
      continue;
    }
    if (n == 0) return step::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return step::closed;
    if (!wait_for(fd, POLLIN, deadline)) return step::timed_out;
  }
  return step::closed;  // no line the running program sends
}

step send_all(int fd, std::string_view bytes, steady::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return step::timed_out;
      continue;
    }
    return step::closed;
  }
  return step::done;
}

// A socket's address: its path, or, for a path longer than an address
// holds, the path through the open folder that holds it.
struct socket_address {
  fd_guard folder;
  std::string name;  // the file's name in `folder`
  sockaddr_un addr{};
  socklen_t length = 0;
};

std::optional<socket_address> address_of(const fs::path& socket) {
  socket_address out;
  out.name = socket.filename().string();
  out.folder.reset(::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (out.folder.get() < 0) return std::nullopt;
  std::string path = socket.string();
  if (path.size() >= sizeof out.addr.sun_path)
    path = "/proc/self/fd/" + std::to_string(out.folder.get()) + "/" + out.name;
  if (path.size() >= sizeof out.addr.sun_path) return std::nullopt;
  out.addr.sun_family = AF_UNIX;
  std::memcpy(out.addr.sun_path, path.data(), path.size());
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return out;
}

// Whether only this user (and the administrator) can create files in it.
bool users_own_folder(const fs::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

fs::path canonical_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(fs::absolute(folder), ec);
  if (ec) canonical = fs::absolute(folder).lexically_normal();
  std::string text = canonical.string();
  // "a/b/" and "a/b" are one folder.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::string folder_text(const fs::path& folder) { return folder.string(); }

instance_claim failure(std::string message) {
  instance_claim claim;
  claim.result = instance_claim::outcome::failed;
  claim.error = std::move(message);
  return claim;
}

const char* runtime_directory() { return std::getenv("XDG_RUNTIME_DIR"); }

// The later start's side: connect, wait for the greeting, send, wait for
// the answer, all before one deadline. `lock_fd` is the data folder's lock,
// held by the running program; nullopt when that program has ended before
// the connection was made, and this start has the lock.
std::optional<instance_claim> hand_over(const fs::path& folder, int lock_fd, const handover_request& request,
                                        std::chrono::milliseconds patience) {
  const steady::time_point deadline = steady::now() + patience;
  const long long seconds = (patience.count() + 999) / 1000;
  const std::string no_answer = "Velmora is already running on the data folder " + folder_text(folder) +
                                ", but it did not answer within " + std::to_string(seconds) +
                                (seconds == 1 ? " second" : " seconds") +
                                ". Nothing was opened; close that Velmora, or end it, and start again.";
  const std::string closing = "Velmora on the data folder " + folder_text(folder) +
                              " is closing. Nothing was opened; start again once it has closed.";
  const std::string unreachable = "Velmora is already running on the data folder " + folder_text(folder) +
                                  ", but later starts cannot reach it. Nothing was opened; close that Velmora, "
                                  "or end it, and start again.";
  const std::string other_user = "Velmora cannot start on the data folder " + folder_text(folder) +
                                 ": it is in use by a program of another user.";
  std::vector<socket_address> places;
  for (const fs::path& socket : instance_sockets(folder, runtime_directory()))
    if (auto address = address_of(socket)) places.push_back(std::move(*address));
  // A program whose queue of connections is full is there, but takes none.
  bool queue_full = false;
  fd_guard fd;
  while (fd.get() < 0) {
    for (const socket_address& place : places) {
      fd_guard attempt(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (attempt.get() < 0) return failure("cannot create a socket: " + std::string(std::strerror(errno)));
      if (::connect(attempt.get(), reinterpret_cast<const sockaddr*>(&place.addr), place.length) == 0) {
        fd.reset(attempt.release());
        break;
      }
      if (errno == EAGAIN) queue_full = true;
      struct stat st {};
      if ((errno == EACCES || errno == EPERM) &&
          ::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != ::getuid())
        return failure(other_user);
      // Otherwise no socket yet (the program took the lock a moment ago and
      // is about to listen), or one left by a program that died.
    }
    if (fd.get() >= 0) break;
    // The program has ended meanwhile: this start runs in its place.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    if (steady::now() >= deadline) return failure(queue_full ? no_answer : unreachable);
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, std::min(20, remaining_ms(deadline)));
  }
  const auto uid = peer_uid(fd.get());
  if (!uid || *uid != ::getuid()) return failure(other_user);
  // Each step: a program that closes the connection is ending; one that
  // lets the deadline pass does not answer.
  const auto fail = [&](step how) { return failure(how == step::closed ? closing : no_answer); };
  std::string line;
  if (const step got = read_line(fd.get(), line, deadline); got != step::done) return fail(got);
  if (line + "\n" != greeting) return failure(no_answer);
  if (const step sent = send_all(fd.get(), encode_request(request), deadline); sent != step::done) return fail(sent);
  ::shutdown(fd.get(), SHUT_WR);
  if (const step got = read_line(fd.get(), line, deadline); got != step::done) return fail(got);
  if (line + "\n" == refused) return failure(closing);
  if (line + "\n" != taken) return failure(no_answer);
  instance_claim claim;
  claim.result = instance_claim::outcome::handed_over;
  return claim;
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

std::vector<fs::path> instance_sockets(const fs::path& data_directory, const char* runtime) {
  std::vector<fs::path> out;
  if (users_own_folder(data_directory)) out.push_back(data_directory / socket_file_name);
  if (runtime && fs::path(runtime).is_absolute() && users_own_folder(runtime)) {
    // The runtime folder serves every data folder of the user: one name each.
    const fs::path folder = canonical_folder(data_directory);
    out.push_back(fs::path(runtime) / ("velmora-" + hex_sha256(folder.string()) + ".socket"));
  }
  return out;
}

handover_reply::~handover_reply() { refuse(); }

bool handover_reply::take() {
  if (fd_ < 0) return false;
  // A later start that has given up (its end of the socket is gone) has
  // reported that nothing was opened: keep to that.
  pollfd p{fd_, POLLOUT, 0};
  const bool waiting = ::poll(&p, 1, 0) == 1 && !(p.revents & (POLLHUP | POLLERR));
  const bool told =
      waiting && ::send(fd_, taken.data(), taken.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(taken.size());
  ::close(std::exchange(fd_, -1));
  return told;
}

void handover_reply::refuse() {
  if (fd_ < 0) return;
  (void)::send(fd_, refused.data(), refused.size(), MSG_NOSIGNAL);
  ::close(std::exchange(fd_, -1));
}

// One accepted connection: the bytes of its request so far.
struct instance_owner::connection {
  int fd = -1;
  unsigned source = 0;
  unsigned timer = 0;
  std::string bytes;
  instance_owner* owner = nullptr;
};

const std::size_t instance_owner::largest_request = request_header.size() + PATH_MAX + largest_command_line;

instance_owner::instance_owner(int lock_fd, int listen_fd, int socket_folder, std::string socket_name,
                               std::string listen_problem)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      socket_folder_(socket_folder),
      socket_name_(std::move(socket_name)),
      listen_problem_(std::move(listen_problem)) {}

instance_owner::~instance_owner() {
  stop_listening();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void instance_owner::stop_listening() {
  if (listen_fd_ < 0) return;
  // Nothing resumes taking connections once the socket is closed.
  if (resume_source_) g_source_remove(std::exchange(resume_source_, 0));
  stop_accepting();
  const int listener = std::exchange(listen_fd_, -1);
  while (!connections_.empty()) drop(connections_.back().get());
  // The socket's file goes while the lock still keeps the next holder out.
  if (socket_folder_ >= 0) ::unlinkat(socket_folder_, socket_name_.c_str(), 0);
  ::close(listener);
  if (socket_folder_ >= 0) ::close(std::exchange(socket_folder_, -1));
}

void instance_owner::listen(std::function<void(handover_request, std::shared_ptr<handover_reply>)> handle) {
  handle_ = std::move(handle);
  start_accepting();
}

void instance_owner::start_accepting() {
  if (listen_fd_ < 0 || listen_source_ || resume_source_ || connections_.size() >= most_connections) return;
  listen_source_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition condition, gpointer self) -> gboolean { return on_accept(fd, condition, self); },
      this);
}

void instance_owner::stop_accepting() {
  if (listen_source_) g_source_remove(std::exchange(listen_source_, 0));
}

int instance_owner::on_accept(int fd, unsigned, void* self_pointer) {
  auto* self = static_cast<instance_owner*>(self_pointer);
  while (self->connections_.size() < most_connections) {
    const int conn_fd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn_fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return G_SOURCE_CONTINUE;
      // Out of descriptors (or memory): the connection stays queued, and
      // trying again at once would only spin.
      self->listen_source_ = 0;
      self->resume_source_ = g_timeout_add(
          descriptor_pause_ms,
          [](gpointer owner) -> gboolean {
            auto* me = static_cast<instance_owner*>(owner);
            me->resume_source_ = 0;
            me->start_accepting();
            return G_SOURCE_REMOVE;
          },
          self);
      return G_SOURCE_REMOVE;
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
    conn->timer = g_timeout_add(static_cast<guint>(request_time.count()), on_expired, conn.get());
    self->connections_.push_back(std::move(conn));
  }
  // As many as are heard at once: the rest wait in the queue.
  self->listen_source_ = 0;
  return G_SOURCE_REMOVE;
}

int instance_owner::on_data(int, unsigned, void* conn_pointer) {
  auto* conn = static_cast<connection*>(conn_pointer);
  // Returning REMOVE removes the source; drop() must not remove it again.
  const unsigned source = std::exchange(conn->source, 0);
  if (!conn->owner->read_request(conn, false)) return G_SOURCE_REMOVE;
  conn->source = source;
  return G_SOURCE_CONTINUE;
}

int instance_owner::on_expired(void* conn_pointer) {
  auto* conn = static_cast<connection*>(conn_pointer);
  conn->timer = 0;
  // What has come is read first: the loop may have been too busy to read a
  // request delivered in time.
  instance_owner* self = conn->owner;
  if (self->read_request(conn, true)) self->drop(conn);
  return G_SOURCE_REMOVE;
}

bool instance_owner::read_request(connection* conn, bool last_chance) {
  for (;;) {
    char buffer[65536];
    const ssize_t n = ::recv(conn->fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      conn->bytes.append(buffer, static_cast<std::size_t>(n));
      if (conn->bytes.size() > largest_request) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (last_chance) break;
      return true;
    }
    if (n < 0) break;
    // The whole request is here.
    std::optional<handover_request> request = decode_request(conn->bytes);
    if (!request || !handle_) break;
    auto reply = std::make_shared<handover_reply>(std::exchange(conn->fd, -1));
    drop(conn);
    handle_(std::move(*request), std::move(reply));
    return false;
  }
  drop(conn);
  return false;
}

void instance_owner::drop(connection* conn) {
  if (conn->source) g_source_remove(conn->source);
  if (conn->timer) g_source_remove(conn->timer);
  if (conn->fd >= 0) ::close(conn->fd);
  std::erase_if(connections_, [conn](const std::unique_ptr<connection>& c) { return c.get() == conn; });
  start_accepting();
}

std::optional<instance_claim> hand_over_if_running(const fs::path& data_directory, const handover_request& request,
                                                   std::chrono::milliseconds patience) {
  const fs::path lock_file = data_directory / "velmora.lock";
  fd_guard lock(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (lock.get() < 0) return std::nullopt;
  while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return hand_over(data_directory, lock.get(), request, patience);
    return std::nullopt;  // the claim proper reports it
  }
  return std::nullopt;  // free: closing the descriptor lets it go
}

namespace {

// The listening socket of the program that holds the lock, at the first
// place that takes it; when none does, why.
struct listening {
  fd_guard socket;
  fd_guard folder;
  std::string name;
  std::string problem;
};

listening listen_for_later_starts(const fs::path& data_directory) {
  listening out;
  std::string problems;
  for (const fs::path& path : instance_sockets(data_directory, runtime_directory())) {
    const auto note = [&](int error) {
      problems += (problems.empty() ? "" : "; ") + path.string() + ": " + std::strerror(error);
    };
    std::optional<socket_address> address = address_of(path);
    if (!address) {
      note(errno ? errno : ENAMETOOLONG);
      continue;
    }
    const int folder = address->folder.get();
    // Left by a program that died: this one holds the lock now.
    struct stat st {};
    if (::fstatat(folder, address->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode))
      ::unlinkat(folder, address->name.c_str(), 0);
    fd_guard socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0 || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address->addr), address->length)) {
      note(errno);
      continue;
    }
    ::fchmodat(folder, address->name.c_str(), 0600, 0);
    if (::listen(socket.get(), 16) != 0) {
      note(errno);
      ::unlinkat(folder, address->name.c_str(), 0);
      continue;
    }
    out.socket.reset(socket.release());
    out.folder.reset(address->folder.release());
    out.name = address->name;
    return out;
  }
  if (problems.empty())
    problems = "the data folder " + data_directory.string() +
               " may be written by other users, and no runtime folder of this user's alone is set (XDG_RUNTIME_DIR)";
  out.problem = "cannot listen for later starts: " + problems;
  return out;
}

}  // namespace

instance_claim claim_data_folder(const fs::path& data_directory, const handover_request& request,
                                 std::chrono::milliseconds patience) {
  const fs::path lock_file = data_directory / "velmora.lock";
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
    if (errno != EWOULDBLOCK) return failure("cannot lock " + lock_file.string() + ": " + std::strerror(errno));
    if (auto handed = hand_over(data_directory, lock.get(), request, patience)) return std::move(*handed);
    break;  // the program ended meanwhile; the lock is this start's now
  }
  // This program runs on the folder from here on. A socket it cannot have
  // does not stop it: it only means later starts cannot reach it.
  listening socket = listen_for_later_starts(data_directory);
  instance_claim claim;
  claim.result = instance_claim::outcome::run;
  claim.owner = std::make_unique<instance_owner>(lock.release(), socket.socket.release(), socket.folder.release(),
                                                 std::move(socket.name), std::move(socket.problem));
  return claim;
}

}  // namespace velmora::app
