// In-place changes of a multi-line text control's GTK buffer.
#include "panel/text_buffer.hpp"


#include <gtk/gtk.h>
#include <wx/textctrl.h>

namespace velmora::panel {

// Replaces a span of a wx multi-line control's GTK buffer in place: the buffer is taken from the
// control's GTK view widget, and the edit deletes then inserts with change events switched off.
_GtkTextBuffer* text_buffer(wxTextCtrl& ctrl) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(ctrl.GetConnectWidget()));
}

// Fetches the buffer at call time, then hands it to the overload below.
void replace_span(wxTextCtrl& ctrl, std::size_t pos, std::size_t removed, std::string_view inserted) {
  replace_span(ctrl, text_buffer(ctrl), pos, removed, inserted);
}

void replace_span(wxTextCtrl& ctrl, GtkTextBuffer* buffer, std::size_t pos, std::size_t removed,
                  std::string_view inserted) {
  // Switched back on after the edit, so neither the delete nor the insert raises a change event.
  ctrl.ForwardEnableTextChangedEvents(false);
  GtkTextIter from;
  GtkTextIter to;
  // GTK offsets count characters, so `pos` and `removed` are code points, while the insert length
  // is UTF-8 bytes.
  gtk_text_buffer_get_iter_at_offset(buffer, &from, static_cast<gint>(pos));
  gtk_text_buffer_get_iter_at_offset(buffer, &to, static_cast<gint>(pos + removed));
  // Deleting moves `from` to the deletion point, which is where the insert goes.
  if (removed) gtk_text_buffer_delete(buffer, &from, &to);
  if (!inserted.empty()) gtk_text_buffer_insert(buffer, &from, inserted.data(), static_cast<gint>(inserted.size()));
  ctrl.ForwardEnableTextChangedEvents(true);
}

}  // namespace velmora::panel
