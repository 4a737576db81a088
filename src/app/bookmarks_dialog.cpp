// The Bookmarks dialog; see bookmarks_dialog.hpp.
#include "app/bookmarks_dialog.hpp"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "app/bookmark_store.hpp"
#include "app/bookmarks.hpp"
#include "wxsupport/dialog_parts.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"

namespace velmora {

using wxsupport::to_wx;

// Builds and runs a modal dialog. current maps each list row to the store index of its record, and
// must stay in step with both the list and the store.
void show_bookmarks_dialog(wxWindow* parent, bookmark_store& store, std::u32string_view document_key,
                           const std::function<void()>& save, const std::function<void(const io::json&)>& jump) {
  // Indices into the store of this document's records, row for row.
  std::vector<std::size_t> current = store.of(document_key);

  wxsupport::closable_dialog dialog(parent, wxID_ANY, "Bookmarks", wxDefaultPosition, wxSize(620, 420));
  auto* panel = new wxPanel(&dialog);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxArrayString rows;
  // Labels are added in the order of current, so row i shows store record current[i].
  for (std::size_t index : current) rows.Add(to_wx(app::bookmark_label(store.records()[index])));
  auto* list = setname(new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, rows, wxLB_SINGLE),
                       "Bookmarks for the current document. Select a bookmark, then choose Jump or Delete.");
  sizer->Add(list, 1, wxEXPAND | wxALL, 8);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* jump_button = new wxButton(panel, wxID_ANY, "Jump");
  auto* remove = new wxButton(panel, wxID_ANY, "Delete");
  auto* close = new wxButton(panel, wxID_CLOSE, "Close");
  buttons->Add(jump_button, 0, wxALL, 5);
  buttons->Add(remove, 0, wxALL, 5);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0, wxALL, 5);
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  panel->SetSizer(sizer);
  // Escape acts as Close.
  dialog.SetEscapeId(wxID_CLOSE);

  bool jumped = false;  // a second activation before the dialog has gone does nothing
  const auto on_jump = [&](wxCommandEvent&) {
    if (jumped) return;
    const int row = list->GetSelection();
    if (row == wxNOT_FOUND) {
      speak("No bookmark selected.", true);
      return;
    }
    // The record is copied before the dialog finishes and jump runs, so the callback holds its own
    // value.
    const io::json record = store.records()[current[static_cast<std::size_t>(row)]];
    jumped = true;
    dialog.finish(wxID_OK);
    jump(record);
  };
  const auto on_delete = [&](wxCommandEvent&) {
    const int row = list->GetSelection();
    if (row == wxNOT_FOUND) {
      speak("No bookmark selected.", true);
      return;
    }
    // After the erase, each store index above the removed one drops by one. For current {2, 5, 7},
    // deleting row 1 removes index 5 and leaves {2, 6}.
    const std::size_t index = current[static_cast<std::size_t>(row)];
    store.erase(index);
    current.erase(current.begin() + row);
    for (std::size_t& i : current)
      if (i > index) --i;
    // The store is saved after every delete, through the caller's save callback.
    save();
    list->Delete(static_cast<unsigned>(row));
    // The selection stays on the same row, or moves to the new last row. Deleting row 2 of three
    // selects row 1.
    if (const int count = static_cast<int>(list->GetCount()); count > 0) list->SetSelection(std::min(row, count - 1));
    speak("Bookmark deleted.", true);
  };
  jump_button->Bind(wxEVT_BUTTON, on_jump);
  list->Bind(wxEVT_LISTBOX_DCLICK, on_jump);
  remove->Bind(wxEVT_BUTTON, on_delete);
  close->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { dialog.finish(wxID_CLOSE); });

  // The first row is preselected, so Jump and Delete act at once without a selection step.
  if (!current.empty()) list->SetSelection(0);
  list->SetFocus();
  dialog.ShowModal();
}

}  // namespace velmora
