// Speech Dispatcher through libspeechd and eSpeak NG through libespeak-ng,
// each opened with dlopen and driven through the functions of its header.
#include "speech/platform/posix_speech.hpp"

#include <espeak-ng/espeak_ng.h>
#include <libspeechd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

#include "speech/platform/dl_handle.hpp"

namespace velmora::speech::platform {
namespace {

// The library writes to the server's socket with plain writes: once the
// server has gone, a write would raise SIGPIPE, which ends the whole program
// with every unsaved text. The threads that talk to the library block it
// (the library's own event thread, started from the connecting thread,
// inherits the mask), so such a write fails with EPIPE and the back-end
// hands over as for any failed call.
void block_sigpipe_on_this_thread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// --- Speech Dispatcher ---------------------------------------------------

struct speechd_api {
  explicit speechd_api(const std::string& soname) : lib(soname) {
    lib.resolve(open2, "spd_open2");
    lib.resolve(close, "spd_close");
    lib.resolve(say, "spd_say");
    lib.resolve(cancel, "spd_cancel");
    lib.resolve(notification_on, "spd_set_notification_on");
    lib.resolve(client_id, "spd_get_client_id");
    lib.resolve(default_address, "spd_get_default_address");
    lib.resolve(free_address, "SPDConnectionAddress__free");
  }
  detail::dl_handle lib;
  decltype(&spd_open2) open2;
  decltype(&spd_close) close;
  decltype(&spd_say) say;
  decltype(&spd_cancel) cancel;
  decltype(&spd_set_notification_on) notification_on;
  decltype(&spd_get_client_id) client_id;
  decltype(&spd_get_default_address) default_address;
  decltype(&SPDConnectionAddress__free) free_address;
};

class speechd_native_connection;

// The library calls back with the client id only, so live connections are
// found through it. The lock is held while a handler runs, so a connection
// that unregisters itself is never called afterwards.
// Never destroyed: the program-wide speaker closes its connection while
// static objects are destroyed at exit, possibly after this file's own.
std::mutex& registry_mutex = *new std::mutex;
std::multimap<std::size_t, speechd_native_connection*>& registry =
    *new std::multimap<std::size_t, speechd_native_connection*>;

speechd_event event_of(SPDNotificationType t) {
  switch (t) {
    case SPD_EVENT_BEGIN:
      return speechd_event::begin;
    case SPD_EVENT_END:
      return speechd_event::end;
    case SPD_EVENT_CANCEL:
      return speechd_event::cancel;
    case SPD_EVENT_PAUSE:
      return speechd_event::pause;
    case SPD_EVENT_RESUME:
      return speechd_event::resume;
    default:
      return speechd_event::index_mark;
  }
}

SPDNotification notification_of(speechd_event e) {
  switch (e) {
    case speechd_event::begin:
      return SPD_BEGIN;
    case speechd_event::end:
      return SPD_END;
    case speechd_event::cancel:
      return SPD_CANCEL;
    case speechd_event::pause:
      return SPD_PAUSE;
    case speechd_event::resume:
      return SPD_RESUME;
    case speechd_event::index_mark:
      return SPD_INDEX_MARKS;
  }
  return SPD_ALL;
}

// The calls of one connection, run in order from a queue on one thread of
// its own. The library waits for the server's answer without a limit, so the
// caller waits for a call no longer than the deadline. A call that misses it
// gives the connection up: its socket is shut down, which ends the library's
// wait, and the thread closes the connection once the library returns.
// The worker's owner stops and joins it; the thread touches nothing but the
// worker, the library and the never-destroyed registry, so it may end while
// static objects are being destroyed at exit.
class speechd_worker {
 public:
  using function = std::function<int(speechd_api&, SPDConnection*)>;

  speechd_worker(std::shared_ptr<speechd_api> api, SPDConnection* conn)
      : api_(std::move(api)), conn_(conn), thread_([this] { loop(); }) {}
  ~speechd_worker() {
    {
      std::lock_guard lock(m_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  speechd_worker(const speechd_worker&) = delete;
  speechd_worker& operator=(const speechd_worker&) = delete;

  // Queues `f` and waits for it up to `timeout`: its result, or nothing once
  // the deadline has passed (the connection is then given up). `closes`:
  // `f` closes the connection itself.
  std::optional<int> run(function f, bool closes, std::chrono::milliseconds timeout) {
    auto c = std::make_shared<call>(call{std::move(f), closes});
    std::unique_lock lock(m_);
    queue_.push_back(c);
    cv_.notify_all();
    if (cv_.wait_for(lock, timeout, [&] { return c->done; })) return c->value;
    abandoned_ = true;
    // Once the library lets go of the socket, its number may belong to
    // another file.
    if (!released_) ::shutdown(conn_->socket, SHUT_RDWR);
    return std::nullopt;
  }

  bool abandoned() {
    std::lock_guard lock(m_);
    return abandoned_;
  }

  SPDConnection* connection() const { return conn_; }

 private:
  struct call {
    function f;
    bool closes = false;
    bool done = false;
    int value = 0;
  };

  void loop() {
    block_sigpipe_on_this_thread();
    for (;;) {
      std::shared_ptr<call> c;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        c = std::move(queue_.front());
        queue_.pop_front();
        if (released_) {
          // Closed already: nothing more reaches the library.
          c->value = -1;
          c->done = true;
          cv_.notify_all();
          continue;
        }
        if (c->closes) released_ = true;
      }
      const int value = c->f(*api_, conn_);
      std::lock_guard lock(m_);
      c->value = value;
      c->done = true;
      cv_.notify_all();
    }
    bool close = false;
    {
      std::lock_guard lock(m_);
      close = !std::exchange(released_, true);
    }
    if (close) api_->close(conn_);
  }

  std::shared_ptr<speechd_api> api_;
  SPDConnection* conn_;
  std::mutex m_;
  std::condition_variable cv_;  // a call queued, a call done, or the end
  std::deque<std::shared_ptr<call>> queue_;
  bool stopping_ = false;
  bool abandoned_ = false;
  bool released_ = false;  // the library has closed, or is closing, the connection
  std::thread thread_;     // last: started once the rest exists
};

class speechd_native_connection : public speechd_connection {
 public:
  speechd_native_connection(std::shared_ptr<speechd_api> api, SPDConnection* conn,
                            std::chrono::milliseconds call_timeout)
      : api_(api), timeout_(call_timeout) {
    conn->callback_begin = &trampoline;
    conn->callback_end = &trampoline;
    conn->callback_cancel = &trampoline;
    conn->callback_pause = &trampoline;
    conn->callback_resume = &trampoline;
    const int id = api->client_id(conn);
    id_ = id < 0 ? 0 : static_cast<std::size_t>(id);
    worker_ = std::make_unique<speechd_worker>(std::move(api), conn);
    std::lock_guard lock(registry_mutex);
    registry.emplace(id_, this);
  }
  ~speechd_native_connection() override {
    try {
      close();
    } catch (const std::exception&) {
      // a server that does not answer: the connection is given up already
    }
    // Joins the worker, which closes the connection if no call did; a call
    // stuck in a server that stopped answering had its socket shut down.
    worker_.reset();
  }

  void say(std::string_view utf8, std::function<void(speechd_event)> handler,
           const std::vector<speechd_event>& events) override {
    usable();
    {
      std::lock_guard lock(registry_mutex);
      handler_ = std::move(handler);
      wanted_ = std::set<speechd_event>(events.begin(), events.end());
    }
    std::vector<SPDNotification> switch_on;
    for (auto e : events)
      if (!notified_.count(e)) switch_on.push_back(notification_of(e));
    const std::string text(utf8);
    const int rc = call([switch_on, text](speechd_api& api, SPDConnection* c) {
      for (auto n : switch_on)
        if (api.notification_on(c, n) != 0) return 1;
      return api.say(c, SPD_MESSAGE, text.c_str()) < 0 ? 2 : 0;
    });
    if (rc == 1) throw std::runtime_error("Speech Dispatcher refused the event notifications");
    notified_.insert(events.begin(), events.end());
    if (rc == 2) throw std::runtime_error("Speech Dispatcher did not accept the text");
  }
  void cancel() override {
    usable();
    if (call([](speechd_api& api, SPDConnection* c) { return api.cancel(c); }) != 0)
      throw std::runtime_error("Speech Dispatcher could not cancel");
  }
  void close() override {
    if (closed_) return;
    closed_ = true;
    unregister();
    if (worker_->abandoned()) return;
    call([](speechd_api& api, SPDConnection* c) {
      api.close(c);
      return 0;
    }, true);
  }

 private:
  void usable() {
    if (closed_) throw std::runtime_error("the Speech Dispatcher connection is closed");
    if (worker_->abandoned())
      throw std::runtime_error("Speech Dispatcher stopped answering; the connection was given up");
  }

  // Runs `f` on the connection's worker; its result, or an error once the
  // deadline has passed. `closes`: `f` closes the connection itself.
  int call(speechd_worker::function f, bool closes = false) {
    if (const auto value = worker_->run(std::move(f), closes, timeout_)) return *value;
    closed_ = closes;
    unregister();
    throw std::runtime_error("Speech Dispatcher did not answer within " +
                             std::to_string(timeout_.count()) + " milliseconds");
  }

  void unregister() {
    std::lock_guard lock(registry_mutex);
    for (auto it = registry.lower_bound(id_); it != registry.upper_bound(id_); ++it)
      if (it->second == this) {
        registry.erase(it);
        break;
      }
  }

  static void trampoline(std::size_t, std::size_t client_id, SPDNotificationType type) {
    std::lock_guard lock(registry_mutex);
    const auto event = event_of(type);
    for (auto it = registry.lower_bound(client_id); it != registry.upper_bound(client_id); ++it) {
      auto* self = it->second;
      if (self->handler_ && self->wanted_.count(event)) self->handler_(event);
    }
  }

  friend std::set<int> live_sockets();

  std::shared_ptr<speechd_api> api_;
  std::unique_ptr<speechd_worker> worker_;
  std::chrono::milliseconds timeout_;
  bool closed_ = false;
  std::size_t id_ = 0;
  std::function<void(speechd_event)> handler_;
  std::set<speechd_event> wanted_;
  std::set<speechd_event> notified_;
};

// The sockets of the connections in use, which a connect attempt being
// ended must never touch.
std::set<int> live_sockets() {
  std::set<int> in_use;
  std::lock_guard lock(registry_mutex);
  for (const auto& [id, connection] : registry) in_use.insert(connection->worker_->connection()->socket);
  return in_use;
}

// Where the library connects to: a Unix socket's path, or a TCP port.
struct server_address {
  std::string path;
  int port = -1;
};

server_address default_server_address(speechd_api& api) {
  server_address where;
  char* error = nullptr;
  if (SPDConnectionAddress* address = api.default_address(&error)) {
    if (address->method == SPD_METHOD_UNIX_SOCKET && address->unix_socket_name)
      where.path = address->unix_socket_name;
    else if (address->method == SPD_METHOD_INET_SOCKET)
      where.port = address->inet_socket_port;
    api.free_address(address);
  }
  std::free(error);
  return where;
}

// The library gives no handle on a connect under way, and it waits for the
// server's greeting without a limit; its socket is found among this
// process's files by its peer, the server's address, and shut down, which
// ends the wait. Connections in use are passed over.
void shut_down_connecting_sockets(const server_address& where) {
  if (where.path.empty() && where.port < 0) return;
  const std::set<int> in_use = live_sockets();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    if (in_use.count(fd)) continue;
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    bool match = false;
    if (peer.ss_family == AF_UNIX && !where.path.empty()) {
      const auto& un = reinterpret_cast<const sockaddr_un&>(peer);
      match = size > offsetof(sockaddr_un, sun_path) &&
              std::strncmp(un.sun_path, where.path.c_str(), sizeof un.sun_path) == 0;
    } else if (peer.ss_family == AF_INET && where.port >= 0) {
      match = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == where.port;
    } else if (peer.ss_family == AF_INET6 && where.port >= 0) {
      match = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == where.port;
    }
    if (match) ::shutdown(fd, SHUT_RDWR);
  }
}

// One connect attempt. The library's connect waits for the server's answer
// without a limit, so it runs on a thread of its own that the client owns;
// the caller waits for it no longer than its deadline, and an attempt still
// under way is kept for the next caller. When the client goes, an attempt
// still under way is ended (its socket shut down), its thread joined, and
// whatever connection it made closed.
struct speechd_attempt {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;      // the outcome is there for a caller
  bool finished = false;  // the thread has left the library
  bool orphaned = false;
  SPDConnection* conn = nullptr;
  std::string error;
  server_address where;
};

class speechd_native_client : public speechd_client {
 public:
  speechd_native_client(const std::string& soname, std::chrono::milliseconds connect_timeout,
                        std::chrono::milliseconds call_timeout)
      : api_(std::make_shared<speechd_api>(soname)),
        connect_timeout_(connect_timeout),
        call_timeout_(call_timeout) {}
  ~speechd_native_client() override {
    std::shared_ptr<speechd_attempt> state;
    {
      std::lock_guard lock(pending_mutex_);
      state = pending_;
    }
    if (state) {
      std::unique_lock lock(state->m);
      state->orphaned = true;
      if (state->done && state->conn) api_->close(std::exchange(state->conn, nullptr));
      // The attempt may not have made its socket yet when first looked for.
      while (!state->finished) {
        shut_down_connecting_sockets(state->where);
        state->cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return state->finished; });
      }
    }
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<speechd_connection> open(const std::string& client_name) override {
    return open(client_name, connect_timeout_);
  }

  std::unique_ptr<speechd_connection> open(const std::string& client_name,
                                           std::chrono::milliseconds wait) override {
    std::shared_ptr<speechd_attempt> state;
    {
      std::lock_guard lock(pending_mutex_);
      if (!pending_) pending_ = start(client_name);
      state = pending_;
    }
    std::unique_lock lock(state->m);
    if (!state->cv.wait_for(lock, wait, [&] { return state->done; }))
      throw std::runtime_error("Speech Dispatcher did not answer within " +
                               std::to_string(wait.count()) + " milliseconds");
    SPDConnection* conn = std::exchange(state->conn, nullptr);
    const std::string error = state->error;
    lock.unlock();
    {
      std::lock_guard pending_lock(pending_mutex_);
      if (pending_ == state) pending_.reset();
    }
    if (!conn) throw std::runtime_error(error);
    return std::make_unique<speechd_native_connection>(api_, conn, call_timeout_);
  }

 private:
  // Called with pending_mutex_ held and no attempt pending.
  std::shared_ptr<speechd_attempt> start(const std::string& client_name) {
    // The last attempt has given its outcome, so its thread is at its end.
    if (thread_.joinable()) thread_.join();
    auto state = std::make_shared<speechd_attempt>();
    state->where = default_server_address(*api_);
    thread_ = std::thread([api = api_, state, client_name] {
      block_sigpipe_on_this_thread();
      char* error = nullptr;
      SPDConnection* conn = api->open2(client_name.c_str(), nullptr, nullptr, SPD_MODE_THREADED,
                                       nullptr, 1, &error);
      std::string why = error ? error : "Speech Dispatcher could not be reached";
      std::free(error);
      std::lock_guard lock(state->m);
      state->finished = true;
      if (state->orphaned) {
        if (conn) api->close(conn);
      } else {
        state->conn = conn;
        state->error = std::move(why);
        state->done = true;
      }
      state->cv.notify_all();
    });
    return state;
  }

  std::shared_ptr<speechd_api> api_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds call_timeout_;
  std::mutex pending_mutex_;
  std::shared_ptr<speechd_attempt> pending_;
  std::thread thread_;  // the latest attempt's; joined before another starts and when the client goes
};

// --- eSpeak NG -----------------------------------------------------------

struct espeak_api {
  explicit espeak_api(const std::string& soname) : lib(soname) {
    lib.resolve(initialize_path, "espeak_ng_InitializePath");
    lib.resolve(initialize, "espeak_ng_Initialize");
    lib.resolve(initialize_output, "espeak_ng_InitializeOutput");
    lib.resolve(status_message, "espeak_ng_GetStatusCodeMessage");
    lib.resolve(clear_context, "espeak_ng_ClearErrorContext");
    lib.resolve(set_voice, "espeak_ng_SetVoiceByName");
    lib.resolve(set_callback, "espeak_SetSynthCallback");
    lib.resolve(synthesize, "espeak_ng_Synthesize");
    lib.resolve(cancel, "espeak_ng_Cancel");
    lib.resolve(terminate, "espeak_ng_Terminate");
  }
  detail::dl_handle lib;
  decltype(&espeak_ng_InitializePath) initialize_path;
  decltype(&espeak_ng_Initialize) initialize;
  decltype(&espeak_ng_InitializeOutput) initialize_output;
  decltype(&espeak_ng_GetStatusCodeMessage) status_message;
  decltype(&espeak_ng_ClearErrorContext) clear_context;
  decltype(&espeak_ng_SetVoiceByName) set_voice;
  decltype(&espeak_SetSynthCallback) set_callback;
  decltype(&espeak_ng_Synthesize) synthesize;
  decltype(&espeak_ng_Cancel) cancel;
  decltype(&espeak_ng_Terminate) terminate;
};

// eSpeak NG keeps one engine per process.
std::mutex espeak_mutex;
bool espeak_in_use = false;
std::function<void(const short*, int)>* espeak_sink = nullptr;

int espeak_trampoline(short* samples, int count, espeak_EVENT*) {
  if (espeak_sink && samples && count > 0) (*espeak_sink)(samples, count);
  return 0;
}

class espeak_native_engine : public espeak_engine {
 public:
  espeak_native_engine(const std::string& soname, const std::string& data_path, bool to_memory,
                       std::function<void(const short*, int)> sink)
      : api_(soname), sink_(std::move(sink)) {
    std::lock_guard lock(espeak_mutex);
    if (espeak_in_use) throw std::runtime_error("eSpeak NG is already in use in this process");
    // The espeak_ng_ calls report a missing data folder as a status, where
    // the older espeak_Initialize would end the whole process.
    api_.initialize_path(data_path.empty() ? nullptr : data_path.c_str());
    espeak_ng_ERROR_CONTEXT context = nullptr;
    check(api_.initialize(&context), &context);
    try {
      check(api_.initialize_output(
                to_memory ? ENOUTPUT_MODE_SYNCHRONOUS : ENOUTPUT_MODE_SPEAK_AUDIO, 0, nullptr),
            nullptr);
      check(api_.set_voice(ESPEAKNG_DEFAULT_VOICE), nullptr);
    } catch (...) {
      api_.terminate();
      throw;
    }
    if (to_memory) {
      espeak_sink = &sink_;
      api_.set_callback(&espeak_trampoline);
    }
    espeak_in_use = true;
  }
  ~espeak_native_engine() override {
    std::lock_guard lock(espeak_mutex);
    api_.terminate();
    espeak_sink = nullptr;
    espeak_in_use = false;
  }
  void synth(std::string_view utf8) override {
    const std::string text(utf8);
    check(api_.synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                          nullptr, nullptr),
          nullptr);
  }
  void cancel() override { check(api_.cancel(), nullptr); }

 private:
  void check(espeak_ng_STATUS status, espeak_ng_ERROR_CONTEXT* context) {
    if (status == ENS_OK) return;
    char message[512] = {};
    api_.status_message(status, message, sizeof message);
    if (context) api_.clear_context(context);
    throw std::runtime_error(std::string("eSpeak NG: ") + message);
  }

  espeak_api api_;
  std::function<void(const short*, int)> sink_;
};

}  // namespace

std::unique_ptr<speechd_client> posix_speech::load_speech_dispatcher() {
  return std::make_unique<speechd_native_client>(
      options_.speechd_library, options_.speechd_connect_timeout, options_.speechd_call_timeout);
}

std::unique_ptr<espeak_engine> posix_speech::load_espeak() {
  return std::make_unique<espeak_native_engine>(options_.espeak_library, options_.espeak_data_path,
                                                options_.espeak_to_memory, options_.espeak_samples);
}

std::unique_ptr<scripted_app> posix_speech::scripting_app(const std::string&) {
  throw unavailable("the macOS scripting interface is not available on this system");
}

}  // namespace velmora::speech::platform
