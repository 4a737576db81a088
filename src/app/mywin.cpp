// Mywin core: folders and settings, start-up order, tabs, titles, closing,
// and the error log.
#include "app/mywin.hpp"

#include <cstdlib>
#include <iostream>
#include <utility>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "app/bookmark_store.hpp"
#include "app/dictionary_installer.hpp"
#include "app/recovery_store.hpp"
#include "app/session_store.hpp"
#include "app/spelling_options.hpp"
#include "app/window_logic.hpp"
#include "panel/document_identity.hpp"
#include "panel/document_panel.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "wxsupport/wx_text.hpp"
#include "spelling/spell_check.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"
#include "text/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;
using wxsupport::from_wx;
using wxsupport::to_wx;

namespace {

fs::path to_path(const wxString& s) { return fs::path(s.utf8_string()); }

}  // namespace

fs::path application_directory() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = to_path(wxStandardPaths::Get().GetExecutablePath());
  return fs::absolute(exe).parent_path();
}

fs::path safe_user_data_directory() {
  return app::safe_user_data_directory(application_directory(), to_path(wxStandardPaths::Get().GetUserDataDir()),
                                       to_path(wxFileName::GetHomeDir()));
}

Mywin::Mywin(wxWindow* parent, const wxString& title, long long autosave_seconds_)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(850, 650)), base_title(title), autotimer(this) {
  SetName("Velmora, by Orrinwick.");
  choose_folders_and_settings();
  spell_checker_ = std::make_unique<spelling::spell_checker>([this] { return spelling_->aspell_setup(); },
                                                             [this] { return spelling_->language(); });
  dictionaries_ = std::make_unique<dictionary_installer>(*this, *spelling_);
  // A command whose announcement fails has still done its work.
  set_speech_failure_handler([this](const std::exception& e) { log_error("speak", e); });

  make_menu();
  notebook_ = new wxNotebook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNB_TOP);
  setname(notebook_, "Open Markdown documents");
  notebook_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &Mywin::on_page_changed, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) { guarded("close", [&] { close_app(&event); }); });
  Bind(wxEVT_CHAR_HOOK, &Mywin::on_char_hook, this);

  load_bookmarks();
  autosave_seconds = std::max(0LL, autosave_seconds_);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { guarded("autosave", [this] { autosave_all(); }); },
       autotimer.GetId());
  Show();
  Centre(wxBOTH);
  // The documents come once the window is up and the main loop runs: a
  // recovery question shown before a screen reader has seen any window of
  // the program is announced only by its focused button, never its text.
  // The window's first activation is where a screen reader presents it;
  // without a window manager no activation comes, and the fallback asks.
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    event.Skip();
    if (event.GetActive()) queue_start_documents();
  });
  start_fallback_.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { queue_start_documents(); }, start_fallback_.GetId());
  start_fallback_.StartOnce(START_WITHOUT_ACTIVATION_MS);
  // Waiting targets open when the loop is idle: after every pending key,
  // redraw and timer, and never ahead of them.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    if (waiting_targets_.empty()) return;
    guarded("open targets", [this] { open_waiting_targets(); });
    if (!waiting_targets_.empty() && !opening_targets_ && !closing) event.RequestMore();
  });
}

void Mywin::queue_start_documents() {
  if (start_queued_) return;
  start_queued_ = true;
  start_fallback_.Stop();
  // After the activation has been handled, so the window is presented before
  // a question covers it.
  CallAfter([this] { guarded("start", [this] { start_documents(); }); });
}

void Mywin::start_documents() {
  if (documents_started_ || starting_documents_ || closing) return;
  // The recovered count, then the tab the user lands on: both heard.
  const command_speech one_command;
  starting_documents_ = true;
  start_queued_ = true;
  start_fallback_.Stop();
  recover_autosaves();
  restore_session();
  if (notebook_->GetPageCount() == 0) new_document();
  documents_started_ = true;
  // The older copies of what came back, and the files of declined
  // documents, go once the session holds what is open now (and not the
  // declined documents), so a crash before then loses no newest text and
  // brings back nothing the user declined.
  if (recovery_->has_obsolete()) save_session();
  // Started only now: a tick during the recovery question or before the
  // session is read would store a session without tabs over the saved one.
  if (const int period = app::autosave_period_ms(autosave_seconds); period > 0) autotimer.Start(period);
  // Targets that arrived while the question was open follow the restored
  // tabs, in the order they came; the title waits for them.
  if (waiting_targets_.empty())
    update_frame_title();
  else
    schedule_waiting_targets();
}

bool Mywin::title_settling() const { return !documents_started_ || !waiting_targets_.empty() || opening_targets_; }

Mywin::~Mywin() {
  autotimer.Stop();
  start_fallback_.Stop();
  stop_background_work();
  set_speech_failure_handler(nullptr);
}

void Mywin::stop_background_work() {
  // Before the tabs go: no check completes any more, and the busy notices close.
  spell_checker_.reset();
  // No download reports to a window that is going, and none outlives it.
  dictionaries_->stop();
}

app::folder_inputs current_folder_inputs() {
  app::folder_inputs in;
  in.application_directory = application_directory();
  std::error_code ec;
  in.portable = fs::is_regular_file(in.application_directory / "portable.ini", ec);
  in.home = to_path(wxFileName::GetHomeDir());
  in.toolkit_user_data_dir = to_path(wxStandardPaths::Get().GetUserDataDir());
  in.toolkit_documents_dir = to_path(wxStandardPaths::Get().GetDocumentsDir());
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) in.xdg_config_home = xdg;
  return in;
}

void Mywin::choose_folders_and_settings() {
  const app::folder_inputs in = current_folder_inputs();
  application_directory = in.application_directory;
  portable = in.portable;
  std::error_code ec;
  const app::folder_plan plan = app::choose_folders(in);

  data_directory = plan.data_directory;
  fs::create_directories(data_directory);
  settings_file = plan.settings_file;
  // The store writes its file only on a change; its folder must be there then.
  fs::create_directories(settings_file.parent_path());
  config = std::make_unique<wxFileConfig>("Velmora", "Orrinwick", wxString::FromUTF8(settings_file.string()),
                                          wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  config->SetExpandEnvVars(false);

  default_documents_directory = plan.default_documents;
  fs::create_directories(default_documents_directory);
  const fs::path stored = to_path(config->Read("working_directory", wxString::FromUTF8(default_documents_directory.string())));
  working_directory = !stored.empty() && fs::is_directory(stored, ec) ? stored : default_documents_directory;
  fs::create_directories(working_directory);

  spelling_ = std::make_unique<spelling_options>(application_directory, data_directory,
                                                 from_wx(config->Read("spell_language", "en_GB")),
                                                 from_wx(config->Read("aspell_path", "")));
  recovery_ = std::make_unique<recovery_store>(
      data_directory / "recovery", [this](std::string_view context, const std::exception& e) { log_error(context, e); });
  const auto log = [this](std::string_view context, std::string_view message) { log_error(context, message); };
  session_ = std::make_unique<session_store>(data_directory / "session.json", log);
  bookmarks_ = std::make_unique<bookmark_store>(data_directory / "bookmarks.json", log);

  reader_options_.show_headings = config->ReadBool("show_headings", true);
  reader_options_.show_formatting = config->ReadBool("show_formatting", true);
  reader_options_.show_lists = config->ReadBool("show_lists", true);
}

bool Mywin::store_settings() {
  bool stored = false;
  {
    wxLogNull quiet;
    stored = config->Flush();
  }
  if (stored) return true;
  // The store would try again, and report again, when it goes at exit.
  if (auto* file = dynamic_cast<wxFileConfig*>(config.get())) file->DisableAutoSave();
  wxMessageBox("Could not store the setting:\n" + wxString::FromUTF8(app::settings_write_failure(settings_file)) +
                   "\nThe change holds until Velmora closes.",
               "Settings error", wxOK | wxICON_ERROR, nullptr);
  return false;
}

// Tabs.

std::u32string Mywin::next_untitled_name() {
  const auto pages = documents();
  return app::next_untitled_name(untitled_counter, [&pages](const std::u32string& name) {
    for (const DocumentPanel* p : pages)
      if (p->untitled_name == name) return true;
    return false;
  });
}

DocumentPanel* Mywin::current_document() const {
  const int sel = notebook_ ? notebook_->GetSelection() : wxNOT_FOUND;
  if (sel == wxNOT_FOUND) return nullptr;
  return dynamic_cast<DocumentPanel*>(notebook_->GetPage(static_cast<size_t>(sel)));
}

std::vector<DocumentPanel*> Mywin::documents() const {
  std::vector<DocumentPanel*> out;
  if (!notebook_) return out;
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i)
    if (auto* p = dynamic_cast<DocumentPanel*>(notebook_->GetPage(i))) out.push_back(p);
  return out;
}

DocumentPanel* Mywin::add_document(std::optional<std::u32string> path, std::optional<std::u32string> source_url,
                                   std::u32string_view content, std::optional<std::u32string> title, bool select) {
  auto* doc = new DocumentPanel(*this, std::move(path), std::move(source_url), content, std::move(title));
  // Behind a modal dialog (a later start handed a file over) the tab opens
  // without coming to the front: GTK's accessibility reports every page
  // change as the focus moving to the tab list, also in a window that is not
  // the active one, and the screen reader would leave the dialog the user
  // is in.
  if (wxsupport::modal_dialog()) select = false;
  const unsigned reported = page_changes_;
  notebook_->AddPage(doc, to_wx(doc->display_name()), select);
  // The GTK notebook reports no change when its first page arrives; the
  // user hears the new tab all the same.
  if (select && page_changes_ == reported) announce_current_tab();
  doc->update_tab_title();
  if (select) doc->active_ctrl()->SetFocus();
  return doc;
}

void Mywin::new_document() { add_document(); }

int Mywin::find_open_path(std::u32string_view path) const {
  const std::u32string wanted = panel::document_key(std::u32string(path), std::nullopt, U"");
  for (size_t i = 0; i < notebook_->GetPageCount(); ++i) {
    const auto* doc = dynamic_cast<const DocumentPanel*>(notebook_->GetPage(i));
    if (!doc || !doc->path || doc->path->empty()) continue;
    if (doc->document_key() == wanted) return static_cast<int>(i);
  }
  return wxNOT_FOUND;
}

void Mywin::close_current_tab() {
  // "Saved ..." of the question's Yes is heard out before the tab landed on.
  const command_speech one_command;
  const int sel = notebook_->GetSelection();
  if (sel == wxNOT_FOUND) return;
  auto* doc = dynamic_cast<DocumentPanel*>(notebook_->GetPage(static_cast<size_t>(sel)));
  if (doc && !confirm_close_document(doc)) return;
  // While a page goes, the notebook reports the change with the going page
  // still selected; the user hears where they have landed once it is gone.
  deleting_page_ = true;
  notebook_->DeletePage(static_cast<size_t>(sel));
  deleting_page_ = false;
  if (notebook_->GetPageCount() == 0 && !closing)
    new_document();
  else if (notebook_->GetSelection() != wxNOT_FOUND)
    announce_current_tab();
  save_session();
}

void Mywin::next_tab() {
  if (auto page = app::cycle_page(notebook_->GetSelection(), 1, static_cast<int>(notebook_->GetPageCount())))
    notebook_->SetSelection(static_cast<size_t>(*page));
}

void Mywin::previous_tab() {
  if (auto page = app::cycle_page(notebook_->GetSelection(), -1, static_cast<int>(notebook_->GetPageCount())))
    notebook_->SetSelection(static_cast<size_t>(*page));
}

void Mywin::on_page_changed(wxBookCtrlEvent& event) {
  event.Skip();
  if (deleting_page_) return;
  ++page_changes_;
  guarded("page change", [this] { announce_current_tab(); });
}

void Mywin::announce_current_tab() {
  update_frame_title();
  DocumentPanel* doc = current_document();
  if (!doc) return;
  wxTextCtrl* ctrl = doc->active_ctrl();
  // Once the notebook has finished its own handling; not when another tab
  // (or the other view) has come in front meanwhile. The queue runs its
  // calls tab by tab, not in the order they came: after switches quicker
  // than the queue (a start opening files, Ctrl+Tab pressed again), the
  // call of a tab the user has left could run last, and what they type
  // would change a text not on screen. Queued on the tab, so a tab closed
  // meanwhile takes the call with it.
  doc->CallAfter([this, doc, ctrl] {
    if (current_document() == doc && doc->active_ctrl() == ctrl) ctrl->SetFocus();
  });
  speak(doc->display_name() + (doc->changed ? U", modified" : U""), true);
}

void Mywin::update_frame_title() {
  if (title_settling()) return;
  const DocumentPanel* doc = current_document();
  std::optional<std::u32string> name;
  if (doc) name = doc->display_name();
  SetTitle(to_wx(app::frame_title(name, doc && doc->changed, from_wx(base_title))));
}

void Mywin::with_document(const std::function<void(DocumentPanel&)>& command) {
  if (DocumentPanel* doc = current_document()) command(*doc);
}

void Mywin::close_app(wxCloseEvent* event) {
  // Each tab saved on the way out says so, one after the other.
  const command_speech one_command;
  closing = true;
  const auto docs = documents();
  for (auto it = docs.rbegin(); it != docs.rend(); ++it) {
    if (!confirm_close_document(*it)) {
      closing = false;
      if (event && event->CanVeto()) event->Veto();
      // Targets that came meanwhile open now.
      schedule_waiting_targets();
      return;
    }
  }
  save_session();
  autotimer.Stop();
  start_fallback_.Stop();
#ifdef __WXGTK__
  // The notebook's pages leave it one by one as the window goes. GTK's
  // accessible for each page, told it has no parent any more, gives the
  // screen reader's bridge its name by asking the notebook for the tab label
  // of a page that is no longer there, and GTK reports a critical on stderr.
  // Without shown tabs it has no label to ask for; nobody sees them now.
  gtk_notebook_set_show_tabs(GTK_NOTEBOOK(notebook_->GetHandle()), FALSE);
#endif
  Destroy();
}

// Error log.

fs::path Mywin::error_log_file() const { return data_directory / "velmora.log"; }

void Mywin::log_error(std::string_view context, const std::exception& error) noexcept {
  log_error(context, std::string_view(error.what()));
}

void Mywin::log_error(std::string_view context, std::string_view message) noexcept {
  try {
    app::append_error_log(error_log_file(), context, message);
  } catch (...) {
    // Not even the log's path could be formed: the entry is lost.
  }
}

void Mywin::guarded(std::string_view what, const std::function<void()>& handler) noexcept {
  std::string message;
  try {
    handler();
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown error";
  }
  try {
    std::cerr << "velmora: " << what << ": " << message << std::endl;
  } catch (...) {
  }
  log_error(what, std::string_view(message));
}

}  // namespace velmora
