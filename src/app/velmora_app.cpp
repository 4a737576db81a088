// The wx application object and the run of the main loop.
#include "app/velmora_app.hpp"

#include <csignal>
#include <exception>
#include <iostream>

#include <glib-unix.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/weakref.h>

#include "app/mywin.hpp"
#include "app/toolkit_assertions.hpp"
#include "speech/setname.hpp"

namespace velmora {
namespace {

class velmora_app;
velmora_app* running_app = nullptr;
gboolean on_end_signal(gpointer signal_number);

std::string current_error() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

class velmora_app : public wxApp {
 public:
  explicit velmora_app(command_line cmd) : cmd_(std::move(cmd)) {}

  // The command line was read before the display was opened; the toolkit's
  // own parser is not run on it.
  bool OnInit() override {
    SetAppName("Velmora");
    SetVendorName("Orrinwick");
    expose_dialogs();
    try {
      auto* win = new Mywin(nullptr, "Velmora, by Orrinwick.", cmd_.autosave_seconds);
      window_ = win;
      // A logout or a shut-down asks the program to end with SIGTERM or
      // SIGHUP; the handler runs in the main loop, not in the signal.
      running_app = this;
      for (int signal_number : {SIGTERM, SIGHUP})
        g_unix_signal_add(signal_number, on_end_signal, GINT_TO_POINTER(signal_number));
      if (!cmd_.targets.empty())
        win->CallAfter([win, targets = cmd_.targets] { win->open_startup_targets(targets); });
    } catch (...) {
      startup_error = current_error();
      return false;
    }
    return true;
  }

  // An error escaping an event handler must not end the program and lose the
  // open documents: it is reported and the loop goes on.
  bool OnExceptionInMainLoop() override {
    report(current_error());
    return true;
  }
  // Calls queued with CallAfter do not pass through the handler above: an
  // error in one would end the program. The queue goes on after it.
  void ProcessPendingEvents() override {
    try {
      wxApp::ProcessPendingEvents();
    } catch (...) {
      report(current_error());
    }
  }
  void OnUnhandledException() override { report(current_error()); }

  std::string startup_error;

  Mywin* window() const { return window_; }

 private:
  void report(const std::string& message) {
    std::cerr << "velmora: error in an event handler: " << message << std::endl;
    if (window_) window_->log_error("event handler", std::string_view(message));
  }

  command_line cmd_;
  wxWeakRef<Mywin> window_;
};

gboolean on_end_signal(gpointer signal_number) {
  const int sig = GPOINTER_TO_INT(signal_number);
  if (running_app && running_app->window()) running_app->window()->end_on_signal(sig);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  return G_SOURCE_REMOVE;
}

}  // namespace

int run_program(const command_line& cmd, const std::string& program_name) {
  // From the first toolkit call on: no assertion box ever reaches a user.
  wxSetAssertHandler(log_toolkit_assertion);
  auto* app = new velmora_app(cmd);
  wxApp::SetInstance(app);
  std::string arg0 = program_name;
  int argc = 1;
  char* argv[] = {arg0.data(), nullptr};
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "velmora: cannot start the user interface (is there a display?)" << std::endl;
    return 1;
  }
  int status = 0;
  try {
    if (!wxTheApp->CallOnInit()) {
      std::cerr << "velmora: start-up failed: " << app->startup_error << std::endl;
      status = 1;
    } else {
      wxTheApp->OnRun();
      wxTheApp->OnExit();
    }
  } catch (...) {
    std::cerr << "velmora: " << current_error() << std::endl;
    status = 1;
  }
  wxEntryCleanup();
  return status;
}

}  // namespace velmora
