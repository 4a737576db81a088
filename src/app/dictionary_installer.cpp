// The window's dictionary downloads; see dictionary_installer.hpp.
#include "app/dictionary_installer.hpp"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/mywin.hpp"
#include "app/spelling_options.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/speak.hpp"
#include "spelling/busy_notice.hpp"
#include "spelling/gui_mailbox.hpp"

namespace velmora {

namespace {

wxString from_utf8(const std::string& s) { return wxString::FromUTF8(s); }

}  // namespace

dictionary_installer::dictionary_installer(Mywin& window, const spelling_options& options)
    : window_(window), options_(options), mailbox_(spelling::gui_mailbox::open()) {}

dictionary_installer::~dictionary_installer() { stop(); }

void dictionary_installer::stop() {
  // No download reports to a window that is going.
  mailbox_->close();
  // All asked first, so their ends overlap; then each is joined.
  for (auto& [id, run] : runs_) run.worker.request_stop();
  runs_.clear();
}

spelling::install_counts dictionary_installer::install_archive(const std::filesystem::path& archive_path,
                                                               std::string_view package_name) const {
  return spelling::install_dictionary_archive(archive_path, package_name, options_.dictionary_folders(),
                                              settings_.limits.archive);
}

void dictionary_installer::download(const std::string& url, const std::string& display_name) {
  bool https = false;
  try {
    https = spelling::is_https_address(url);
  } catch (const std::exception& e) {
    wxMessageBox("Dictionary download failed:\n" + from_utf8(e.what()), "Dictionary download", wxOK | wxICON_ERROR);
    return;
  }
  if (!https) {
    wxMessageBox(from_utf8(std::string(spelling::HTTPS_ONLY_MESSAGE)), "Dictionary download", wxOK | wxICON_ERROR);
    return;
  }
  const std::string name = spelling::download_display_name(url, display_name);
  const std::uint64_t id = ++started_;
  // Also spoken: a screen reader does not read a window that takes no focus.
  run& started = runs_[id];
  started.busy = std::make_shared<spelling::busy_notice>(&window_, "Downloading " + from_utf8(name) + L"\u2026");

  // The worker reads only its own copies and touches no window; its outcome
  // comes back through the mailbox, which drops it once the window has gone.
  // The window stops and joins it when it goes.
  started.worker = std::jthread([mailbox = mailbox_, this, id, url, name, folders = options_.dictionary_folders(),
                                 limits = settings_.limits](std::stop_token stop) {
    std::optional<spelling::install_counts> counts;
    std::string error;
    try {
      counts = spelling::download_and_install(url, name, folders, limits, stop);
    } catch (const std::exception& e) {
      error = *e.what() ? e.what() : "Unknown error.";
    } catch (...) {
      error = "Unknown error.";
    }
    if (stop.stop_requested()) return;  // the window is going: nobody to tell
    mailbox->post([this, id, counts, error] {
      window_.guarded("dictionary download", [&] { finish(id, counts, error); });
    });
  });
}

void dictionary_installer::finish(std::uint64_t id, const std::optional<spelling::install_counts>& counts,
                                  const std::string& error) {
  const auto done = runs_.find(id);
  if (done == runs_.end()) return;
  // The worker has posted this and is on its way out.
  done->second.worker.join();
  runs_.erase(done);
  // A window on its way out (closed, not yet deleted) reports nothing more.
  if (window_.IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(&window_))) return;
  if (!counts) {
    wxMessageBox("Dictionary download failed:\n" + from_utf8(error), "Dictionary download", wxOK | wxICON_ERROR);
    return;
  }
  std::u32string detail;
  const std::vector<std::u32string> languages = options_.available_aspell_languages();
  for (std::size_t i = 0; i < languages.size(); ++i)
    detail += (i ? U", " : U"\n\nDetected dictionaries: ") + languages[i];
  wxMessageBox("Dictionary installed for this user. Velmora downloaded it from the upstream server; it is not "
               "bundled with Velmora." +
                   wxsupport::to_wx(detail),
               "Dictionary installed", wxOK | wxICON_INFORMATION);
  speak("Dictionary installed.", true);
}

}  // namespace velmora
