// The one-line text field of the dialogs whose answer fills one line of the
// document (a heading, a link's text, address and title). A line break that
// comes into it, pasted or set, becomes a space as it enters: the field shows
// what will be written, and the line it fills can never split.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "text/line_ends.hpp"

namespace velmora::wxsupport {

namespace detail {

#ifdef __WXGTK__
// Runs before the field's own handler, which does the insertion.
inline void insert_one_line(GtkEditable* field, gchar* text, gint len, gint* position, gpointer) {
  const std::string_view piece(text, len < 0 ? std::strlen(text) : static_cast<std::size_t>(len));
  if (piece.find_first_of("\r\n") == std::string_view::npos) return;
  const std::string clean = text::one_line(piece);
  // The nested insertion holds no break, so it passes this handler untouched
  // and moves `position` past what it inserted, as the caller expects.
  gtk_editable_insert_text(field, clean.data(), static_cast<gint>(clean.size()), position);
  g_signal_stop_emission_by_name(field, "insert-text");
}
#endif

}  // namespace detail

inline wxTextCtrl* one_line_field(wxWindow* parent, const wxString& value = {}, long style = 0) {
  auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, style);
#ifdef __WXGTK__
  GtkWidget* entry = field->GetConnectWidget();
  if (entry && GTK_IS_EDITABLE(entry))
    g_signal_connect(entry, "insert-text", G_CALLBACK(detail::insert_one_line), nullptr);
#endif
  field->ChangeValue(value);  // through the filter: a selected text may span lines
  return field;
}

}  // namespace velmora::wxsupport
