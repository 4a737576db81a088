#include "spelling/aspell_runner.hpp"

#include <csignal>
#include <cstdlib>
#include <mutex>

#include <gio/gio.h>

#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::spelling {

namespace {

// GLib objects released on every path.
template <typename T>
struct gobject_ptr {
  T* p = nullptr;
  explicit gobject_ptr(T* ptr) : p(ptr) {}
  ~gobject_ptr() {
    if (p) g_object_unref(p);
  }
  gobject_ptr(const gobject_ptr&) = delete;
  gobject_ptr& operator=(const gobject_ptr&) = delete;
};

struct bytes_ptr {
  GBytes* p = nullptr;
  ~bytes_ptr() {
    if (p) g_bytes_unref(p);
  }
};

struct error_ptr {
  GError* p = nullptr;
  ~error_ptr() {
    if (p) g_error_free(p);
  }
};

// A main context of our own, made the thread's default for GIO's callbacks
// while the run lasts, so a run works on any thread and never dispatches the
// GUI's events.
class private_context {
 public:
  private_context() : ctx_(g_main_context_new()) { g_main_context_push_thread_default(ctx_); }
  ~private_context() {
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }
  private_context(const private_context&) = delete;
  private_context& operator=(const private_context&) = delete;
  GMainContext* get() const { return ctx_; }

 private:
  GMainContext* ctx_;
};

struct communication {
  bool done = false;
  bytes_ptr out;
  bytes_ptr err;
  error_ptr error;
};

void communicated(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<communication*>(data);
  g_subprocess_communicate_finish(G_SUBPROCESS(source), result, &c->out.p, &c->err.p, &c->error.p);
  c->done = true;
}

struct deadline_state {
  GCancellable* cancellable;
  bool passed = false;
};

gboolean deadline_passed(gpointer data) {
  auto* d = static_cast<deadline_state*>(data);
  d->passed = true;
  g_cancellable_cancel(d->cancellable);
  return G_SOURCE_REMOVE;
}

gboolean cancel_now(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

// A child that dies before reading all of its input must not take this
// process with it: the write then fails with EPIPE, which the communication
// treats as the end of the input. The child gets the default back.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void child_setup(gpointer) { std::signal(SIGPIPE, SIG_DFL); }

std::u32string decode(GBytes* bytes, const char* which) {
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  try {
    return text::from_utf8(std::string_view(data, size));
  } catch (const text::utf8_error&) {
    throw aspell_error(std::string("Aspell's ") + which + " is not valid UTF-8 text.");
  }
}

bool names_utf8(std::string_view locale) {
  std::string lower;
  for (char c : locale) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

bool inherited_locale_is_utf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return names_utf8(value);
  }
  return false;
}

run_output run_program(const command_line& argv, std::string_view input, std::chrono::milliseconds timeout,
                       std::stop_token stop) {
  if (argv.empty() || argv.front().empty()) throw aspell_error("No Aspell program was given.");
  if (stop.stop_requested()) throw aspell_stopped();
  ignore_sigpipe_once();

  gobject_ptr<GSubprocessLauncher> launcher(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  if (!inherited_locale_is_utf8()) g_subprocess_launcher_setenv(launcher.p, "LC_ALL", "C.UTF-8", TRUE);
  g_subprocess_launcher_set_child_setup(launcher.p, child_setup, nullptr, nullptr);

  std::vector<const gchar*> args;
  for (const std::string& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);

  // The context must be the thread's default before the child exists: the
  // child watch of the communication is attached to it.
  private_context context;
  error_ptr spawn_error;
  gobject_ptr<GSubprocess> child(g_subprocess_launcher_spawnv(launcher.p, args.data(), &spawn_error.p));
  if (!child.p)
    throw aspell_error("Could not start " + argv.front() + ": " +
                       (spawn_error.p ? spawn_error.p->message : "unknown error"));

  gobject_ptr<GCancellable> cancellable(g_cancellable_new());
  communication c;
  bytes_ptr stdin_bytes{g_bytes_new(input.data(), input.size())};
  g_subprocess_communicate_async(child.p, stdin_bytes.p, cancellable.p, communicated, &c);

  deadline_state deadline_data{cancellable.p};
  GSource* deadline = g_timeout_source_new(static_cast<guint>(std::max<long long>(0, timeout.count())));
  g_source_set_callback(deadline, deadline_passed, &deadline_data, nullptr);
  g_source_attach(deadline, context.get());
  {
    // The stop comes from another thread; the communication is cancelled on
    // this one, from its own context, which the attached source wakes. So a
    // closing tab or window ends the run at once instead of at the deadline.
    std::stop_callback on_stop(stop, [&] {
      GSource* now = g_idle_source_new();
      g_source_set_callback(now, cancel_now, g_object_ref(cancellable.p), g_object_unref);
      g_source_attach(now, context.get());
      g_source_unref(now);
    });
    while (!c.done) g_main_context_iteration(context.get(), TRUE);
  }
  g_source_destroy(deadline);
  g_source_unref(deadline);

  if (c.error.p) {
    // Killed and reaped: no child outlives its run.
    g_subprocess_force_exit(child.p);
    g_subprocess_wait(child.p, nullptr, nullptr);
    if (g_error_matches(c.error.p, G_IO_ERROR, G_IO_ERROR_CANCELLED) && !deadline_data.passed) throw aspell_stopped();
    if (g_error_matches(c.error.p, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      throw aspell_error("Aspell did not finish within " + std::to_string(timeout.count() / 1000) +
                         " seconds and was stopped.");
    throw aspell_error(std::string("Could not talk to Aspell: ") + c.error.p->message);
  }

  run_output result;
  if (g_subprocess_get_if_exited(child.p))
    result.exit_status = g_subprocess_get_exit_status(child.p);
  else if (g_subprocess_get_if_signaled(child.p))
    result.exit_status = 128 + g_subprocess_get_term_sig(child.p);
  else
    result.exit_status = -1;
  result.out = decode(c.out.p, "output");
  result.err = decode(c.err.p, "error output");
  return result;
}

std::vector<std::u32string> output_lines(std::u32string_view s) {
  std::vector<std::u32string> lines;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!text::is_line_break(s[i])) continue;
    lines.emplace_back(s.substr(begin, i - begin));
    if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') ++i;
    begin = i + 1;
  }
  if (begin < s.size()) lines.emplace_back(s.substr(begin));
  return lines;
}

}  // namespace velmora::spelling
