// The main window's recovery files: the autosave tick writes the text of
// every changed tab to a file of its own, each store of the session first
// brings the files there are up to date, saving and discarding remove them,
// and at start-up the files an interrupted run left are offered back.
#include <algorithm>
#include <functional>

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

void Mywin::clear_recovery_file(const fs::path& file) {
  recovery_->clear_file(file);
  recovery_->sync_removals();
}

void Mywin::clear_recovery(const DocumentPanel& doc) {
  recovery_->clear(doc);
  recovery_->sync_removals();
}

// A copy of its own, outside any tick: the store before a save.
void Mywin::write_recovery(const DocumentPanel& doc) { recovery_->write(doc, recovery_->next_revision()); }

void Mywin::autosave_all() { store_recovery_and_session(true); }

bool Mywin::store_recovery_and_session(bool every_changed_tab) {
  // Until the stored tabs are back, a session written now would hold none of
  // them and replace the one they are to come from.
  if (!documents_started_) return false;
  const std::uint64_t revision = recovery_->next_revision();
  const std::vector<DocumentPanel*> docs = documents();
  std::vector<const DocumentPanel*> written;
  for (DocumentPanel* doc : docs) {
    try {
      if (!doc->changed || (!every_changed_tab && !recovery_->has_file(*doc))) continue;
      recovery_->write(*doc, revision);
      written.push_back(doc);
    } catch (const std::exception& e) {
      log_error("autosave " + text::to_utf8(doc->display_name()), e);
    }
  }
  try {
    io::json records = io::json::array();
    for (const DocumentPanel* doc : docs) records.push_back(recovery_->stored_state(*doc));
    session_->save(std::move(records), notebook()->GetSelection(), revision);
  } catch (const std::exception& e) {
    log_error("save session", e);
    // The files stay: against the session's older copies they are the newest.
    return false;
  }
  // The session now holds every tab as it is: a copy of an unchanged tab, a
  // copy under a tab's former key, and every older copy are no longer needed.
  for (DocumentPanel* doc : docs) {
    try {
      if (doc->changed) {
        if (std::find(written.begin(), written.end(), doc) != written.end()) recovery_->clear_former(*doc);
      } else if (every_changed_tab || recovery_->has_file(*doc)) {
        recovery_->clear(*doc);
      }
    } catch (const std::exception& e) {
      log_error("autosave " + text::to_utf8(doc->display_name()), e);
    }
  }
  recovery_->clear_obsolete();
  recovery_->sync_removals();
  return true;
}

void Mywin::store_before_save(const DocumentPanel& doc) {
  try {
    write_recovery(doc);
  } catch (const std::exception& e) {
    log_error("autosave " + text::to_utf8(doc.display_name()), e);
    // The session holds the text instead; the file it equals wins over it.
    store_recovery_and_session(false);
  }
}

// A Save As whose write failed leaves the tab standing for the file chosen:
// its copy stops naming the former key, which a crash would otherwise bring
// back. The former copy goes first: while it is there, the copy naming it
// must be too.
void Mywin::settle_failed_save_as(const DocumentPanel& doc) {
  // Without the copy under the key chosen, the former one is all there is.
  std::error_code ec;
  if (!doc.changed || !fs::is_regular_file(recovery_file(doc), ec)) return;
  try {
    recovery_->clear_former(doc);
    recovery_->sync_removals();
    write_recovery(doc);
  } catch (const std::exception& e) {
    log_error("autosave " + text::to_utf8(doc.display_name()), e);
  }
}

void Mywin::recover_autosaves() {
  // The stored session is read first: a document whose newest copy it holds
  // is not asked about.
  stored_session_ = session_->load();
  session_read_ = true;
  if (stored_session_) recovery_->note_revision(app::stored_revision(*stored_session_));

  app::recovery_scan scan = app::scan_recovery_folder(recovery_->directory());
  if (!scan.listed) {
    log_error("list recovery files", std::string_view(scan.list_error));
    return;
  }
  recovery_->note_revision(scan.highest_revision);
  // A save of a document stored here, or a Save As to a new name, that a
  // crash cut short left its temporary file beside that file.
  for (const app::recovery_entry& entry : scan.usable) app::remove_leftovers_beside(entry.state);
  for (const auto& bad : scan.unreadable_files) {
    log_error("read recovery " + bad.name, std::string_view(bad.error));
    recovery_->keep(recovery_->directory() / bad.name);
  }
  for (const fs::path& unusable : scan.unusable_files) recovery_->keep(unusable);
  if (scan.usable.empty()) return;
  const app::save_as_copies saved_as = app::follow_saves_as(scan.usable, app::holds_its_file_text);
  for (const fs::path& superseded : saved_as.superseded) recovery_->make_obsolete(superseded);
  const auto renamed_back = [&](const fs::path& file) {
    return std::find(saved_as.renamed_back.begin(), saved_as.renamed_back.end(), file) != saved_as.renamed_back.end();
  };

  // A session of the earlier form ranks by when it was written.
  double session_written = 0;
  if (const auto stamp = io::current_stamp(session_file())) session_written = static_cast<double>(stamp->modified_ns) / 1e9;
  const app::recovery_plan plan = app::plan_recovery(scan.usable, stored_session_ ? *stored_session_ : io::json(),
                                                     app::holds_its_file_text, session_written);
  for (const app::document_copies& doc : plan.documents) {
    if (const std::string note = app::plan_note(doc, scan.usable); !note.empty())
      log_error("recovery copies of " + text::to_utf8(doc.key), std::string_view(note));
    if (doc.offered()) continue;
    // Not asked about: the session's tab of it comes back with the newest
    // copy, and the older ones go once the session is stored with it.
    if (doc.saved_copy) {
      io::json state = scan.usable[*doc.saved_copy].state;
      state["changed"] = false;
      // A Save As whose new file holds the text: that file comes back where
      // the session has the document under its former key.
      if (const std::u32string& former = scan.usable[*doc.saved_copy].former_key; !former.empty())
        saved_copies_.emplace(former, state);
      saved_copies_.emplace(doc.key, std::move(state));
      recovery_->make_obsolete(scan.usable[*doc.saved_copy].path);
    }
    for (const std::size_t f : doc.older) recovery_->make_obsolete(scan.usable[f].path);
  }
  const std::size_t count = plan.offered_count();
  if (count == 0) return;
  const auto each_offered_file = [&](const std::function<void(const app::recovery_entry&, bool newest)>& act) {
    for (const app::document_copies& doc : plan.documents) {
      if (!doc.offered()) continue;
      for (const std::size_t f : doc.newest) act(scan.usable[f], true);
      for (const std::size_t f : doc.older) act(scan.usable[f], false);
    }
  };
  const auto in_own_tab = [&](const app::recovery_entry& entry) {
    for (const app::document_copies& doc : plan.documents)
      for (const std::size_t f : doc.own_tab)
        if (&scan.usable[f] == &entry) return true;
    return false;
  };

  const int answer = wxMessageBox(wxString::FromUTF8(app::recovery_question(count)), "Autosave recovery",
                                  wxYES_NO | wxICON_QUESTION, nullptr);
  if (answer != wxYES && answer != wxNO) {
    // Dismissed (Escape, the close button): no answer. Nothing is declined
    // and every file offered stays as it is, to be offered again at the
    // next start, where the newest copy of each document wins again.
    each_offered_file([this](const app::recovery_entry& entry, bool) {
      recovery_->keep(entry.path, "It was left for the next start's recovery question");
    });
    // Until the question is answered, what this run stores of those
    // documents says which of them it was not made from.
    for (const app::document_copies& doc : plan.documents)
      if (doc.offered() && !doc.key.empty())
        for (const std::size_t f : doc.newest)
          recovery_->postpone(doc.key, scan.usable[f].revision, app::content_digest(scan.usable[f].state));
    speak(U"Recovery postponed to the next start.", true);
    return;
  }
  if (answer == wxNO) {
    // The documents stay out of the session, which is stored before their
    // files go: a crash in between cannot bring them back unasked.
    // A later text the session holds beside a postponed copy was never
    // offered: it comes back.
    for (const app::document_copies& doc : plan.documents) {
      if (!doc.offered()) continue;
      const auto decline = [&](const app::recovery_entry& entry) {
        if (!doc.session_too && !entry.document_key.empty()) recovery_->discard(entry.document_key);
        recovery_->make_obsolete(entry.path);
      };
      if (!doc.session_too && !doc.key.empty()) recovery_->discard(doc.key);
      for (const std::size_t f : doc.newest) decline(scan.usable[f]);
      for (const std::size_t f : doc.older) decline(scan.usable[f]);
    }
    return;
  }
  each_offered_file([&](const app::recovery_entry& entry, bool newest) {
    if (!newest) {
      recovery_->make_obsolete(entry.path);
      return;
    }
    bool reopened = false;
    if (in_own_tab(entry)) {
      // A postponed text beside a later one of its document, which holds the
      // document's tab: a tab of its own, named for what it is, with no file
      // a save would write over unasked. Its file goes once the session
      // holds the tab.
      try {
        const app::stored_tab stored = app::stored_tab_of(entry.state);
        DocumentPanel* doc =
            add_document(std::nullopt, std::nullopt, stored.content, app::postponed_copy_name(entry.state), false);
        reopened = true;
        // The tab holds the text now, whatever of the rest fails.
        recovery_->make_obsolete(entry.path);
        io::json state = entry.state;
        state["changed"] = true;
        doc->restore_state(state);
      } catch (const std::exception& e) {
        log_error("restore recovery", e);
        if (!reopened) recovery_->keep(entry.path);
      }
      return;
    }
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
      // A copy that stands under its former key: the tab writes a file of
      // that key, and this one goes once the session holds the tab.
      if (renamed_back(entry.path)) recovery_->make_obsolete(entry.path);
      io::json state = entry.state;
      state["changed"] = true;
      doc->restore_state(state);
    } catch (const std::exception& e) {
      log_error("restore recovery", e);
      if (!reopened) recovery_->keep(entry.path);
    }
  });
  // Start-up speaks it as one command with the tab the session then selects,
  // which is heard after it.
  speak(app::recovered_message(count), true);
}

}  // namespace velmora
