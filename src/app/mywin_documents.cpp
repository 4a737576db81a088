// The main window's document commands: opening files and command-line
// targets, fetching addresses, the Open dialog, saving, Save As, the
// question before a changed tab closes, the statistics dialog and the choice
// of the working directory. The work on files and the network lives in
// documents_io, fetch and statistics; this file asks, reports and speaks.
#include <chrono>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include "io/atomic_write.hpp"
#include "io/documents_io.hpp"
#include "io/file_state.hpp"
#include "io/fetch.hpp"
#include "app/mywin.hpp"
#include "io/raw_markdown_url.hpp"
#include "app/statistics_dialog.hpp"
#include "app/window_logic.hpp"
#include "panel/document_panel.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/speak.hpp"
#include "text/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;
using wxsupport::from_wx;
using wxsupport::to_wx;

namespace {

fs::path to_path(std::u32string_view text) { return fs::path(text::to_utf8(text)); }
fs::path to_path(const wxString& s) { return fs::path(s.utf8_string()); }
wxString wx_path(const fs::path& p) { return wxString::FromUTF8(p.string()); }
// A path as the tab holds it. A name that is not UTF-8 cannot be held, so
// it is refused with an error that shows it (bad bytes as U+FFFD).
std::u32string path_text(const fs::path& p) {
  try {
    return text::from_utf8(p.string());
  } catch (const text::utf8_error&) {
    throw io::document_error("Cannot open " + text::to_utf8(text::from_utf8_lossy(p.string())) +
                         ": the file name is not valid UTF-8.");
  }
}

void show_error(const wxString& text, const wxString& caption) {
  wxMessageBox(text, caption, wxOK | wxICON_ERROR, nullptr);
}

// http or https by the URL splitter's reading of the scheme. An address the
// splitter refuses throws url_error: it is no file name either.
bool is_web_address(const std::string& target) {
  const std::string scheme = io::split_url(target).scheme;
  return scheme == "http" || scheme == "https";
}

// The chosen path. GTK's dialogs read it from their widget, which holds
// nothing when the dialog was answered without being shown (as tests answer
// it); then the path the dialog was given stands. Empty means no choice.
wxString chosen_path(const wxFileDialog& dialog) {
  const wxString path = dialog.GetPath();
  return path.empty() ? dialog.wxFileDialogBase::GetPath() : path;
}

// Whether a save of `doc` may replace `file`, the tab's own file. When the
// file changed on disk since the tab read or wrote it (or, after a Save As
// whose write failed, since the user chose it there), the user is asked;
// anything but Yes keeps the file, and the tab as it is. Which program
// changed it cannot be known, so the question does not say.
bool may_write_over(const DocumentPanel& doc, const fs::path& file) {
  if (io::check_file(file, doc.file_state, doc.initial_content) != io::file_check::changed) return true;
  const std::u32string name = path_text(file.filename());
  const wxString since = doc.file_state.chosen ? " was changed on disk since it was chosen in Save As."
                                               : " was changed on disk since this tab read or saved it.";
  const int answer = wxMessageBox(to_wx(name) + since + " Save over it?", "File changed",
                                  wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, nullptr);
  if (answer == wxYES) return true;
  speak(name + U" was not saved.", true);
  return false;
}

}  // namespace

DocumentPanel* Mywin::open_path(std::u32string_view path, bool select) {
  // The tab it selects is announced first; what the open did follows.
  const command_speech one_command;
  const fs::path file = io::absolute_document_path(to_path(path));
  // A save of it that a crash cut short left its temporary file beside it.
  io::remove_abandoned_writes(file);
  const std::u32string file_text = path_text(file);
  const int index = find_open_path(file_text);
  if (index != wxNOT_FOUND) {
    // Behind a modal dialog the tabs stay as they are (see add_document).
    if (!wxsupport::modal_dialog()) notebook()->SetSelection(static_cast<size_t>(index));
    speak("File is already open.", true);
    return dynamic_cast<DocumentPanel*>(notebook()->GetPage(static_cast<size_t>(index)));
  }
  io::create_missing_document(file);
  io::file_stamp seen;
  const std::int64_t seen_at = io::clock_now_ns();
  const std::u32string content = io::read_document(file, &seen);
  DocumentPanel* doc = add_document(file_text, std::nullopt, content, std::nullopt, select);
  doc->file_state = io::file_baseline::seen(seen, seen_at);
  doc->changed = false;
  doc->update_tab_title();
  speak(U"Opened " + path_text(file.filename()), true);
  return doc;
}

DocumentPanel* Mywin::open_url(std::u32string_view url, bool select) {
  const command_speech one_command;
  const std::u32string fetch_address = io::raw_markdown_url(url, url_hosts);
  const std::u32string content = io::fetch_text(text::to_utf8(fetch_address), network_limits);
  DocumentPanel* doc = add_document(std::nullopt, std::u32string(url), content, std::nullopt, select);
  doc->changed = false;
  doc->update_tab_title();
  if (fetch_address != url)
    speak(U"Retrieved raw Markdown from " + std::u32string(url), true);
  else
    speak(U"Retrieved " + std::u32string(url), true);
  return doc;
}

void Mywin::open_startup_target(const std::string& target) {
  try {
    if (is_web_address(target)) {
      open_url(text::from_utf8(target));
      return;
    }
    const fs::path given(target);
    open_path(path_text(given.is_absolute() ? given : working_directory / given));
  } catch (const std::exception& e) {
    show_error("Could not open target:\n" + wxString::FromUTF8(e.what()), "Open error");
  }
}

void Mywin::open_startup_targets(const std::vector<std::string>& targets, bool after_start) {
  // A window on its way out opens nothing more; one that is only asking
  // whether to close keeps them for when it stays.
  if (IsBeingDeleted()) return;
  if (after_start && !targets.empty() && waiting_targets_.empty()) next_target_continues_start_ = true;
  waiting_targets_.insert(waiting_targets_.end(), targets.begin(), targets.end());
  schedule_waiting_targets();
}

void Mywin::schedule_waiting_targets() {
  // Before the start-up documents are in, start_documents asks again; while
  // a turn runs (its error box open), that turn goes on with the rest.
  if (documents_started_ && !opening_targets_ && !closing && !waiting_targets_.empty()) wxWakeUpIdle();
}

void Mywin::open_waiting_targets() {
  // A turn runs already (this call came inside its error box), or the window
  // is closing: a close that is cancelled asks again, one that goes through
  // takes the waiting targets with the window.
  if (opening_targets_ || closing || !documents_started_ || IsBeingDeleted()) return;
  opening_targets_ = true;
  const auto turn_ends = std::chrono::steady_clock::now() + std::chrono::milliseconds(TARGET_TURN_MS);
  do {
    const std::string target = std::move(waiting_targets_.front());
    waiting_targets_.pop_front();
    const command_speech words(std::exchange(next_target_continues_start_, false));
    guarded("open " + target, [&] { open_startup_target(target); });
  } while (!waiting_targets_.empty() && !closing && std::chrono::steady_clock::now() < turn_ends);
  opening_targets_ = false;
  if (!closing && waiting_targets_.empty()) update_frame_title();
}

void Mywin::openfile() {
  wxFileDialog dialog(this, "Open Markdown file", wx_path(working_directory), wxEmptyString,
                      "Markdown files|*.md;*.markdown;*.txt|All files|*.*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE);
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  dialog.GetPaths(paths);
  open_paths(std::vector<wxString>(paths.begin(), paths.end()));
}

void Mywin::open_paths(const std::vector<wxString>& paths) {
  // One command: every file chosen is heard opening.
  const command_speech one_command;
  for (const wxString& path : paths) {
    try {
      open_path(from_wx(path));
    } catch (const std::exception& e) {
      show_error("Could not open " + path + ":\n" + wxString::FromUTF8(e.what()), "Open error");
    }
  }
}

bool Mywin::save_document(DocumentPanel* doc, bool force_save_as) {
  if (!doc) return false;
  // Under the key the document has now; a Save As changes it.
  const fs::path old_recovery_file = recovery_file(*doc);
  // A file chosen in the dialog was the user's choice there, its
  // replacement asked about; the tab's own file is checked first.
  bool chosen_now = false;
  if (force_save_as || !doc->path || doc->path->empty()) {
    const wxString default_name = to_wx(app::save_as_default_name(doc->display_name()));
    wxFileDialog dialog(this, "Save Markdown file", wx_path(working_directory), default_name,
                        "Markdown files|*.md|Text files|*.txt|All files|*.*",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return false;
    const wxString chosen = chosen_path(dialog);
    if (chosen.empty()) return false;
    doc->path = from_wx(chosen);
    doc->source_url.reset();
    // The file as the user agreed to replace it: should the write fail, a
    // later Save writes there unasked unless it changes meanwhile.
    doc->file_state = io::chosen_to_replace(to_path(*doc->path));
    chosen_now = true;
  }
  const fs::path file = to_path(*doc->path);
  if (!chosen_now && !may_write_over(*doc, file)) return false;
  // One copy of the text, as the file holds it, serves the write and the discard point.
  std::string text = doc->editor->utf8_text();
  // Stored first, so that a crash at any moment of the save brings back the
  // text being saved, changed, or the file that holds it by then.
  if (doc->changed) store_before_save(*doc);
  io::file_stamp written;
  const std::int64_t written_at = io::clock_now_ns();
  try {
    io::atomic_write(file, std::string_view(text), &written);
  } catch (const std::exception& e) {
    if (chosen_now) settle_failed_save_as(*doc);
    show_error("Could not save file:\n" + wxString::FromUTF8(e.what()), "Save error");
    return false;
  }
  // The file is written: whatever follows cannot make the save a failure.
  doc->file_state = io::file_baseline::seen(written, written_at);
  doc->changed = false;
  doc->initial_content = std::move(text);
  doc->update_tab_title();
  // The session is stored with the tab unchanged before its recovery files
  // go (the store removes them): else, after a crash, the session's older
  // copy of the text would come back in place of what the file now holds.
  if (store_recovery_and_session(app::autosave_period_ms(autosave_seconds) > 0))
    clear_recovery_file(old_recovery_file);
  speak(U"Saved " + path_text(file.filename()) + U".", true);
  return true;
}

bool Mywin::savefile() { return save_document(current_document()); }

bool Mywin::saveas() { return save_document(current_document(), true); }

bool Mywin::confirm_close_document(DocumentPanel* doc) {
  if (!doc || !doc->changed) return true;
  const int answer = wxMessageBox("Save changes to " + to_wx(doc->display_name()) + " before closing?",
                                  "Unsaved changes", wxYES_NO | wxCANCEL | wxICON_QUESTION, nullptr);
  if (answer == wxYES) return save_document(doc);
  if (answer != wxNO) return false;
  doc->discard_changes();
  // The answer is stored before the recovery files go (the store removes
  // them): a crash in between cannot bring the discarded text back.
  save_session();
  return true;
}

void Mywin::show_statistics() {
  DocumentPanel* doc = current_document();
  if (!doc) return;
  show_statistics_dialog(this, doc->editor_text());
}

void Mywin::choose_working_directory() {
  wxDirDialog dialog(this, "Choose working directory", wx_path(working_directory),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty()) return;
  set_working_directory(dialog.GetPath());
}

void Mywin::set_working_directory(const wxString& folder) {
  working_directory = to_path(folder);
  config->Write("working_directory", folder);
  const bool stored = store_settings();
  load_bookmarks();
  if (stored) speak("Working directory set to " + folder.utf8_string(), true);
}

}  // namespace velmora
