// DocumentPanel find: the Find dialog with its structure filters, stepping
// through the matches with wrap-around, and the one routine that moves the
// caret to a source range in either mode.
#include <algorithm>

#include <wx/checklst.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "panel/document_panel.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"

namespace velmora {

using wxsupport::from_wx;
using wxsupport::to_wx;

const std::vector<DocumentMatch>& DocumentPanel::source_matches(std::u32string_view query,
                                                                const std::set<std::u32string>& filters) const {
  return cache_.matches(query, filters);
}

void DocumentPanel::jump_to_source_range(std::int64_t start, std::optional<std::int64_t> end,
                                         std::u32string_view announce) {
  // A tab brought back to the front is named first; the jump's words follow.
  const command_speech one_command;
  start = std::max<std::int64_t>(0, start);
  const std::int64_t stop = end ? std::max(start, *end) : start;
  // Focus first, then the caret, so a screen reader follows the caret.
  if (readonly) {
    take_focus(reader);
    refresh_reader(static_cast<std::size_t>(start));
    if (auto at = panel::reader_offset_for_source(reader_view, static_cast<std::size_t>(start)))
      reader->SetInsertionPoint(std::min<long>(static_cast<long>(*at), reader->GetLastPosition()));
  } else {
    auto capped = [this](std::int64_t n) { return static_cast<long>(std::min<std::int64_t>(n, editor->GetLastPosition())); };
    take_focus(editor);
    editor->SetSelection(capped(start), capped(stop));
    editor->SetInsertionPoint(capped(start));
  }
  if (!announce.empty()) speak(announce, true);
}

void DocumentPanel::find_next(bool backwards) {
  if (find_text.empty()) {
    show_find_dialog();
    return;
  }
  const std::vector<DocumentMatch>& matches = source_matches(find_text, find_filters);
  // The reader caret stands for a whole block. While it is still where the
  // last find put it, step on from that match, as in the editor; otherwise
  // every later match in the block would be out of reach.
  std::size_t position = source_position();
  if (readonly && last_find_start >= 0 && last_find_reader_caret == reader->GetInsertionPoint())
    position = static_cast<std::size_t>(last_find_start);
  const auto step = panel::choose_match(matches, position, backwards, last_find_start < 0);
  if (!step) {
    speak("No matches found.", true);
    return;
  }
  const DocumentMatch& m = matches[step->index];
  last_find_start = static_cast<long>(m.start);
  jump_to_source_range(static_cast<std::int64_t>(m.start), static_cast<std::int64_t>(m.end),
                       panel::find_announcement(m, step->wrapped));
  if (readonly) last_find_reader_caret = reader->GetInsertionPoint();
}

void DocumentPanel::show_find_dialog() {
  wxDialog dialog(this, wxID_ANY, "Find", wxDefaultPosition, wxSize(560, 430),
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Find text:"), 0, wxALL, 8);
  auto* field = setname(new wxTextCtrl(&dialog, wxID_ANY, to_wx(find_text)), "Find text");
  sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Search in:"), 0, wxALL, 8);
  wxArrayString labels;
  for (auto label : panel::FIND_FILTER_LABELS) labels.Add(to_wx(label));
  auto* filters = setname(new wxCheckListBox(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, labels),
                          "Find filters. Check one or more document structure types.");
  for (unsigned i = 0; i < panel::FIND_FILTER_LABELS.size(); ++i) {
    const std::u32string label(panel::FIND_FILTER_LABELS[i]);
    filters->Check(i, find_filters.empty() ? label == panel::ALL_TEXT : find_filters.contains(label));
  }
  sizer->Add(filters, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizer(sizer);
  field->SetFocus();
  field->SetSelection(-1, -1);
  if (dialog.ShowModal() != wxID_OK) return;

  find_text = from_wx(field->GetValue());
  find_filters.clear();
  for (unsigned i = 0; i < panel::FIND_FILTER_LABELS.size(); ++i)
    if (filters->IsChecked(i)) find_filters.emplace(panel::FIND_FILTER_LABELS[i]);
  if (find_filters.empty()) find_filters.emplace(panel::ALL_TEXT);
  last_find_start = -1;
  find_next(false);
}

}  // namespace velmora
