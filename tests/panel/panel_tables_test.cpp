// Table commands of the panel: the source table and cell at the cursor,
// writing a table back in both modes, the row and column operations, the
// grid editor and the table designer, with their dialogs answered by name.
#include "panel_fixture.hpp"

#include <wx/spinctrl.h>

#include "engine/mdparser.hpp"
#include "panel/table_grid.hpp"
#include "panel/table_text.hpp"
#include "text/utf8.hpp"

using namespace velmora;
using namespace velmora::test;

namespace {

const wxString GRID_NAME = "Markdown table grid. Arrow keys move between cells. Enter or F2 edits a cell.";
const wxString DESIGN_NAME =
    "New Markdown table. First row is the header. Enter or F2 edits a cell. Arrow keys move between cells.";

// The name the accessibility tree gives a grid cell (table columns from 0).
std::string cell_accessible_name(panel::table_grid* g, int row, int col) {
  AtkObject* table = gtk_widget_get_accessible(g->GtkGetTreeView());
  AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, col + 1);
  if (!cell) return "(no cell)";
  const char* name = atk_object_get_name(cell);
  std::string result = name ? name : "";
  g_object_unref(cell);
  return result;
}

answer press(int id) {
  return answer([id](wxDialog*) { return id; });
}

}  // namespace

TEST_F(PanelTest, OperationsOnATableThatEndsTheDocument) {
  // No final line feed: the table block ends one past the text.
  const std::u32string src = U"Intro 😀\n\n| a | b |\n|---|---|\n| 1 | 2 |";
  const std::size_t table_start = src.find(U"| a");
  for (const auto* ops : {&panel::COLUMN_OPERATIONS, &panel::ROW_OPERATIONS}) {
    for (const auto& op : *ops) {
      DocumentPanel* p = open(src);
      p->editor->SetInsertionPoint(static_cast<long>(src.find(U"| 2")));  // body row, column 0
      p->table_operation(op.key);
      const std::u32string text = text_of(p->editor);
      EXPECT_EQ(text.substr(0, table_start), src.substr(0, table_start)) << op.key;
      const auto said = spoken();
      const bool refused = said == std::vector<std::u32string>{U"That row cannot be deleted."} ||
                           said == std::vector<std::u32string>{U"That column cannot be deleted."};
      if (!refused) {
        // Only a deletion speaks, naming what went.
        EXPECT_EQ(said.size(), std::string_view(op.key).starts_with("delete_") ? 1u : 0u) << op.key;
        EXPECT_TRUE(p->changed) << op.key;
        EXPECT_EQ(caret(p->editor), static_cast<long>(table_start)) << op.key;
        // Only a table left without body rows ends with the separator's line feed.
        const auto lines = std::count(text.begin() + static_cast<long>(table_start), text.end(), U'\n');
        if (text.back() == U'\n') {
          EXPECT_EQ(lines, 2) << op.key;
        }
      } else {
        EXPECT_EQ(text, src) << op.key;
        EXPECT_FALSE(p->changed) << op.key;
      }
      frame->book->DeletePage(0);
    }
  }
}

TEST_F(PanelTest, OperationResultsAndRefusals) {
  DocumentPanel* p = open(U"| a | b |\n|---|---|\n| 1 | 2 |\n");
  p->editor->SetInsertionPoint(22);  // separator line: row 1
  p->table_operation("insert_row_above");
  EXPECT_EQ(text_of(p->editor), U"| a | b |\n|---|---|\n|  |  |\n| 1 | 2 |\n");

  DocumentPanel* h = open(U"| a | b |\n|:---|---:|\n");
  h->editor->SetInsertionPoint(1);
  h->table_operation("delete_row_current");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"That row cannot be deleted."});
  h->table_operation("delete_col_current");
  EXPECT_EQ(text_of(h->editor), U"| b |\n|---:|\n");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Column 1 deleted: a."});

  h->editor->ChangeValue("plain");
  h->table_operation("insert_row_above");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"The cursor is not in a table."});
  wxTEST_DIALOG(h->open_table_view(), press(wxID_OK).Optional());
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"The cursor is not in a table."});
}

// Every line of a longer table, at its start and at its end: the row a
// command acts on is the one under the caret, not merely one near it (the
// clamp to the table only hides a miscount on the last row).
TEST_F(PanelTest, EditorRowOperationsActOnTheRowUnderTheCaret) {
  const std::u32string before = U"Intro | not a cell\n\n", after = U"\n\nAfter\n";
  const table_rows rows = {{U"h", U"g"},   {U"r1", U"s1"}, {U"r2", U"s2"}, {U"r3", U"s3"},
                           {U"r4", U"s4"}, {U"r5", U"s5"}, {U"r6", U"s6"}, {U"r7", U"s7"}};
  const std::u32string src = before + panel::table_markdown(rows) + after;
  struct row {
    std::u32string_view line;
    std::size_t gone;  // index into rows
    std::u32string said;
  };
  const row cases[] = {
      {U"| h ", 0, U"Header row deleted: h, g."},
      {U"| ---", 1, U"Row 2 deleted: r1, s1."},  // the separator line counts as the first body row
      {U"| r1", 1, U"Row 2 deleted: r1, s1."},    {U"| r2", 2, U"Row 3 deleted: r2, s2."},
      {U"| r3", 3, U"Row 4 deleted: r3, s3."},    {U"| r4", 4, U"Row 5 deleted: r4, s4."},
      {U"| r5", 5, U"Row 6 deleted: r5, s5."},    {U"| r6", 6, U"Row 7 deleted: r6, s6."},
      {U"| r7", 7, U"Row 8 deleted: r7, s7."},
  };
  for (const auto& c : cases) {
    const std::size_t line_start = src.find(c.line);
    const std::size_t line_end = src.find(U'\n', line_start);  // the caret before the line feed
    table_rows left = rows;
    left.erase(left.begin() + static_cast<long>(c.gone));
    for (const std::size_t at : {line_start, line_end}) {
      DocumentPanel* p = open(src);
      p->editor->SetInsertionPoint(static_cast<long>(at));
      spoken();
      p->table_operation("delete_row_current");
      EXPECT_EQ(spoken(), std::vector<std::u32string>{c.said}) << at;
      EXPECT_EQ(text_of(p->editor), before + panel::table_markdown(left) + after) << at;
      frame->book->DeletePage(0);
    }
  }
}

TEST_F(PanelTest, ReaderModeUsesTheTableCursorOffTheCellsAndStaysInReaderMode) {
  const std::u32string src = U"Top\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\nEnd\n";
  DocumentPanel* p = open(src);
  p->toggle_mode();
  const std::u32string reader = text_of(p->reader);
  // Reach row 2, column 1 by table navigation, then move the caret to the
  // table's introductory line, which is no cell.
  p->reader->SetInsertionPoint(static_cast<long>(reader.find(U"Table with")));
  p->table_move(2, 1);
  EXPECT_EQ(std::pair(p->table_row, p->table_col), std::pair(2, 1));
  p->reader->SetInsertionPoint(static_cast<long>(reader.find(U"Table with")));
  const auto table = p->source_table_at_cursor();
  ASSERT_TRUE(table);
  EXPECT_EQ(p->table_cell(*table), (panel::cell_pos{2, 1}));

  spoken();
  p->table_operation("delete_row_current");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Row 3 deleted: 4, 5, 6."});
  EXPECT_EQ(text_of(p->editor),
            U"Top\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n\nEnd\n");
  EXPECT_TRUE(p->readonly);
  EXPECT_TRUE(p->changed);
  EXPECT_FALSE(p->editor->IsShown());
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
  EXPECT_EQ(std::pair(p->table_row, p->table_col), std::pair(1, 1));  // clamped to two rows
  EXPECT_EQ(text_of(p->reader), p->parse().reader_document().first);
  EXPECT_EQ(p->reader_view.object_at_pos(static_cast<std::size_t>(caret(p->reader)))->type, "table");
  // Alt+Right continues from the remembered cursor.
  send_key(p->reader, WXK_RIGHT, alt);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Row 2, column 3: 3"});
}

TEST_F(PanelTest, ReaderModeActsOnTheCellTheUserIsOn) {
  DocumentPanel* p = open(U"| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\n"
                          U"| x | y |\n|---|---|\n| x1 | y1 |\n| x2 | y2 |\n");
  p->toggle_mode();
  auto put_caret = [&](std::u32string_view line) {
    p->reader->SetInsertionPoint(static_cast<long>(text_of(p->reader).find(line)));
  };
  // A walk of the first table leaves the cursor on its last row; the user
  // then arrows down onto the second table and hears "x1".
  put_caret(U"Table with 3 rows");
  p->table_move(2, 0);
  put_caret(U"Row 2, column 1: x1");
  p->read_current();
  spoken();
  p->table_operation("delete_row_current");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Row 2 deleted: x1, y1."});
  EXPECT_EQ(text_of(p->editor), U"| a | b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n\n"
                                U"| x | y |\n|---|---|\n| x2 | y2 |\n");

  // Elsewhere in the first table, off the walked cell.
  put_caret(U"Header, column 3: c");
  p->table_operation("delete_col_current");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Column 3 deleted: c."});
  const std::u32string text = text_of(p->editor);
  EXPECT_EQ(text.substr(0, text.find(U"| x")), U"| a | b |\n|---|---|\n| 1 | 2 |\n| 4 | 5 |\n\n");
  EXPECT_TRUE(p->readonly);
}

// "," and Shift+< (or Shift+,) on a cell jump to the edges of that cell's
// line and say "table cell", not the table's or a neighbour's. The emoji
// before and in the cell check that the edges are counted in characters.
TEST_F(PanelTest, ReaderContainerJumpOnATableCell) {
  DocumentPanel* p = open(U"Intro 😀\n\n| a | b |\n|---|---|\n| 1 | x😀y |\n| 3 | 4 |\n\nEnd\n");
  p->toggle_mode();
  const std::u32string reader = text_of(p->reader);
  const std::u32string line = U"Row 2, column 2: x😀y";
  const std::size_t start = reader.find(line);
  ASSERT_NE(start, std::u32string::npos) << text::to_utf8(reader);
  const std::size_t end = start + line.size();
  ASSERT_EQ(reader[end], U'\n');
  struct row {
    const char* name;
    int key;
    unsigned mods;
    std::size_t caret;
    std::u32string said;
  };
  const row cases[] = {
      {",", ',', none, end, U"After table cell."},
      {"Shift+,", ',', shift, start, U"Start of table cell."},
      {"Shift+<", '<', shift, start, U"Start of table cell."},
  };
  spoken();
  for (const auto& c : cases) {
    for (const std::size_t from : {start, start + line.find(U'😀') + 1, end - 1}) {
      p->reader->SetInsertionPoint(static_cast<long>(from));
      EXPECT_TRUE(send_key(p->reader, c.key, c.mods)) << c.name;
      EXPECT_EQ(caret(p->reader), static_cast<long>(c.caret)) << c.name << " from " << from;
      EXPECT_EQ(spoken(), std::vector<std::u32string>{c.said}) << c.name << " from " << from;
    }
  }
}

TEST_F(PanelTest, GridEditorShowsSourceCellsAndWritesBack) {
  const std::u32string src = U"| **a** | b | c |\n|---|---|---|\n| 1 | 2 |\n";
  DocumentPanel* p = open(src);
  p->editor->SetInsertionPoint(static_cast<long>(src.find(U"| 2")));
  p->table_row = 1;
  p->table_col = 2;
  wxTEST_DIALOG(send_key(p->editor, 'T', ctrl | alt), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Table editor");
                  EXPECT_TRUE(d->HasFlag(wxRESIZE_BORDER));
                  auto* g = child<panel::table_grid>(d, GRID_NAME);
                  EXPECT_EQ(accessible_name(g), GRID_NAME.utf8_string());
                  EXPECT_EQ(g->rows(), 2);
                  EXPECT_EQ(g->cols(), 3);
                  EXPECT_EQ(g->cell(0, 0), "**a**");
                  EXPECT_EQ(g->cell(1, 2), "");
                  // Row labels in a first column that cannot be edited; the
                  // columns lettered as in a spreadsheet.
                  EXPECT_EQ(g->GetTextValue(0, 0), "Header");
                  EXPECT_EQ(g->GetTextValue(1, 0), "Row 1");
                  EXPECT_EQ(g->GetColumn(0)->GetRenderer()->GetMode(), wxDATAVIEW_CELL_INERT);
                  EXPECT_EQ(g->GetColumn(3)->GetTitle(), "C");
                  EXPECT_EQ(g->GetColumn(3)->GetRenderer()->GetMode(), wxDATAVIEW_CELL_EDITABLE);
                  EXPECT_EQ(g->cursor(), std::pair(1, 2));
                  // What a screen reader reads from a cell follows its edits.
                  EXPECT_EQ(cell_accessible_name(g, 0, 0), "**a**");
                  g->set_cell(0, 0, "**A**");
                  EXPECT_EQ(cell_accessible_name(g, 0, 0), "**A**");
                  g->set_cell(0, 0, "**a**");
                  g->set_cell(1, 2, " x|y ");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"| **a** | b | c |\n|---|---|---|\n| 1 | 2 | x\\|y |\n");
  EXPECT_TRUE(p->changed);
  EXPECT_EQ(caret(p->editor), 0);

  const std::u32string after = text_of(p->editor);
  wxTEST_DIALOG(p->open_table_view(), press(wxID_CANCEL));
  EXPECT_EQ(text_of(p->editor), after);
  EXPECT_TRUE(spoken().empty());

  // Changed under the open dialog: nothing is written.
  wxTEST_DIALOG(p->open_table_view(), answer([p](wxDialog* d) {
                  p->editor->AppendText("more\n");
                  child<panel::table_grid>(d, GRID_NAME)->set_cell(0, 0, "lost");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), after + U"more\n");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{
                          U"The document changed while the dialog was open. Nothing was changed."});
}

TEST_F(PanelTest, GridEditorInReaderModeStaysThere) {
  DocumentPanel* p = open(U"| a | b |\n|---|---|\n| 1 | 2 |");
  p->toggle_mode();
  wxTEST_DIALOG(send_key(p->reader, 't', ctrl | alt), press(wxID_OK));
  EXPECT_EQ(text_of(p->editor), U"| a | b |\n|---|---|\n| 1 | 2 |");
  EXPECT_FALSE(p->changed);
  EXPECT_TRUE(p->readonly);
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
}

// Rows that end in a comment holding a bar, no closing bar of their own: in
// reader mode the grid and the Columns and Rows menus leave every row in the
// table, header and body, and the reader reads it so at once.
TEST_F(PanelTest, RowsEndingInACommentStayInTheTableInReaderMode) {
  const std::u32string src = U"| a | b <!-- ask | Bob -->\n|---|---|\n| x | y <!-- ask | Bob -->\n| z | w |\n\nEnd\n";
  DocumentPanel* p = open(src);
  p->toggle_mode();
  const auto reads = [p](std::u32string_view wording) {
    return text_of(p->reader).find(wording) != std::u32string::npos;
  };
  wxTEST_DIALOG(p->open_table_view(), answer([](wxDialog* d) {
                  auto* g = child<panel::table_grid>(d, GRID_NAME);
                  EXPECT_EQ(g->cell(1, 1), "y");  // the comment after the last cell is no part of it
                  g->set_cell(0, 1, "");
                  g->set_cell(1, 1, "");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor),
            U"| a |  | <!-- ask | Bob -->\n|---|---|\n| x |  | <!-- ask | Bob -->\n| z | w |\n\nEnd\n");
  EXPECT_TRUE(reads(U"Table with 3 rows and 2 columns.")) << text::to_utf8(text_of(p->reader));
  EXPECT_TRUE(reads(U"Row 3, column 2: w")) << text::to_utf8(text_of(p->reader));

  p->table_row = 1;
  p->table_col = 0;
  p->table_operation("insert_col_far_right");
  EXPECT_EQ(text_of(p->editor),
            U"| a |  |  | <!-- ask | Bob -->\n|---|---| --- |\n| x |  |  | <!-- ask | Bob -->\n| z | w |  |\n\nEnd\n");
  EXPECT_TRUE(reads(U"Table with 3 rows and 3 columns.")) << text::to_utf8(text_of(p->reader));
  p->table_operation("delete_row_current");
  EXPECT_TRUE(reads(U"Table with 2 rows and 3 columns.")) << text::to_utf8(text_of(p->reader));
  EXPECT_TRUE(reads(U"Row 2, column 2: w")) << text::to_utf8(text_of(p->reader));
  EXPECT_TRUE(p->readonly);
}

TEST_F(PanelTest, DesignerInsertsAtTheSelection) {
  DocumentPanel* p = open(U"before SEL after");
  p->editor->SetSelection(7, 10);
  wxTEST_DIALOG(p->design_table(),
                answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Insert table");
                  auto* rows = child<wxSpinCtrl>(d, "Number of table rows, including the header row");
                  auto* cols = child<wxSpinCtrl>(d, "Number of table columns");
                  EXPECT_EQ(std::tuple(rows->GetValue(), rows->GetMin(), rows->GetMax()), std::tuple(3, 1, 100));
                  EXPECT_EQ(std::tuple(cols->GetValue(), cols->GetMin(), cols->GetMax()), std::tuple(2, 1, 50));
                  return wxID_OK;
                }),
                answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Table designer");
                  auto* g = child<panel::table_grid>(d, DESIGN_NAME);
                  EXPECT_EQ(accessible_name(g), DESIGN_NAME.utf8_string());
                  EXPECT_EQ(g->GetColumn(2)->GetTitle(), "Column 2");
                  EXPECT_EQ(g->GetTextValue(2, 0), "Row 2");
                  EXPECT_EQ(g->cursor(), std::pair(0, 0));
                  g->set_cell(0, 0, " Name ");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"before | Name |  |\n| --- | --- |\n|  |  |\n|  |  | after");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Table inserted."});

  p->editor->ChangeValue("");
  wxTEST_DIALOG(p->design_table(), answer([](wxDialog* d) {
                  child<wxSpinCtrl>(d, "Number of table rows, including the header row")->SetValue(1);
                  child<wxSpinCtrl>(d, "Number of table columns")->SetValue(1);
                  return wxID_OK;
                }),
                press(wxID_OK));
  EXPECT_EQ(text_of(p->editor), U"|  |\n| --- |\n");
  spoken();
  wxTEST_DIALOG(p->design_table(), press(wxID_CANCEL));
  EXPECT_EQ(text_of(p->editor), U"|  |\n| --- |\n");
  EXPECT_TRUE(spoken().empty());

  // Changed under the open designer: nothing is inserted.
  wxTEST_DIALOG(p->design_table(), press(wxID_OK), answer([p](wxDialog*) {
                  p->editor->AppendText("more");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"|  |\n| --- |\nmore");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{
                          U"The document changed while the dialog was open. Nothing was changed."});
}
