// The main window's session file: every tab's state, written on each tick,
// after a tab is closed and at exit, and read back once at start-up. Also the
// end by signal, which stores what a tick stores before the process goes.
#include <csignal>
#include <map>
#include <set>

#include <wx/notebook.h>

#include "app/mywin.hpp"
#include "app/recovery_store.hpp"
#include "app/session.hpp"
#include "app/session_store.hpp"
#include "app/window_logic.hpp"
#include "io/file_state.hpp"
#include "app/recovery.hpp"
#include "panel/document_panel.hpp"
#include "panel/state_record.hpp"

namespace velmora {

namespace fs = std::filesystem;

fs::path Mywin::session_file() const { return session_->file(); }

void Mywin::save_session() {
  // Without the timer no recovery file is written without cause: a tab with
  // none has its text in the session alone, which the next start reopens.
  (void)store_recovery_and_session(app::autosave_period_ms(autosave_seconds) > 0);
}

void Mywin::restore_session() {
  // A stored tab of the earlier form, changed: its file edited after the
  // session was written was edited by someone else.
  const io::file_baseline stored_changes = io::changes_stored_in(session_file());
  // Read before the recovery question when it was asked; else now.
  const std::optional<io::json> stored_session = session_read_ ? std::move(stored_session_) : session_->load();
  stored_session_.reset();
  session_read_ = false;
  const std::map<std::u32string, io::json> saved_copies = std::move(saved_copies_);
  saved_copies_.clear();
  if (!stored_session) return;  // no session yet, or none that can be read: nothing to restore
  const io::json& session = *stored_session;
  recovery_->note_revision(app::stored_revision(session));
  // The tabs recovered at this start: their stored copies are passed over
  // on purpose, as are the documents whose recovery was declined.
  std::set<std::u32string> recovered_keys;
  for (const DocumentPanel* doc : documents()) recovered_keys.insert(doc->document_key());
  // The tabs reopened here, each with the stored tab it came from.
  std::map<std::u32string, std::size_t> reopened;

  const io::json records = app::stored_documents(session);
  for (std::size_t index = 0; index < records.size(); ++index) {
    bool reopened_here = false;
    // A save of it that a crash cut short left its temporary file beside it.
    app::remove_leftovers_beside(records[index]);
    try {
      const std::u32string key = app::stored_document_key(records[index]);
      if (recovered_keys.contains(key) || recovery_->discarded(key)) continue;
      if (const auto earlier = reopened.find(key); earlier != reopened.end()) {
        // A second copy of a document already open here: its text lives
        // only in the file.
        session_->not_restored(index, "the same document as stored tab " + std::to_string(earlier->second + 1));
        continue;
      }
      // A newer copy that holds what the file holds comes back in its place;
      // so does a changed copy that its file holds by now: neither is an
      // unsaved change.
      const auto saved = saved_copies.find(key);
      const io::json* record = saved != saved_copies.end() ? &saved->second : &records[index];
      io::json unchanged;
      if (saved == saved_copies.end() && panel::truthy(record->value("changed", io::json(false))) &&
          app::holds_its_file_text(*record)) {
        unchanged = *record;
        unchanged["changed"] = false;
        record = &unchanged;
      }
      const app::stored_tab stored = app::stored_tab_of(*record);
      DocumentPanel* doc = add_document(stored.path, stored.source_url, stored.content, stored.untitled_name, false);
      reopened_here = true;
      reopened.emplace(doc->document_key(), index);
      doc->restore_state(*record);
      recovery_->reopened(*doc, *record);
      // A copy that its file holds by now knows the file as just read: its
      // own "file" value may name the file as it was before that save.
      doc->file_state = record != &records[index]
                            ? io::file_baseline{}
                            : io::restored_baseline(*record, doc->changed ? stored_changes : io::file_baseline{});
    } catch (const std::exception& e) {
      log_error("restore session", e);
      // A tab that was made holds the text, whatever of the rest failed.
      if (!reopened_here) session_->not_restored(index, e.what());
    }
  }
  const std::vector<DocumentPanel*> docs = documents();
  if (docs.empty()) return;
  // The tab the user was in, by its document: the recovered tabs come first,
  // so the stored number can name another tab now.
  std::size_t selected = app::stored_active_index(session, docs.size());
  if (const std::optional<std::u32string> key = app::stored_active_key(session))
    for (std::size_t i = 0; i < docs.size(); ++i)
      if (docs[i]->document_key() == *key) {
        selected = i;
        break;
      }
  if (notebook()->GetSelection() == static_cast<int>(selected))
    announce_current_tab();  // the notebook reports no change
  else
    notebook()->SetSelection(selected);
}

void Mywin::end_on_signal(int signal_number) {
  autotimer.Stop();
  closing = true;
  guarded("store before ending", [this] { autosave_all(); });
  // A download's temporary file is removed by its worker's own unwinding,
  // which raising the signal would cut short.
  stop_background_work();
  // Ends as the signal would have ended it, so whoever sent it sees that.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace velmora
