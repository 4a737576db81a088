// The GTK text buffer's insert-text signal as the one way text enters the editor.
#include "panel/line_end_filter.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "panel/control_text.hpp"

namespace velmora::panel {

#ifdef __WXGTK__
namespace {

// Runs before the buffer's own handler, which does the insertion.
void on_insert_text(GtkTextBuffer* buffer, GtkTextIter* location, gchar* text, gint len, gpointer) {
  const std::string_view piece(text, len < 0 ? std::strlen(text) : static_cast<std::size_t>(len));
  if (piece.find('\r') == std::string_view::npos) return;
  const std::string clean = lf_only(piece);
  // The nested insertion holds no CR, so it passes this handler untouched;
  // it leaves `location` after the inserted text, as the callers expect.
  gtk_text_buffer_insert(buffer, location, clean.data(), static_cast<gint>(clean.size()));
  g_signal_stop_emission_by_name(buffer, "insert-text");
}

}  // namespace

void keep_line_feeds_only(wxTextCtrl& ctrl) {
  GtkWidget* view = ctrl.GetConnectWidget();
  if (!view || !GTK_IS_TEXT_VIEW(view)) return;
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), "insert-text", G_CALLBACK(on_insert_text),
                   nullptr);
}
#else
void keep_line_feeds_only(wxTextCtrl&) {}
#endif

}  // namespace velmora::panel
