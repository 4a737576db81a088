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
#include "panel/document_panel.hpp"

namespace velmora {

namespace fs = std::filesystem;

fs::path Mywin::session_file() const { return session_->file(); }

void Mywin::save_session() {
  // Without the timer no recovery file is written without cause: a tab with
  // none has its text in the session alone, which the next start reopens.
  store_recovery_and_session(app::autosave_period_ms(autosave_seconds) > 0);
}

void Mywin::restore_session() {
  // A stored tab of the earlier form, changed: its file edited after the
  // session was written was edited by someone else.
  const io::file_baseline stored_changes = io::changes_stored_in(session_file());
  const std::optional<io::json> stored_session = session_->load();
  if (!stored_session) return;  // no session yet, or none that can be read: nothing to restore
  const io::json& session = *stored_session;
  // The tabs recovered at this start: their stored copies are passed over
  // on purpose, as are the documents whose recovery was declined.
  std::set<std::u32string> recovered_keys;
  for (const DocumentPanel* doc : documents()) recovered_keys.insert(doc->document_key());
  // The tabs reopened here, each with the stored tab it came from.
  std::map<std::u32string, std::size_t> reopened;

  const io::json records = app::stored_documents(session);
  for (std::size_t index = 0; index < records.size(); ++index) {
    const io::json& record = records[index];
    bool reopened_here = false;
    try {
      const app::stored_tab stored = app::stored_tab_of(record);
      const std::u32string key = stored.document_key();
      if (recovered_keys.contains(key) || recovery_->discarded(key)) continue;
      if (const auto earlier = reopened.find(key); earlier != reopened.end()) {
        // A second copy of a document already open here: its text lives
        // only in the file.
        session_->not_restored(index, "the same document as stored tab " + std::to_string(earlier->second + 1));
        continue;
      }
      DocumentPanel* doc = add_document(stored.path, stored.source_url, stored.content, stored.untitled_name, false);
      reopened_here = true;
      reopened.emplace(doc->document_key(), index);
      doc->restore_state(record);
      doc->file_state = io::restored_baseline(record, doc->changed ? stored_changes : io::file_baseline{});
    } catch (const std::exception& e) {
      log_error("restore session", e);
      // A tab that was made holds the text, whatever of the rest failed.
      if (!reopened_here) session_->not_restored(index, e.what());
    }
  }
  if (const std::size_t count = notebook()->GetPageCount(); count > 0)
    notebook()->SetSelection(app::stored_active_index(session, count));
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
