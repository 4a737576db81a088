// Another application on the same display, for the program tests: it offers
// three texts as a user's other programs do, one as the primary selection
// (what a middle click pastes), one on the clipboard (Ctrl+V) and one to drag
// from its window with the mouse.
//
//   text_source PRIMARY CLIPBOARD DRAG
//
// Its window, titled "Text source", sits at the top left corner, 200 by 150
// pixels, the drag starting anywhere in it. It prints "ready" once it holds
// both selections.
#include <gtk/gtk.h>

#include <cstdio>

namespace {

const char* drag_text = "";

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gtk_selection_data_set_text(data, drag_text, -1);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: text_source PRIMARY CLIPBOARD DRAG\n");
    return 2;
  }
  drag_text = argv[3];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Text source");
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("Drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_text_targets(box);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), argv[1], -1);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), argv[2], -1);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
