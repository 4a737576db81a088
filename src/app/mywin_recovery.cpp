// The main window's recovery files: the autosave tick writes the text of
// every changed tab to a file of its own, saving and discarding remove it,
// and at start-up the files an interrupted run left are offered back.
#include <algorithm>
#include <chrono>

#include <wx/msgdlg.h>

#include "io/atomic_write.hpp"
#include "io/json_store.hpp"
#include "app/mywin.hpp"
#include "app/recovery.hpp"
#include "app/session.hpp"
#include "panel/document_panel.hpp"
#include "speech/speak.hpp"
#include "text/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;

fs::path Mywin::recovery_file_for_key(std::u32string_view document_key) const {
  return recovery_directory / app::recovery_file_name(document_key);
}

Mywin::recovery_slot& Mywin::recovery_slot_of(const DocumentPanel& doc) {
  std::erase_if(recovery_slots_, [](const recovery_slot& s) { return !s.doc; });
  const wxWindow* window = &doc;
  auto mine = std::find_if(recovery_slots_.begin(), recovery_slots_.end(),
                           [window](const recovery_slot& s) { return s.doc.get() == window; });
  const std::u32string key = doc.document_key();
  if (mine != recovery_slots_.end() && mine->key == key) return *mine;

  // The first file of this key that no other tab holds.
  const auto taken = [&](const fs::path& file) {
    return std::any_of(recovery_slots_.begin(), recovery_slots_.end(), [&](const recovery_slot& s) {
      return s.doc.get() != window && (s.file == file || s.retired == file);
    });
  };
  fs::path file;
  for (unsigned ordinal = 1;; ++ordinal) {
    file = recovery_directory / app::recovery_file_name(key, ordinal);
    if (!taken(file)) break;
  }
  if (mine == recovery_slots_.end()) {
    recovery_slots_.push_back({const_cast<DocumentPanel*>(&doc), key, file, {}});
    return recovery_slots_.back();
  }
  if (mine->retired.empty()) mine->retired = mine->file;
  mine->key = key;
  mine->file = file;
  if (mine->retired == file) mine->retired.clear();
  return *mine;
}

fs::path Mywin::recovery_file(const DocumentPanel& doc) { return recovery_slot_of(doc).file; }

void Mywin::drop_retired_recovery_file(const DocumentPanel& doc) {
  recovery_slot& slot = recovery_slot_of(doc);
  if (slot.retired.empty()) return;
  const fs::path retired = slot.retired;
  slot.retired.clear();
  clear_recovery_file(retired);
}

void Mywin::clear_recovery_file(const fs::path& file) {
  if (file.empty()) return;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  if (!fs::remove(file, ec) && ec) log_error("clear recovery", fs::filesystem_error("cannot remove", file, ec));
}

void Mywin::clear_recovery(const DocumentPanel& doc) {
  clear_recovery_file(recovery_file(doc));
  drop_retired_recovery_file(doc);
}

void Mywin::write_recovery(const DocumentPanel& doc) {
  const app::json state = doc.serialize();
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const app::json payload = app::recovery_payload(state, doc.document_key(), now);
  atomic_write(recovery_file(doc), std::string_view(app::json_text(payload)));
  drop_retired_recovery_file(doc);
}

void Mywin::autosave_all() {
  for (DocumentPanel* doc : documents()) {
    try {
      if (doc->changed)
        write_recovery(*doc);
      else
        clear_recovery(*doc);
    } catch (const std::exception& e) {
      log_error("autosave " + text::to_utf8(doc->display_name()), e);
    }
  }
  save_session();
}

void Mywin::recover_autosaves() {
  app::recovery_scan scan = app::scan_recovery_folder(recovery_directory);
  if (!scan.listed) {
    log_error("list recovery files", std::string_view(scan.list_error));
    return;
  }
  for (const auto& bad : scan.unreadable_files) log_error("read recovery " + bad.name, std::string_view(bad.error));
  const std::size_t count = scan.usable.size();
  if (count == 0) return;

  const int answer = wxMessageBox(wxString::FromUTF8(app::recovery_question(count)), "Autosave recovery",
                                  wxYES_NO | wxICON_QUESTION, nullptr);
  if (answer != wxYES) {
    for (const app::recovery_entry& entry : scan.usable) {
      if (!entry.document_key.empty()) discarded_recovery_keys.insert(entry.document_key);
      clear_recovery_file(entry.path);
    }
    return;
  }
  for (app::recovery_entry& entry : scan.usable) {
    try {
      const app::stored_tab stored = app::stored_tab_of(entry.state);
      DocumentPanel* doc = add_document(stored.path, stored.source_url, stored.content, stored.untitled_name, false);
      // The tab keeps the file it came from while its key is the one the
      // file was written for.
      if (entry.path.filename().string().starts_with(app::key_digest(doc->document_key())))
        recovery_slots_.push_back({doc, doc->document_key(), entry.path, {}});
      entry.state["changed"] = true;
      doc->restore_state(entry.state);
    } catch (const std::exception& e) {
      log_error("restore recovery", e);
    }
  }
  // Said once start-up is over: selecting the session's tab announces that
  // tab, which would cut this off.
  CallAfter([this, count] { guarded("recovered", [count] { speak(app::recovered_message(count), true); }); });
}

}  // namespace velmora
