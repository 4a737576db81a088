// The editor's own undo and redo over the GTK text view.
#include "panel/editor_ctrl.hpp"

#include "panel/line_end_filter.hpp"
#include "panel/wx_text.hpp"

namespace velmora::panel {

editor_ctrl::editor_ctrl(wxWindow* parent, long style)
    : wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style) {
  Bind(wxEVT_TEXT, &editor_ctrl::on_text, this);
  keep_line_feeds_only(*this);
}

void editor_ctrl::DoSetValue(const wxString& value, int flags) {
  if (flags & SetValue_SendEvent) {
    whole_value_ = true;
    wxTextCtrl::DoSetValue(value, flags);
    whole_value_ = false;
    // The toolkit may report no change for an equal text; stay in step anyway.
    snapshot_ = from_wx(GetValue());
    return;
  }
  wxTextCtrl::DoSetValue(value, flags);
  snapshot_ = from_wx(GetValue());
  history_.clear();
}

void editor_ctrl::on_text(wxCommandEvent& event) {
  event.Skip();
  std::u32string now = from_wx(GetValue());
  if (!applying_) {
    if (auto e = diff_texts(snapshot_, now)) history_.record(*e, !whole_value_);
  }
  snapshot_ = std::move(now);
}

void editor_ctrl::apply(const text_edit& e) {
  applying_ = true;
  const long from = static_cast<long>(e.pos);
  Replace(from, from + static_cast<long>(e.removed.size()), to_wx(e.inserted));
  applying_ = false;
  snapshot_ = from_wx(GetValue());
  SetInsertionPoint(from + static_cast<long>(e.inserted.size()));
}

void editor_ctrl::Undo() {
  if (auto e = history_.undo()) apply(*e);
}

void editor_ctrl::Redo() {
  if (auto e = history_.redo()) apply(*e);
}

}  // namespace velmora::panel
