// In-place changes of a multi-line text control's GTK buffer.
#include "panel/text_buffer.hpp"

#include <algorithm>

#include <gtk/gtk.h>
#include <wx/textctrl.h>

#include "text/utf8.hpp"

namespace velmora::panel {

_GtkTextBuffer* text_buffer(wxTextCtrl& ctrl) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(ctrl.GetConnectWidget()));
}

void replace_span(wxTextCtrl& ctrl, std::size_t pos, std::size_t removed, std::string_view inserted) {
  replace_span(ctrl, text_buffer(ctrl), pos, removed, inserted);
}

void replace_span(wxTextCtrl& ctrl, GtkTextBuffer* buffer, std::size_t pos, std::size_t removed,
                  std::string_view inserted) {
  ctrl.ForwardEnableTextChangedEvents(false);
  GtkTextIter from;
  GtkTextIter to;
  gtk_text_buffer_get_iter_at_offset(buffer, &from, static_cast<gint>(pos));
  gtk_text_buffer_get_iter_at_offset(buffer, &to, static_cast<gint>(pos + removed));
  if (removed) gtk_text_buffer_delete(buffer, &from, &to);
  if (!inserted.empty()) gtk_text_buffer_insert(buffer, &from, inserted.data(), static_cast<gint>(inserted.size()));
  ctrl.ForwardEnableTextChangedEvents(true);
}

bool piecewise_insert::step(wxTextCtrl& ctrl, GtkTextBuffer* buffer, std::size_t max_bytes) {
  if (rest_.empty()) return true;
  std::size_t n = std::min(rest_.size(), std::max<std::size_t>(max_bytes, 1));
  // Back to the first byte of a character, or on past the first one.
  while (n < rest_.size() && n > 0 && text::is_continuation(rest_[n])) --n;
  if (n == 0)
    for (n = 1; n < rest_.size() && text::is_continuation(rest_[n]);) ++n;
  const std::string_view piece = rest_.substr(0, n);
  replace_span(ctrl, buffer, pos_, 0, piece);
  pos_ += text::count_code_points(piece);
  rest_.remove_prefix(n);
  return rest_.empty();
}

}  // namespace velmora::panel
