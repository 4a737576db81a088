// The main window's bookmarks: adding one at the caret, the Bookmarks dialog
// for the current document with Jump, Delete and Close, the jump in the
// bookmark's mode, and the store in "bookmarks.json". The records themselves
// are built and read in bookmarks.cpp.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "io/atomic_write.hpp"
#include "app/bookmarks.hpp"
#include "app/mywin.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "panel/document_panel.hpp"
#include "panel/state_record.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"

namespace velmora {

namespace fs = std::filesystem;
using panel::to_wx;


fs::path Mywin::bookmark_file() const { return data_directory / "bookmarks.json"; }

void Mywin::load_bookmarks() { bookmarks = app::load_bookmark_list(bookmark_file()); }

void Mywin::save_bookmarks() {
  try {
    atomic_write(bookmark_file(), std::string_view(app::json_text(bookmarks)));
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
  app::json record = app::bookmark_record(doc->document_key(), reader, position, source_position, doc->editor_text());
  if (app::has_duplicate(bookmarks, record)) {
    speak("Bookmark already exists.", true);
    return;
  }
  const std::u32string line = app::bookmark_line_text(record);
  bookmarks.push_back(std::move(record));
  save_bookmarks();
  speak(U"Bookmark added in " + std::u32string(reader ? U"reader" : U"editor") + U" mode, line " + line + U".", true);
}

void Mywin::jump_to_bookmark(const nlohmann::ordered_json& record) {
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
  // Indices into the store of this document's records, row for row.
  std::vector<std::size_t> current = app::bookmarks_of(bookmarks, doc->document_key());

  panel::closable_dialog dialog(this, wxID_ANY, "Bookmarks", wxDefaultPosition, wxSize(620, 420));
  auto* panel = new wxPanel(&dialog);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxArrayString rows;
  for (std::size_t index : current) rows.Add(to_wx(app::bookmark_label(bookmarks[index])));
  auto* list = setname(new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, rows, wxLB_SINGLE),
                       "Bookmarks for the current document. Select a bookmark, then choose Jump or Delete.");
  sizer->Add(list, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* jump = new wxButton(panel, wxID_ANY, "Jump");
  auto* remove = new wxButton(panel, wxID_ANY, "Delete");
  auto* close = new wxButton(panel, wxID_CLOSE, "Close");
  buttons->Add(jump, 0, wxALL, 5);
  buttons->Add(remove, 0, wxALL, 5);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  panel->SetSizer(sizer);
  dialog.SetEscapeId(wxID_CLOSE);

  bool jumped = false;  // a second activation before the dialog has gone does nothing
  const auto on_jump = [&](wxCommandEvent&) {
    if (jumped) return;
    const int row = list->GetSelection();
    if (row == wxNOT_FOUND) {
      speak("No bookmark selected.", true);
      return;
    }
    const nlohmann::ordered_json record = bookmarks[current[static_cast<std::size_t>(row)]];
    jumped = true;
    dialog.finish(wxID_OK);
    // After the dialog has gone: the focus and the speech then belong to the tab.
    CallAfter([this, record] { guarded("jump to bookmark", [&] { jump_to_bookmark(record); }); });
  };
  const auto on_delete = [&](wxCommandEvent&) {
    const int row = list->GetSelection();
    if (row == wxNOT_FOUND) {
      speak("No bookmark selected.", true);
      return;
    }
    const std::size_t index = current[static_cast<std::size_t>(row)];
    bookmarks.erase(index);
    current.erase(current.begin() + row);
    for (std::size_t& i : current)
      if (i > index) --i;
    save_bookmarks();
    list->Delete(static_cast<unsigned>(row));
    if (const int count = static_cast<int>(list->GetCount()); count > 0) list->SetSelection(std::min(row, count - 1));
    speak("Bookmark deleted.", true);
  };
  jump->Bind(wxEVT_BUTTON, on_jump);
  list->Bind(wxEVT_LISTBOX_DCLICK, on_jump);
  remove->Bind(wxEVT_BUTTON, on_delete);
  close->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dialog.finish(wxID_CLOSE); });

  if (!current.empty()) list->SetSelection(0);
  list->SetFocus();
  dialog.ShowModal();
}

}  // namespace velmora
