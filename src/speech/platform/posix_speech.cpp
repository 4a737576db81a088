// Speech Dispatcher through libspeechd and eSpeak NG through libespeak-ng,
// each opened with dlopen and driven through the functions of its header.
#include "speech/platform/posix_speech.hpp"

#include <espeak-ng/espeak_ng.h>
#include <libspeechd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <sys/socket.h>

#include "speech/platform/dl_handle.hpp"

namespace velmora::speech::platform {
namespace {

// --- Speech Dispatcher ---------------------------------------------------

struct speechd_api {
  explicit speechd_api(const std::string& soname) : lib(soname) {
    lib.resolve(open2, "spd_open2");
    lib.resolve(close, "spd_close");
    lib.resolve(say, "spd_say");
    lib.resolve(cancel, "spd_cancel");
    lib.resolve(notification_on, "spd_set_notification_on");
    lib.resolve(client_id, "spd_get_client_id");
  }
  detail::dl_handle lib;
  decltype(&spd_open2) open2;
  decltype(&spd_close) close;
  decltype(&spd_say) say;
  decltype(&spd_cancel) cancel;
  decltype(&spd_set_notification_on) notification_on;
  decltype(&spd_get_client_id) client_id;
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

// A connection and the calls in flight on it. The library waits for the
// server's answer without a limit, so every call runs on a thread of its own
// and the caller waits for it no longer than the deadline. A call that
// misses it gives the connection up: its socket is shut down, which ends the
// library's waits, and the call's thread closes the connection once the
// library returns.
struct speechd_link {
  speechd_link(std::shared_ptr<speechd_api> a, SPDConnection* c) : api(std::move(a)), conn(c) {}
  std::shared_ptr<speechd_api> api;
  SPDConnection* conn;
  std::mutex m;
  std::condition_variable cv;
  bool abandoned = false;
  bool closed = false;
};

class speechd_native_connection : public speechd_connection {
 public:
  speechd_native_connection(std::shared_ptr<speechd_api> api, SPDConnection* conn,
                            std::chrono::milliseconds call_timeout)
      : link_(std::make_shared<speechd_link>(std::move(api), conn)), timeout_(call_timeout) {
    conn->callback_begin = &trampoline;
    conn->callback_end = &trampoline;
    conn->callback_cancel = &trampoline;
    conn->callback_pause = &trampoline;
    conn->callback_resume = &trampoline;
    const int id = link_->api->client_id(conn);
    id_ = id < 0 ? 0 : static_cast<std::size_t>(id);
    std::lock_guard lock(registry_mutex);
    registry.emplace(id_, this);
  }
  ~speechd_native_connection() override {
    try {
      close();
    } catch (const std::exception&) {
      // a server that does not answer: the connection is given up already
    }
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
    if (link_->abandoned) return;
    call([](speechd_api& api, SPDConnection* c) {
      api.close(c);
      return 0;
    }, true);
  }

 private:
  void usable() const {
    if (closed_) throw std::runtime_error("the Speech Dispatcher connection is closed");
    if (link_->abandoned)
      throw std::runtime_error("Speech Dispatcher stopped answering; the connection was given up");
  }

  // Runs `f` on its own thread; its result, or an error once the deadline
  // has passed. `closes`: `f` closes the connection itself.
  int call(std::function<int(speechd_api&, SPDConnection*)> f, bool closes = false) {
    struct outcome {
      bool done = false;
      int value = 0;
    };
    auto result = std::make_shared<outcome>();
    auto link = link_;
    std::thread([link, result, f = std::move(f), closes] {
      const int value = f(*link->api, link->conn);
      std::lock_guard lock(link->m);
      if (closes) link->closed = true;
      result->value = value;
      result->done = true;
      if (link->abandoned && !link->closed) {
        link->api->close(link->conn);
        link->closed = true;
      }
      link->cv.notify_all();
    }).detach();

    std::unique_lock lock(link->m);
    if (link->cv.wait_for(lock, timeout_, [&] { return result->done; })) return result->value;
    link->abandoned = true;
    // A close under way may have let go of the socket already, and its
    // number may belong to another file by now.
    if (!link->closed && !closes) ::shutdown(link->conn->socket, SHUT_RDWR);
    lock.unlock();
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

  std::shared_ptr<speechd_link> link_;
  std::chrono::milliseconds timeout_;
  bool closed_ = false;
  std::size_t id_ = 0;
  std::function<void(speechd_event)> handler_;
  std::set<speechd_event> wanted_;
  std::set<speechd_event> notified_;
};

// One connect attempt. The library's connect waits for the server's answer
// without a limit, so it runs on a thread of its own; the caller waits for it
// no longer than its deadline, and an attempt still under way is kept for
// the next caller. One left behind when the client goes closes what it got.
struct speechd_attempt {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, orphaned = false;
  SPDConnection* conn = nullptr;
  std::string error;
};

class speechd_native_client : public speechd_client {
 public:
  speechd_native_client(const std::string& soname, std::chrono::milliseconds connect_timeout,
                        std::chrono::milliseconds call_timeout)
      : api_(std::make_shared<speechd_api>(soname)),
        connect_timeout_(connect_timeout),
        call_timeout_(call_timeout) {}
  ~speechd_native_client() override {
    std::lock_guard lock(pending_mutex_);
    if (!pending_) return;
    std::lock_guard attempt_lock(pending_->m);
    pending_->orphaned = true;
    if (pending_->done && pending_->conn) api_->close(pending_->conn);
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
  std::shared_ptr<speechd_attempt> start(const std::string& client_name) {
    auto state = std::make_shared<speechd_attempt>();
    std::thread([api = api_, state, client_name] {
      char* error = nullptr;
      SPDConnection* conn = api->open2(client_name.c_str(), nullptr, nullptr, SPD_MODE_THREADED,
                                       nullptr, 1, &error);
      std::string why = error ? error : "Speech Dispatcher could not be reached";
      std::free(error);
      std::lock_guard lock(state->m);
      if (state->orphaned) {
        if (conn) api->close(conn);
        return;
      }
      state->conn = conn;
      state->error = std::move(why);
      state->done = true;
      state->cv.notify_all();
    }).detach();
    return state;
  }

  std::shared_ptr<speechd_api> api_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds call_timeout_;
  std::mutex pending_mutex_;
  std::shared_ptr<speechd_attempt> pending_;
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
