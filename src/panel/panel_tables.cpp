// DocumentPanel table commands: finding the source table and cell at the
// cursor, writing a table back, the table designer, the grid editor and the
// row and column operations.
#include <algorithm>
#include <variant>

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "wxsupport/dialog_parts.hpp"
#include "panel/document_panel.hpp"
#include "panel/kept_selection.hpp"
#include "panel/reader_tables.hpp"
#include "panel/table_grid.hpp"
#include "wxsupport/wx_text.hpp"
#include "speech/setname.hpp"
#include "speech/speak.hpp"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace velmora {

using wxsupport::from_wx;
using wxsupport::to_wx;

namespace {

struct grid_spec {
  const char* title;
  const char* grid_name;
  int rows;
  int cols;
  bool number_columns;  // "Column 1", "Column 2", ... instead of "A", "B", ...
  int cursor_row;
  int cursor_col;
};

// Shows a modal grid of `spec`'s size filled from `cells`; the grid's cells
// on OK, every row at the full width; nothing on Cancel.
std::optional<table_rows> edit_in_grid(wxWindow* parent, const grid_spec& spec, const table_rows& cells) {
  wxDialog dialog(parent, wxID_ANY, spec.title, wxDefaultPosition, wxSize(760, 480),
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  std::vector<wxString> labels;
  for (int c = 0; c < spec.cols; ++c)
    labels.push_back(spec.number_columns ? wxString::Format("Column %d", c + 1)
                                         : panel::spreadsheet_column_label(c));
  auto* grid = setname(new panel::table_grid(&dialog, spec.rows, labels), spec.grid_name);
  for (std::size_t r = 0; r < cells.size(); ++r)
    for (std::size_t c = 0; c < cells[r].size(); ++c)
      grid->set_cell(static_cast<int>(r), static_cast<int>(c), to_wx(cells[r][c]));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 1, wxEXPAND | wxALL, 8);
  sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  dialog.SetSizer(sizer);
  grid->SetFocus();
  grid->set_cursor(spec.cursor_row, spec.cursor_col);
  // Once more when the dialog is up: GTK takes the cursor's column as the
  // keys' starting point only from a tree view on the screen.
  grid->CallAfter([grid, row = spec.cursor_row, col = spec.cursor_col] { grid->set_cursor(row, col); });
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  table_rows out(static_cast<std::size_t>(spec.rows));
  for (int r = 0; r < spec.rows; ++r)
    for (int c = 0; c < spec.cols; ++c) out[static_cast<std::size_t>(r)].push_back(from_wx(grid->cell(r, c)));
  return out;
}

std::size_t widest(const table_rows& rows) {
  std::size_t w = 0;
  for (const auto& r : rows) w = std::max(w, r.size());
  return w;
}

}  // namespace

std::optional<mdobject> DocumentPanel::source_table_at_cursor() const {
  const mdparser parser = parse();
  const mdobject* block = parser.object_at_markdown_pos(source_position());
  if (block && block->type == "table") return *block;
  return std::nullopt;
}

panel::cell_pos DocumentPanel::table_cell(const mdobject& obj) const {
  if (readonly) {
    // The cell the user is on, when the caret stands on one of this table's
    // cells; else the cursor of the last table walk.
    const auto cell = panel::cell_at_reader_pos(reader_view, static_cast<std::size_t>(reader->GetInsertionPoint()));
    if (cell && cell->source_start == obj.start) return panel::clamp_to_table(obj, cell->row, cell->col);
    return panel::clamp_to_table(obj, table_row, table_col);
  }
  return panel::editor_table_cell(editor_text(), obj, static_cast<std::size_t>(editor->GetInsertionPoint()));
}

std::optional<std::pair<mdobject, panel::table_source>> DocumentPanel::table_at_cursor(std::u32string_view text) {
  auto table = source_table_at_cursor();
  if (!table) {
    speak("The cursor is not in a table.", true);
    return std::nullopt;
  }
  auto read = panel::table_source::read(text, *table);
  if (const auto* refusal = std::get_if<std::u32string>(&read)) {
    speak(*refusal, true);
    return std::nullopt;
  }
  return std::pair{std::move(*table), std::get<panel::table_source>(std::move(read))};
}

void DocumentPanel::replace_table(const mdobject& obj, const panel::table_source& source, const table_rows& rows,
                                  const panel::table_origin& origin) {
  const std::u32string old = editor_text();
  auto rewritten = source.rewrite(old, rows, origin);
  if (const auto* refusal = std::get_if<1>(&rewritten)) {
    speak(*refusal, true);
    return;
  }
  const std::u32string text = std::get<0>(std::move(rewritten));
  if (text != old) set_editor_text(text, true);
  editor->SetInsertionPoint(static_cast<long>(std::min<std::size_t>(obj.start, text.size())));
  const int nrows = static_cast<int>(rows.size());
  const int ncols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  table_row = std::min(table_row, std::max(0, nrows - 1));
  table_col = std::min(table_col, std::max(0, ncols - 1));
  if (readonly) {
    refresh_reader(obj.start);
    take_focus(reader);
  } else {
    take_focus(editor);
  }
}

namespace {

#ifdef __WXGTK__
gboolean select_all(gpointer entry) {
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  return G_SOURCE_REMOVE;
}

void focus_then_select(GtkWidget* entry, gpointer) {
  g_signal_stop_emission_by_name(entry, "grab-focus");
  gtk_entry_grab_focus_without_selecting(GTK_ENTRY(entry));
  // Behind everything the focus change has queued, its reports among them.
  g_idle_add_full(G_PRIORITY_LOW, select_all, g_object_ref(entry), g_object_unref);
}
#endif

// A GTK spin field selects its text as it takes the focus, so the selection
// (and the other field's losing its own) is reported between the two
// reports of the focus that every GTK field sends. A screen reader that drops
// the first focus report as a repeat of the second meets the selection
// first, takes the field for focused already and says only "2, selected",
// never the field's name. The field here takes the focus without selecting
// and selects its text once the focus has been reported, so typing still
// replaces the value.
void select_after_focus(wxSpinCtrl* spin) {
#ifdef __WXGTK__
  GtkWidget* entry = spin->GetConnectWidget();
  if (entry && GTK_IS_ENTRY(entry)) g_signal_connect(entry, "grab-focus", G_CALLBACK(focus_then_select), nullptr);
#else
  (void)spin;
#endif
}

}  // namespace

void DocumentPanel::design_table() {
  if (readonly) {
    speak("Switch to edit mode to design a table.", true);
    return;
  }
  panel::kept_selection selection(*editor, edit_count);
  const std::uint64_t count = edit_count;
  int rows = 0;
  int cols = 0;
  {
    wxDialog dialog(this, wxID_ANY, "Insert table", wxDefaultPosition, wxSize(460, 250),
                    wxDEFAULT_DIALOG_STYLE);
    const auto spin = [&dialog](int max, int initial, const wxString& name) {
      return setname(new wxSpinCtrl(&dialog, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxSP_ARROW_KEYS, 1, max, initial),
                     name);
    };
    wxSpinCtrl* row_spin = nullptr;
    wxSpinCtrl* col_spin = nullptr;
    auto* grid = wxsupport::labelled_fields(
        &dialog,
        {{"Rows, including header:",
          [&] { return row_spin = spin(100, 3, "Number of table rows, including the header row"); }},
         {"Columns:", [&] { return col_spin = spin(50, 2, "Number of table columns"); }}},
        10);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(grid, 1, wxEXPAND | wxALL, 12);
    sizer->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
    dialog.SetSizer(sizer);
    select_after_focus(row_spin);
    select_after_focus(col_spin);
    row_spin->SetFocus();
    if (dialog.ShowModal() != wxID_OK) return;
    rows = row_spin->GetValue();
    cols = col_spin->GetValue();
  }
  const auto cells = edit_in_grid(
      this,
      {"Table designer",
       "New Markdown table. First row is the header. Enter or F2 edits a cell. Arrow keys move between cells.",
       rows, cols, true, 0, 0},
      {});
  if (!cells || changed_since(count)) return;
  selection.used();
  // A tab brought back to the front is named first; then what was done.
  const command_speech one_command;
  replace_range(selection.start(), selection.end(), panel::table_markdown(*cells));
  speak("Table inserted.", true);
}

void DocumentPanel::open_table_view() {
  const std::u32string text = editor_text();
  const auto here = table_at_cursor(text);
  if (!here) return;
  const auto& [table, source] = *here;
  const table_rows& rows = source.rows();
  if (rows.empty()) return;
  const int nrows = static_cast<int>(rows.size());
  const int ncols = static_cast<int>(widest(rows));
  if (ncols == 0) return;
  const panel::cell_pos cursor = source.from_table_cursor(table_row, table_col, true);
  const std::uint64_t count = edit_count;
  const auto cells = edit_in_grid(
      this,
      {"Table editor", "Markdown table grid. Arrow keys move between cells. Enter or F2 edits a cell.", nrows,
       ncols, false, std::min(cursor.row, nrows - 1), std::min(cursor.col, ncols - 1)},
      rows);
  if (!cells || changed_since(count)) return;
  replace_table(table, source, *cells, panel::same_places(rows));
}

void DocumentPanel::table_operation(std::string_view operation) {
  const std::u32string text = editor_text();
  const auto here = table_at_cursor(text);
  if (!here) return;
  const auto& [table, source] = *here;
  table_rows rows = source.rows();
  if (rows.empty()) return;
  panel::cell_pos at;
  if (readonly) {
    const panel::cell_pos cursor = table_cell(table);
    at = source.from_table_cursor(cursor.row, cursor.col);
  } else {
    at = source.at_caret(static_cast<std::size_t>(editor->GetInsertionPoint()), text);
  }
  const panel::table_origin origin = panel::operation_origin(rows, operation, at);
  auto result = panel::apply_table_operation(std::move(rows), operation, at);
  if (const auto* refusal = std::get_if<std::u32string>(&result)) {
    speak(*refusal, true);
    return;
  }
  const std::uint64_t count = edit_count;
  const std::u32string said = panel::deletion_announcement(table, operation, source.to_table_cursor(at));
  // A tab brought back to the front is named first; then what went.
  const command_speech one_command;
  replace_table(table, source, std::get<table_rows>(result), origin);
  // A deletion says what went, so the user hears when it was not what they meant.
  if (edit_count != count && !said.empty()) speak(said, true);
}

}  // namespace velmora
