// The accessible name on GTK: set on the input widget (for a multi-line text
// control that is the text view, not the scrolled window around it).
#include "speech/setname.hpp"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#include <wx/dataview.h>
#endif

#ifdef __WXGTK__
namespace {

// The widget a screen reader announces for a control: a data view's is the
// tree view inside its scrolled window, any other control's its input widget.
GtkWidget* input_widget(wxWindow* widget) {
  auto* view = dynamic_cast<wxDataViewCtrl*>(widget);
  return view ? view->GtkGetTreeView() : widget->GetConnectWidget();
}

}  // namespace
#endif

namespace velmora::detail {

void set_accessible_name(wxWindow* widget, const wxString& name) {
#ifdef __WXGTK__
  GtkWidget* input = input_widget(widget);
  if (!input) return;
  // The unnamed scrolled window around a list or tree must not take the
  // focus from the named control inside it.
  GtkWidget* outer = widget->GetHandle();
  if (outer && outer != input && GTK_IS_SCROLLED_WINDOW(outer)) gtk_widget_set_can_focus(outer, FALSE);
  if (AtkObject* accessible = gtk_widget_get_accessible(input))
    atk_object_set_name(accessible, name.utf8_str());
#else
  (void)widget;
  (void)name;
#endif
}

}  // namespace velmora::detail

namespace velmora {

void set_description(wxWindow* widget, const wxString& description) {
#ifdef __WXGTK__
  // A dialog or frame is announced by its own window.
  GtkWidget* target = widget->IsTopLevel() ? widget->GetHandle() : input_widget(widget);
  if (!target) return;
  if (AtkObject* accessible = gtk_widget_get_accessible(target))
    atk_object_set_description(accessible, description.utf8_str());
#else
  (void)widget;
  (void)description;
#endif
}

}  // namespace velmora

namespace velmora {

#ifdef __WXGTK__
namespace {

// GTK's file chooser leaves the field for the file name without a name of
// its own; a screen reader would announce a bare "text".
void name_file_name_fields(GtkWidget* widget, gpointer) {
  if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0) {
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    const gchar* name = accessible ? atk_object_get_name(accessible) : nullptr;
    if (accessible && (!name || !*name)) atk_object_set_name(accessible, "File name");
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), name_file_name_fields, nullptr);
}

gboolean on_map(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
  GtkWidget* widget = GTK_WIDGET(g_value_get_object(&params[0]));
  if (!GTK_IS_WINDOW(widget) || gtk_window_get_type_hint(GTK_WINDOW(widget)) != GDK_WINDOW_TYPE_HINT_DIALOG)
    return TRUE;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (!accessible) return TRUE;
  if (GTK_IS_FILE_CHOOSER_DIALOG(widget)) name_file_name_fields(widget, nullptr);
  if (GTK_IS_MESSAGE_DIALOG(widget)) {
    const gchar* caption = gtk_window_get_title(GTK_WINDOW(widget));
    if (caption && *caption) atk_object_set_name(accessible, caption);
  } else if (atk_object_get_role(accessible) == ATK_ROLE_FRAME) {
    atk_object_set_role(accessible, ATK_ROLE_DIALOG);
  }
  return TRUE;  // stay connected
}

}  // namespace

void expose_dialogs() {
  static const bool installed = [] {
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}
#else
void expose_dialogs() {}
#endif

}  // namespace velmora
