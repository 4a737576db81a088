// The grid of the table editor and the table designer: a list of rows with
// one editable text column per table column, drawn by the toolkit itself (a
// GTK tree view), so a screen reader sees every row and cell and hears the
// cell as the user moves. The first column holds the row labels ("Header",
// "Row 1", ...) and cannot be edited; table columns are counted from 0.
#pragma once

#include <utility>
#include <vector>

#include <wx/dataview.h>

namespace velmora::panel {

class table_grid : public wxDataViewListCtrl {
 public:
  table_grid(wxWindow* parent, int rows, const std::vector<wxString>& column_labels);

  int rows() const { return static_cast<int>(GetItemCount()); }
  int cols() const { return static_cast<int>(GetColumnCount()) - 1; }
  wxString cell(int row, int col) const;
  void set_cell(int row, int col, const wxString& text);
  // The cell that has the keyboard's attention.
  void set_cursor(int row, int col);
  std::pair<int, int> cursor() const;
  // Starts editing the cursor's cell, as Enter does.
  void edit_cursor_cell();

 private:
  void watch_editing(wxDataViewColumn* column, int col);
  // Tells the tree view, and through it the accessibility tree, that a row's
  // cells changed.
  void announce_row_changed(int row);
};

// "A", "B", ..., "Z", "AA", ...: the labels a spreadsheet gives its columns.
wxString spreadsheet_column_label(int col);

}  // namespace velmora::panel
