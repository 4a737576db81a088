// The editable table grid over GTK's tree view.
#include "panel/table_grid.hpp"

#include <cstdlib>

#include <gtk/gtk.h>

#include "text/line_ends.hpp"

namespace velmora::panel {

wxString spreadsheet_column_label(int col) {
  wxString label;
  for (int n = col + 1; n > 0; n = (n - 1) / 26) label.Prepend(wxUniChar('A' + (n - 1) % 26));
  return label;
}

table_grid::table_grid(wxWindow* parent, int rows, const std::vector<wxString>& column_labels)
    : wxDataViewListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxDV_SINGLE | wxDV_ROW_LINES | wxDV_HORIZ_RULES | wxDV_VERT_RULES) {
  AppendTextColumn("Row", wxDATAVIEW_CELL_INERT, wxCOL_WIDTH_AUTOSIZE);
  for (std::size_t c = 0; c < column_labels.size(); ++c) {
    wxDataViewColumn* column = AppendTextColumn(column_labels[c], wxDATAVIEW_CELL_EDITABLE, 140);
    watch_editing(column, static_cast<int>(c));
  }
  for (int r = 0; r < rows; ++r) {
    wxVector<wxVariant> values;
    values.push_back(r == 0 ? wxString("Header") : wxString::Format("Row %d", r));
    for (std::size_t c = 0; c < column_labels.size(); ++c) values.push_back(wxString());
    AppendItem(values);
  }
  // wx only redraws a changed cell; GTK's tree view learns of the change, and
  // refreshes the text a screen reader reads from the cell, from the model's
  // row-changed signal alone. Without it the cell keeps saying its old text
  // after an edit.
  Bind(wxEVT_DATAVIEW_ITEM_VALUE_CHANGED, [this](wxDataViewEvent& event) {
    const int row = ItemToRow(event.GetItem());
    // A cell fills one line of the table: a line break pasted into it is
    // shown, and kept, as the space it is written as.
    for (int c = 0; row >= 0 && c < cols(); ++c)
      if (const wxString one = cell(row, c); one != GetTextValue(row, c + 1)) set_cell(row, c, one);
    announce_row_changed(row);
    event.Skip();
  });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    // Enter edits through the tree view itself; F2 is the spreadsheet key.
    if (event.GetKeyCode() == WXK_F2 && !event.HasAnyModifiers())
      edit_cursor_cell();
    else
      event.Skip();
  });
}

wxString table_grid::cell(int row, int col) const {
  return wxString::FromUTF8(text::one_line(GetTextValue(row, col + 1).utf8_string()));
}

void table_grid::set_cell(int row, int col, const wxString& text) { SetTextValue(text, row, col + 1); }

namespace {

GtkTreeView* tree_view(const table_grid& grid) {
  return GTK_TREE_VIEW(const_cast<table_grid&>(grid).GtkGetTreeView());
}

struct edit_watch {
  table_grid* grid;
  int col;
};

constexpr const char* CANCELLED = "velmora-edit-cancelled";

// Escape in the field cancels the edit. The field ends the edit itself,
// cancelled, and only then loses the focus; that loss must not keep the text.
// Seen on the field's first signal of every event, ahead of its own handling
// of the key.
gboolean note_escape(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (event->type == GDK_KEY_PRESS && event->key.keyval == GDK_KEY_Escape)
    g_object_set_data(G_OBJECT(widget), CANCELLED, GINT_TO_POINTER(1));
  return FALSE;
}

// Leaving a cell that is being edited by any way but Escape (a click on OK,
// another window) keeps what was typed; GTK would throw it away. Connected
// before the renderer's own handler, which then finds the editing done.
gboolean keep_edit_on_focus_out(GtkWidget* widget, GdkEvent*, gpointer) {
  if (g_object_get_data(G_OBJECT(widget), CANCELLED)) return FALSE;
  g_object_set(widget, "editing-canceled", FALSE, nullptr);
  gtk_cell_editable_editing_done(GTK_CELL_EDITABLE(widget));
  return FALSE;
}

// Names the field that edits a cell after the cell, so a screen reader says
// which cell the user is editing and how to leave it.
void on_editing_started(GtkCellRenderer*, GtkCellEditable* editable, gchar* path, gpointer data) {
  const auto* watch = static_cast<const edit_watch*>(data);
  const int row = std::atoi(path);
  const wxString name = wxString::Format("Editing %s, column %s. Enter keeps the text, Escape cancels.",
                                         watch->grid->GetTextValue(row, 0),
                                         watch->grid->GetColumn(watch->col + 1)->GetTitle());
  if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(editable)))
    atk_object_set_name(accessible, name.utf8_str());
  if (GTK_IS_ENTRY(editable)) {
    g_signal_connect(editable, "event", G_CALLBACK(note_escape), nullptr);
    g_signal_connect(editable, "focus-out-event", G_CALLBACK(keep_edit_on_focus_out), nullptr);
  }
}

}  // namespace

void table_grid::watch_editing(wxDataViewColumn* column, int col) {
  auto* watch = new edit_watch{this, col};
  g_signal_connect_data(column->GetRenderer()->GetGtkHandle(), "editing-started",
                        G_CALLBACK(on_editing_started), watch,
                        [](gpointer data, GClosure*) { delete static_cast<edit_watch*>(data); },
                        GConnectFlags(0));
}

void table_grid::announce_row_changed(int row) {
  if (row < 0 || row >= rows()) return;
  GtkTreeModel* model = gtk_tree_view_get_model(tree_view(*this));
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  GtkTreeIter iter;
  if (model && gtk_tree_model_get_iter(model, &iter, path)) gtk_tree_model_row_changed(model, path, &iter);
  gtk_tree_path_free(path);
}

void table_grid::set_cursor(int row, int col) {
  if (row < 0 || row >= rows() || col < 0 || col >= cols()) return;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  // On the cell, not only the column: an arrow key would otherwise first
  // move into the column's cell and only then on to the next column.
  wxDataViewColumn* column = GetColumn(col + 1);
  gtk_tree_view_set_cursor_on_cell(tree_view(*this), path, GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()),
                                   column->GetRenderer()->GetGtkHandle(), FALSE);
  gtk_tree_path_free(path);
}

std::pair<int, int> table_grid::cursor() const {
  GtkTreePath* path = nullptr;
  GtkTreeViewColumn* focus = nullptr;
  gtk_tree_view_get_cursor(tree_view(*this), &path, &focus);
  int row = -1;
  if (path) {
    if (gtk_tree_path_get_depth(path) > 0) row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
  int col = -1;
  for (int c = 0; c < cols(); ++c)
    if (GTK_TREE_VIEW_COLUMN(GetColumn(c + 1)->GetGtkHandle()) == focus) col = c;
  return {row, col};
}

void table_grid::edit_cursor_cell() {
  const auto [row, col] = cursor();
  if (row < 0 || col < 0) return;
  EditItem(RowToItem(row), GetColumn(col + 1));
}


}  // namespace velmora::panel
