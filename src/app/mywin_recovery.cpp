// The main window's recovery files: the autosave tick writes the text of
// every changed tab to a file of its own, each store of the session first
// brings the files there are up to date, saving and discarding remove them,
// and at start-up the files an interrupted run left are offered back.
#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include "app/mywin.hpp"
#include "app/recovery.hpp"
#include "app/recovery_store.hpp"
#include "app/session.hpp"
#include "app/session_store.hpp"
#include "io/file_state.hpp"
#include "panel/document_panel.hpp"
#include "speech/speak.hpp"
#include "text/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;

fs::path Mywin::recovery_file_for_key(std::u32string_view document_key) const {
  return recovery_->file_for_key(document_key);
}

fs::path Mywin::recovery_file(const DocumentPanel& doc) { return recovery_->file(doc); }

void Mywin::clear_recovery_file(const fs::path& file) { recovery_->clear_file(file); }

void Mywin::clear_recovery(const DocumentPanel& doc) { recovery_->clear(doc); }

void Mywin::write_recovery(const DocumentPanel& doc) { recovery_->write(doc); }

void Mywin::autosave_all() { store_recovery_and_session(true); }

void Mywin::store_recovery_and_session(bool every_changed_tab) {
  // Until the stored tabs are back, a session written now would hold none of
  // them and replace the one they are to come from.
  if (!documents_started_) return;
  // At the next start a recovery file wins over the tab's stored copy in the
  // session, so it must never hold older text than the session.
  for (DocumentPanel* doc : documents()) {
    try {
      if (!every_changed_tab && !recovery_->has_file(*doc)) continue;
      if (doc->changed)
        write_recovery(*doc);
      else
        clear_recovery(*doc);
    } catch (const std::exception& e) {
      log_error("autosave " + text::to_utf8(doc->display_name()), e);
    }
  }
  try {
    io::json records = io::json::array();
    for (const DocumentPanel* doc : documents()) records.push_back(doc->serialize());
    session_->save(std::move(records), notebook()->GetSelection());
  } catch (const std::exception& e) {
    log_error("save session", e);
  }
}

void Mywin::recover_autosaves() {
  app::recovery_scan scan = app::scan_recovery_folder(recovery_->directory());
  if (!scan.listed) {
    log_error("list recovery files", std::string_view(scan.list_error));
    return;
  }
  for (const auto& bad : scan.unreadable_files) {
    log_error("read recovery " + bad.name, std::string_view(bad.error));
    recovery_->keep(recovery_->directory() / bad.name);
  }
  for (const fs::path& unusable : scan.unusable_files) recovery_->keep(unusable);
  const std::size_t count = scan.usable.size();
  if (count == 0) return;

  const int answer = wxMessageBox(wxString::FromUTF8(app::recovery_question(count)), "Autosave recovery",
                                  wxYES_NO | wxICON_QUESTION, nullptr);
  if (answer != wxYES && answer != wxNO) {
    // Dismissed (Escape, the close button): no answer. Nothing is declined
    // and every file stays as it is, to be offered again at the next start.
    for (const app::recovery_entry& entry : scan.usable)
      recovery_->keep(entry.path, "It was left for the next start's recovery question");
    speak(U"Recovery postponed to the next start.", true);
    return;
  }
  if (answer == wxNO) {
    for (const app::recovery_entry& entry : scan.usable) {
      if (!entry.document_key.empty()) recovery_->discard(entry.document_key);
      clear_recovery_file(entry.path);
    }
    return;
  }
  for (app::recovery_entry& entry : scan.usable) {
    bool reopened = false;
    try {
      const app::stored_tab stored = app::stored_tab_of(entry.state);
      DocumentPanel* doc = add_document(stored.path, stored.source_url, stored.content, stored.untitled_name, false);
      reopened = true;
      // Its file is judged by what the stored copy says it held; a copy of
      // the earlier form, by when the recovered text was stored.
      doc->file_state = io::restored_baseline(entry.state, io::changes_stored_in(entry.path));
      // The tab keeps the file it came from while its key is the one the
      // file was written for.
      recovery_->adopt(*doc, entry.path);
      entry.state["changed"] = true;
      doc->restore_state(entry.state);
    } catch (const std::exception& e) {
      log_error("restore recovery", e);
      if (!reopened) recovery_->keep(entry.path);
    }
  }
  // Start-up speaks it as one command with the tab the session then selects,
  // which is heard after it.
  speak(app::recovered_message(count), true);
}

}  // namespace velmora
