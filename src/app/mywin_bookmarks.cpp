// The main window's bookmark commands: adding one at the caret, the
// Bookmarks dialog for the current document, the jump in the bookmark's mode,
// and the store's file written with a failure shown.
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "app/bookmark_store.hpp"
#include "app/bookmarks.hpp"
#include "app/bookmarks_dialog.hpp"
#include "app/mywin.hpp"
#include "panel/document_panel.hpp"
#include "panel/state_record.hpp"
#include "speech/speak.hpp"

namespace velmora {

namespace fs = std::filesystem;

fs::path Mywin::bookmark_file() const { return bookmarks_->file(); }

void Mywin::load_bookmarks() { bookmarks_->load(); }

void Mywin::save_bookmarks() {
  try {
    bookmarks_->save();
  } catch (const std::exception& e) {
    wxMessageBox("Could not save bookmarks:\n" + wxString::FromUTF8(e.what()), "Bookmark error", wxOK | wxICON_ERROR);
  }
}

void Mywin::add_bookmark() {
  DocumentPanel* doc = current_document();
  if (!doc) return;
  const bool reader = doc->readonly;
  const std::size_t source_position = doc->source_position();
  const auto position = static_cast<std::size_t>(std::max(0L, doc->active_ctrl()->GetInsertionPoint()));
  io::json record = app::bookmark_record(doc->document_key(), reader, position, source_position, doc->editor_text());
  const std::u32string line = app::bookmark_line_text(record);
  if (!bookmarks_->add(std::move(record))) {
    speak("Bookmark already exists.", true);
    return;
  }
  save_bookmarks();
  speak(U"Bookmark added in " + std::u32string(reader ? U"reader" : U"editor") + U" mode, line " + line + U".", true);
}

void Mywin::jump_to_bookmark(const nlohmann::ordered_json& record) {
  // The mode switch says the new mode and the item; the jump's own words follow them.
  const command_speech one_command;
  DocumentPanel* doc = current_document();
  if (!doc || !app::bookmark_belongs_to(record, doc->document_key())) {
    speak("That bookmark belongs to another document.", true);
    return;
  }
  const app::bookmark_target target = app::jump_target(record);
  // The focus first, then the caret: a screen reader takes a caret move on
  // a control without the focus for the focus change and says nothing more.
  if (target.reader) {
    if (!doc->readonly) doc->toggle_mode();
    doc->refresh_reader(target.source_position);
    doc->reader->SetFocus();
    doc->reader->SetInsertionPoint(static_cast<long>(
        panel::clamp_position(target.position, static_cast<std::size_t>(doc->reader->GetLastPosition()))));
  } else {
    if (doc->readonly) doc->toggle_mode();
    doc->editor->SetFocus();
    doc->editor->SetInsertionPoint(static_cast<long>(
        std::min(target.source_position, static_cast<std::size_t>(doc->editor->GetLastPosition()))));
  }
  speak(U"Jumped to bookmark, line " + app::bookmark_line_text(record) + U".", true);
}

void Mywin::show_bookmarks() {
  DocumentPanel* doc = current_document();
  if (!doc) return;
  show_bookmarks_dialog(this, *bookmarks_, doc->document_key(), [this] { save_bookmarks(); },
                        [this, tab = wxWeakRef<DocumentPanel>(doc)](const io::json& record) {
                          // After the dialog has gone: the focus and the speech then belong to the tab.
                          CallAfter([this, record, tab] {
                            guarded("jump to bookmark", [&] {
                              // A later start may have put another tab in front while the list was
                              // open: the list's own tab comes back first, and is named.
                              const command_speech one_command;
                              if (tab) panel::take_focus(*tab, tab->active_ctrl());
                              jump_to_bookmark(record);
                            });
                          });
                        });
}

}  // namespace velmora
