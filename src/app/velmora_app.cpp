// The wx application object and the run of the main loop.
#include "app/velmora_app.hpp"

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <glib-unix.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/weakref.h>

#include "app/mywin.hpp"
#include "app/single_instance.hpp"
#include "app/toolkit_assertions.hpp"
#include "app/window_logic.hpp"
#include "io/atomic_write.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"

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

// How long a later start waits for the running program to take its targets.
constexpr std::chrono::seconds handover_patience{5};

std::filesystem::path data_directory() { return app::choose_folders(current_folder_inputs()).data_directory; }

app::handover_request request_of(const command_line& cmd) {
  app::handover_request request;
  std::error_code ec;
  request.working_directory = std::filesystem::current_path(ec).string();
  request.targets = cmd.targets;
  return request;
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
      if (!claim_data_folder()) return false;
      // Holding the data folder, this program is the one writer of its files:
      // a temporary file in it was left by a write that never finished.
      const std::filesystem::path data = data_directory();
      io::remove_abandoned_writes_in(data);
      io::remove_abandoned_writes_in(data / "recovery");
      // Listening before the window is built: a later start during the
      // recovery question is answered, and its targets wait for the window.
      instance_->listen([this](app::handover_request request, std::shared_ptr<app::handover_reply> reply) {
        take_handover(std::move(request), std::move(reply));
      });
      auto* win = new Mywin(nullptr, "Velmora, by Orrinwick.", cmd_.autosave_seconds);
      window_ = win;
      window_built_ = true;
      if (!instance_->listen_problem().empty()) win->log_error("single instance", instance_->listen_problem());
      for (auto& [request, reply] : std::exchange(early_handovers_, {})) take_handover(std::move(request), reply);
      // A logout or a shut-down asks the program to end with SIGTERM or
      // SIGHUP; the handler runs in the main loop, not in the signal.
      running_app = this;
      for (int signal_number : {SIGTERM, SIGHUP})
        g_unix_signal_add(signal_number, on_end_signal, GINT_TO_POINTER(signal_number));
      if (!cmd_.targets.empty())
        win->CallAfter([win, targets = cmd_.targets] { win->open_startup_targets(targets, true); });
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
  // This start gave its targets to the program already running on the data
  // folder: it ends with status 0.
  bool handed_over = false;

  Mywin* window() const { return window_; }
  void stop_listening() {
    if (instance_) instance_->stop_listening();
  }

 private:
  // One program per data folder. Decided before the window creates or
  // writes anything; false when this start is not the one to run.
  bool claim_data_folder() {
    app::instance_claim claim =
        app::claim_data_folder(data_directory(), request_of(cmd_), handover_patience);
    switch (claim.result) {
      case app::instance_claim::outcome::run:
        instance_ = std::move(claim.owner);
        return true;
      case app::instance_claim::outcome::handed_over:
        handed_over = true;
        return false;
      case app::instance_claim::outcome::failed:
        break;
    }
    startup_error = claim.error;
    return false;
  }

  // The later start hears the answer only once its targets are in the
  // window's hands: the queued call decides, so a close that begins before
  // it runs refuses the hand-over rather than losing it.
  void take_handover(app::handover_request request, std::shared_ptr<app::handover_reply> reply) {
    Mywin* w = window_;
    if (!w) {
      if (!window_built_) early_handovers_.emplace_back(std::move(request), std::move(reply));
      return;  // a window that has gone: the reply refuses
    }
    // Queued, as the command line's targets are: an error box of one target
    // is not opened inside the socket's handler.
    w->CallAfter([w, request = std::move(request), reply = std::move(reply)] {
      // Once the close has begun (a question about changed tabs included),
      // the targets would miss the stored session or a window that goes.
      if (w->closing || w->IsBeingDeleted()) return reply->refuse();
      if (!reply->take()) return;
      w->guarded("hand-over", [&] { w->open_handed_over(request); });
    });
  }

  void report(const std::string& message) {
    std::cerr << "velmora: error in an event handler: " << message << std::endl;
    if (window_) window_->log_error("event handler", std::string_view(message));
  }

  command_line cmd_;
  wxWeakRef<Mywin> window_;
  std::unique_ptr<app::instance_owner> instance_;
  std::vector<std::pair<app::handover_request, std::shared_ptr<app::handover_reply>>> early_handovers_;
  bool window_built_ = false;
};

gboolean on_end_signal(gpointer signal_number) {
  const int sig = GPOINTER_TO_INT(signal_number);
  // The program ends without unwinding: its socket's file goes first.
  if (running_app) running_app->stop_listening();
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
  // A program already running on the data folder takes this start's
  // targets. Asked before the display is opened: the toolkit writes files
  // of its own (the accessibility bridge's socket) as it starts.
  app->SetAppName("Velmora");
  app->SetVendorName("Orrinwick");
  try {
    if (auto early = app::hand_over_if_running(data_directory(), request_of(cmd), handover_patience)) {
      wxApp::SetInstance(nullptr);
      delete app;
      if (early->result == app::instance_claim::outcome::handed_over) return 0;
      std::cerr << "velmora: " << early->error << std::endl;
      // Started from a menu, the user neither sees the error stream nor
      // gets a window: they hear why nothing happened.
      speak(early->error, true);
      return 1;
    }
  } catch (...) {
    // The claim after the display opens decides and reports.
  }
  std::string arg0 = program_name;
  int argc = 1;
  char* argv[] = {arg0.data(), nullptr};
  if (!wxEntryStart(argc, argv)) {
    std::cerr << "velmora: cannot start the user interface (is there a display?)" << std::endl;
    return 1;
  }
  // Not sooner: the start of the toolkit replaces the log target it used
  // while starting (which writes to the error stream) with its own boxes.
  install_toolkit_log();
  int status = 0;
  try {
    if (!wxTheApp->CallOnInit()) {
      if (app->handed_over) {
        wxEntryCleanup();
        return 0;
      }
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
