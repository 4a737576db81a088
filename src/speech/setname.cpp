// The accessible name on GTK: set on the input widget (for a multi-line text
// control that is the text view, not the scrolled window around it).
#include "speech/setname.hpp"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace velmora::detail {

void set_accessible_name(wxWindow* widget, const wxString& name) {
#ifdef __WXGTK__
  GtkWidget* input = widget->GetConnectWidget();
  if (!input) return;
  if (AtkObject* accessible = gtk_widget_get_accessible(input))
    atk_object_set_name(accessible, name.utf8_str());
#else
  (void)widget;
  (void)name;
#endif
}

}  // namespace velmora::detail
