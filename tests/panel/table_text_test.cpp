// The pipe-table writer, the source cell under the caret, the table splice
// and the fourteen row and column operations.
#include <gtest/gtest.h>

#include <functional>

#include "engine/mdparser.hpp"
#include "panel/table_text.hpp"
#include "support/u.hpp"

using namespace velmora;
using namespace velmora::panel;
using velmora::testing::S;

namespace {

mdobject first_table(const std::u32string& text) {
  mdparser p(text);
  for (const auto& o : p.objects)
    if (o.type == "table") return o;
  ADD_FAILURE() << "no table";
  return {};
}

}  // namespace

TEST(TableMarkdown, WritesPlainPipeTables) {
  struct row {
    table_rows rows;
    std::u32string want;
  };
  const row cases[] = {
      {{}, U"|  |\n| --- |\n"},
      {{{U"Name", U"Age"}, {U"Ann"}}, U"| Name | Age |\n| --- | --- |\n| Ann |  |"},
      {{{U"a", U"b", U"c"}, {U"1"}}, U"| a | b | c |\n| --- | --- | --- |\n| 1 |  |  |"},
      {{{U"  x  ", U"a|b", U"   "}}, U"| x | a\\|b |  |\n| --- | --- | --- |\n"},
      {{{U"h", U"i"}, {U"1", U"2"}, {U"3", U"4"}}, U"| h | i |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |"},
  };
  for (const auto& c : cases) EXPECT_EQ(table_markdown(c.rows), c.want);
}

TEST(TableMarkdown, AlignmentColonsAreNotKept) {
  const auto t = first_table(U"| a | b |\n|:---|---:|\n| 1 | 2 |\n");
  EXPECT_EQ(table_markdown(rows_to_edit(t)), U"| a | b |\n| --- | --- |\n| 1 | 2 |");
}

TEST(EditorTableCell, CountsLinesAndBars) {
  // Bars in the text before the table must not count.
  const std::u32string text = U"a | b\n\n| h1 | h2 |\n|---|---|\n| x | y |\n| z | w |\nafter\n";
  const auto t = first_table(text);
  const std::size_t header = text.find(U"| h1");
  const std::size_t sep = text.find(U"|---");
  const std::size_t body2 = text.find(U"| z");
  struct row {
    std::size_t caret;
    cell_pos want;
  };
  const row cases[] = {
      {header, {0, 0}},                 // before the first bar
      {header + 1, {0, 0}},             // just after the first bar
      {header + 6, {0, 1}},             // just after the second bar
      {header + 11, {0, 1}},            // after the last bar: clamped to the header's cells
      {sep + 2, {1, 0}},                // separator line counts as row 1
      {body2 + 5, {2, 1}},
      {t.end, {2, 0}},                  // start of the line after the table
  };
  for (const auto& c : cases) EXPECT_EQ(editor_table_cell(text, t, c.caret), c.want) << c.caret;
}

TEST(EditorTableCell, SeparatorOfHeaderOnlyTableIsRowZero) {
  const std::u32string text = U"| a | b |\n|---|---|\n";
  EXPECT_EQ(editor_table_cell(text, first_table(text), 12), (cell_pos{0, 0}));
}

TEST(ClampToTable, PullsTheCursorIntoTheTable) {
  const auto t = first_table(U"| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n");
  EXPECT_EQ(clamp_to_table(t, 5, 7), (cell_pos{2, 1}));
  EXPECT_EQ(clamp_to_table(t, 1, 0), (cell_pos{1, 0}));
}

TEST(SpliceTable, KeepsTheLineEndAndClampsAtTheEnd) {
  const std::u32string with_lf = U"x\n| a | b |\n|---|---|\n| 1 | 2 |\ny\n";
  EXPECT_EQ(splice_table(with_lf, first_table(with_lf), U"| q | r |\n| --- | --- |\n| 1 | 2 |"),
            U"x\n| q | r |\n| --- | --- |\n| 1 | 2 |\ny\n");
  // A table on the unterminated last line ends one past the text.
  const std::u32string no_lf = U"x\n| a | b |\n|---|---|\n| 1 | 2 |";
  const auto t = first_table(no_lf);
  ASSERT_GT(t.end, no_lf.size());
  EXPECT_EQ(splice_table(no_lf, t, U"| a |\n| --- |\n| 1 |"), U"x\n| a |\n| --- |\n| 1 |");
  // Header-only replacement already ends with its line feed.
  EXPECT_EQ(splice_table(no_lf, t, U"| a |\n| --- |\n"), U"x\n| a |\n| --- |\n");
}

namespace {

const table_rows GRID = {{U"A", U"B", U"C"}, {U"1", U"2", U"3"}, {U"4", U"5", U"6"}};

std::u32string row_text(const table_rows& rows) {
  std::u32string s;
  for (const auto& r : rows) {
    for (const auto& c : r) s += c.empty() ? U"_" : c;
    s += U'/';
  }
  return s;
}

}  // namespace

TEST(TableOperation, EveryKeyAtTheMiddleCell) {
  const cell_pos mid{1, 1};
  struct row {
    const char* key;
    std::u32string want;
  };
  const row cases[] = {
      {"insert_col_far_left", U"_ABC/_123/_456/"},
      {"insert_col_left", U"A_BC/1_23/4_56/"},
      {"insert_col_right", U"AB_C/12_3/45_6/"},
      {"insert_col_far_right", U"ABC_/123_/456_/"},
      {"delete_col_left", U"BC/23/56/"},
      {"delete_col_current", U"AC/13/46/"},
      {"delete_col_right", U"AB/12/45/"},
      {"insert_row_far_top", U"___/ABC/123/456/"},
      {"insert_row_above", U"ABC/___/123/456/"},
      {"insert_row_below", U"ABC/123/___/456/"},
      {"insert_row_far_bottom", U"ABC/123/456/___/"},
      {"delete_row_above", U"123/456/"},
      {"delete_row_current", U"ABC/456/"},
      {"delete_row_below", U"ABC/123/"},
  };
  for (const auto& c : cases) {
    const auto result = apply_table_operation(GRID, c.key, mid);
    ASSERT_TRUE(std::holds_alternative<table_rows>(result)) << c.key;
    EXPECT_EQ(row_text(std::get<table_rows>(result)), c.want) << c.key;
  }
}

TEST(TableOperation, RefusesDeletionsPastTheEdges) {
  struct row {
    table_rows rows;
    const char* key;
    cell_pos at;
    const char32_t* refusal;
  };
  const char32_t* col = U"That column cannot be deleted.";
  const char32_t* rw = U"That row cannot be deleted.";
  const row cases[] = {
      {GRID, "delete_col_left", {1, 0}, col},
      {GRID, "delete_col_right", {1, 2}, col},
      {GRID, "delete_row_above", {0, 0}, rw},
      {GRID, "delete_row_below", {2, 0}, rw},
      {{{U"a", U"b"}}, "delete_row_current", {0, 0}, rw},
      {{{U"a"}, {U"b"}}, "delete_col_current", {0, 0}, col},
  };
  for (const auto& c : cases) {
    const auto result = apply_table_operation(c.rows, c.key, c.at);
    ASSERT_TRUE(std::holds_alternative<std::u32string>(result)) << c.key;
    EXPECT_EQ(std::get<std::u32string>(result), c.refusal) << c.key;
  }
  EXPECT_THROW(apply_table_operation(GRID, "insert_col_current", {0, 0}), std::invalid_argument);
}

TEST(TableOperation, RaggedRowsAreEvenedFirst) {
  const table_rows ragged = {{U"a", U"b"}, {U"1", U"2", U"3"}};
  const auto r = apply_table_operation(ragged, "insert_col_far_right", {0, 0});
  EXPECT_EQ(row_text(std::get<table_rows>(r)), U"ab__/123_/");
  // The header is shorter: the column just past its cells can still go.
  const auto d = apply_table_operation(ragged, "delete_col_right", {0, 1});
  EXPECT_EQ(row_text(std::get<table_rows>(d)), U"ab/12/");
}

TEST(TableOperation, ACellOutsideTheTableInsertsAtTheNearestEdge) {
  const table_rows two = {{U"a", U"b"}, {U"1", U"2"}};
  EXPECT_EQ(row_text(std::get<table_rows>(apply_table_operation(two, "insert_col_right", {0, 5}))),
            U"ab_/12_/");
  EXPECT_EQ(row_text(std::get<table_rows>(apply_table_operation(two, "insert_row_below", {7, 0}))),
            U"ab/12/__/");
  EXPECT_EQ(row_text(std::get<table_rows>(apply_table_operation(two, "insert_row_above", {-3, 0}))),
            U"__/ab/12/");
  // No rows at all: a row of the table's width, none wide.
  EXPECT_EQ(std::get<table_rows>(apply_table_operation({}, "insert_row_below", {0, 0})).size(), 1u);
}

TEST(TableOperation, ADeletionSaysWhatWent) {
  const auto t = first_table(U"| **Name** | Age |  |\n|---|---|---|\n| Ann | 3 | |\n|  | 5 |  |\n| | | |\n");
  struct row {
    const char* key;
    cell_pos at;
    std::u32string want;
  };
  const row cases[] = {
      {"delete_row_current", {0, 1}, U"Header row deleted: bold(Name), Age."},  // the reader's wording
      {"delete_row_below", {0, 0}, U"Row 2 deleted: Ann, 3."},
      {"delete_row_above", {3, 0}, U"Row 3 deleted: 5."},
      {"delete_row_current", {3, 2}, U"Row 4 deleted."},
      {"delete_col_current", {1, 0}, U"Column 1 deleted: bold(Name)."},
      {"delete_col_right", {2, 1}, U"Column 3 deleted."},
      {"delete_col_left", {0, 2}, U"Column 2 deleted: Age."},
      {"insert_row_above", {1, 1}, U""},
      {"insert_col_far_right", {1, 1}, U""},
  };
  for (const auto& c : cases) EXPECT_EQ(deletion_announcement(t, c.key, c.at), c.want) << c.key;
}

namespace {

// The grid's rows: every row at the table's full width.
table_rows even(table_rows rows) {
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  for (auto& r : rows) r.resize(width);
  return rows;
}

// `text` after its first table was edited from `edit` (its rows evened out).
std::u32string rewritten(const std::u32string& text, const std::function<void(table_rows&)>& edit) {
  const auto t = first_table(text);
  table_rows rows = even(rows_to_edit(t));
  edit(rows);
  const auto out = rewrite_table(text, t, rows, same_places(rows_to_edit(t)));
  return out ? *out : U"(not rewritten)";
}

}  // namespace

// The table editor's OK with nothing changed: the text stays as it is, to
// the byte, whatever way the table was written.
TEST(RewriteTable, UnchangedCellsLeaveTheTextAsItStands) {
  const std::u32string cases[] = {
      U"| a \\| b | c |\n|---|---|---|\n| 1 | 2 | 3 |\n",
      U"| a | b | c |\n|---|---|\n| 1 | 2 |\n",
      U"Intro\n\n  | a | b |\n  |:---|---:|\n  | 1 | 2 |",
      U"a | b\n--- | ---\n1 | 2\n\nafter\n",
      U"|a|b|\n|---|---|\n|1||\n",
      U"| a | b |\n|---|---|\n| 1 | 2 | 3 |\n|---|---|\n| x |  y  |\n",
  };
  for (const auto& text : cases) EXPECT_EQ(rewritten(text, [](table_rows&) {}), text) << S(text);
}

// A changed cell is written as the writer writes one; the rest of its line,
// and every other line, keep their text.
TEST(RewriteTable, AnEditedCellAloneIsWritten) {
  const std::u32string src = U"Intro\n\n  | a \\| b | c |\n  |:---|:---:|---:|\n  | 1 | 2 |\n\nEnd\n";
  struct row {
    int r, c;
    std::u32string now, want;
  };
  const row cases[] = {
      {1, 1, U" two|x ", U"  | a \\| b | c |\n  |:---|:---:|---:|\n  | 1 | two\\|x |\n"},
      {1, 2, U"z", U"  | a \\| b | c |\n  |:---|:---:|---:|\n  | 1 | 2 | z |\n"},
      {0, 0, U"", U"  |  | b | c |\n  |:---|:---:|---:|\n  | 1 | 2 |\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewritten(src, [&](table_rows& rows) { rows[c.r][c.c] = c.now; }), U"Intro\n\n" + c.want + U"\nEnd\n")
        << S(c.now);
  // An empty cell at a line's edge keeps its bar, so it stays a cell.
  EXPECT_EQ(rewritten(U"a | b\n--- | ---\n1 | 2\n", [](table_rows& rows) { rows[1] = {U"", U""}; }),
            U"a | b\n--- | ---\n|  |  |\n");
}

// The row and column operations move the text of the rows and cells they
// keep; alignment, escapes, a short separator line and indentation stay.
TEST(RewriteTable, OperationsMoveRowsAndCellsWithTheirText) {
  const std::u32string src = U"  | a \\| b | c |\n  |:---|---:|\n  | 1 | 2 |\n  | 3 | 4 | 5 |\n";
  struct row {
    const char* key;
    std::u32string want;
  };
  const row cases[] = {
      {"insert_col_far_left", U"  |  | a \\| b | c |\n  | --- |:---|---:|\n  |  | 1 | 2 |\n  |  | 3 | 4 | 5 |\n"},
      {"insert_col_right", U"  | a \\| b |  | c |\n  |:---|---:| --- |\n  | 1 | 2 |  |\n  | 3 | 4 |  | 5 |\n"},
      {"insert_col_far_right", U"  | a \\| b | c |  |\n  |:---|---:|\n  | 1 | 2 |\n  | 3 | 4 | 5 |  |\n"},
      {"delete_col_left", U"  | b | c |\n  |---:| --- |\n  | 2 |  |\n  | 4 | 5 |\n"},
      {"delete_col_right", U"  | a \\| b |\n  |:---|---:|\n  | 1 | 2 |\n  | 3 | 4 |\n"},
      {"insert_row_far_top", U"  |  |  |  |\n  |:---|---:|\n  | a \\| b | c |\n  | 1 | 2 |\n  | 3 | 4 | 5 |\n"},
      {"insert_row_below", U"  | a \\| b | c |\n  |:---|---:|\n  | 1 | 2 |\n  |  |  |  |\n  | 3 | 4 | 5 |\n"},
      {"delete_row_above", U"  | 1 | 2 |\n  |:---|---:|\n  | 3 | 4 | 5 |\n"},
      {"delete_row_current", U"  | a \\| b | c |\n  |:---|---:|\n  | 3 | 4 | 5 |\n"},
  };
  const auto t = first_table(src);
  const table_rows rows = rows_to_edit(t);
  for (const auto& c : cases) {
    const cell_pos at{1, 1};
    const auto result = apply_table_operation(rows, c.key, at);
    ASSERT_TRUE(std::holds_alternative<table_rows>(result)) << c.key;
    const auto out = rewrite_table(src, t, std::get<table_rows>(result), operation_origin(rows, c.key, at));
    ASSERT_TRUE(out) << c.key;
    EXPECT_EQ(*out, c.want) << c.key;
  }
}

namespace {

// The rows a table command starts from, as the source holds them.
table_rows source_rows(const std::u32string& text) {
  auto read = table_source::read(text, first_table(text));
  return std::holds_alternative<table_source>(read) ? std::get<table_source>(read).rows() : table_rows{};
}

// `text` after `operation` at the cell `at` (the table's own rows and cells),
// or the refusal.
std::u32string operated(const std::u32string& text, const char* operation, cell_pos at) {
  auto read = table_source::read(text, first_table(text));
  if (!std::holds_alternative<table_source>(read)) return std::get<std::u32string>(read);
  const table_source& source = std::get<table_source>(read);
  const auto result = apply_table_operation(source.rows(), operation, at);
  if (!std::holds_alternative<table_rows>(result)) return std::get<std::u32string>(result);
  auto out = source.rewrite(text, std::get<table_rows>(result), operation_origin(source.rows(), operation, at));
  return out.index() == 0 ? std::get<0>(out) : std::get<1>(out);
}

// `text` after cell (`r`, `c`) became `now` in the grid.
std::u32string edited(const std::u32string& text, std::size_t r, std::size_t c, const std::u32string& now) {
  auto read = table_source::read(text, first_table(text));
  if (!std::holds_alternative<table_source>(read)) return std::get<std::u32string>(read);
  const table_source& source = std::get<table_source>(read);
  table_rows rows = even(source.rows());
  const table_origin origin = same_places(source.rows());
  rows[r][c] = now;
  auto out = source.rewrite(text, rows, origin);
  return out.index() == 0 ? std::get<0>(out) : std::get<1>(out);
}

}  // namespace

// What the reader never shows (a comment) is text all the same: no command
// drops it, the grid shows it, and a bar inside it is not a cell's edge.
TEST(TableSource, CommentsInCellsAreKept) {
  const std::u32string src = U"| ann | <!-- check with Bob --> ok |\n|---|---|\n| x <!-- a | b --> | y |\n";
  EXPECT_EQ(source_rows(src),
            (table_rows{{U"ann", U"<!-- check with Bob --> ok"}, {U"x <!-- a | b -->", U"y"}}));
  EXPECT_EQ(edited(src, 0, 0, U"ann"), src);
  EXPECT_EQ(edited(src, 1, 1, U"z"), U"| ann | <!-- check with Bob --> ok |\n|---|---|\n| x <!-- a | b --> | z |\n");
  EXPECT_EQ(edited(src, 1, 0, U"w <!-- a | b -->"),
            U"| ann | <!-- check with Bob --> ok |\n|---|---|\n| w <!-- a | b --> | y |\n");
  EXPECT_EQ(operated(src, "insert_row_below", {0, 0}),
            U"| ann | <!-- check with Bob --> ok |\n|---|---|\n|  |  |\n| x <!-- a | b --> | y |\n");
  EXPECT_EQ(operated(src, "insert_col_far_left", {0, 0}),
            U"|  | ann | <!-- check with Bob --> ok |\n| --- |---|---|\n|  | x <!-- a | b --> | y |\n");
  EXPECT_EQ(operated(src, "delete_col_left", {0, 1}),
            U"| <!-- check with Bob --> ok |\n|---|\n| y |\n");
}

// A comment that runs across the table's lines (it can only begin at a
// line's end and end at a line's start) comes through whole, or the command
// changes nothing and says why.
TEST(TableSource, ACommentAcrossLinesIsKeptWholeOrNothingChanges) {
  const std::u32string src = U"| a | b |\n|---|---|\n| 1 | 2 <!-- x\ny --> | 3 | 4 |\n";
  EXPECT_EQ(source_rows(src), (table_rows{{U"a", U"b"}, {U"1", U"2"}, {U"3", U"4"}}));
  EXPECT_EQ(operated(src, "insert_row_far_bottom", {0, 0}), src + U"|  |  |\n");
  EXPECT_EQ(operated(src, "insert_row_below", {1, 0}), TABLE_COMMENT_ACROSS_LINES);
  EXPECT_EQ(operated(src, "delete_row_current", {2, 0}), TABLE_COMMENT_ACROSS_LINES);
  EXPECT_EQ(operated(src, "delete_row_current", {1, 0}), TABLE_COMMENT_ACROSS_LINES);
  EXPECT_EQ(operated(src, "insert_col_far_right", {0, 0}),
            U"| a | b |  |\n|---|---| --- |\n| 1 | 2|  | <!-- x\ny --> | 3 | 4 |  |\n");
  EXPECT_EQ(edited(src, 1, 1, U"two"), U"| a | b |\n|---|---|\n| 1 | two  <!-- x\ny --> | 3 | 4 |\n");
  EXPECT_EQ(edited(src, 0, 0, U"A"), U"| A | b |\n|---|---|\n| 1 | 2 <!-- x\ny --> | 3 | 4 |\n");
}

// A table in a block quote or a list keeps each line's quote markers or
// indentation; new rows and columns go inside them.
TEST(TableSource, QuoteMarkersAndIndentationStayBeforeEachLine) {
  const std::u32string quoted = U"> | a | b |\n> |---|---|\n> | 1 | 2 |\n";
  EXPECT_EQ(source_rows(quoted), (table_rows{{U"a", U"b"}, {U"1", U"2"}}));
  EXPECT_EQ(operated(quoted, "insert_row_below", {1, 0}), quoted + U"> |  |  |\n");
  EXPECT_EQ(operated(quoted, "insert_row_above", {1, 0}), U"> | a | b |\n> |---|---|\n> |  |  |\n> | 1 | 2 |\n");
  EXPECT_EQ(operated(quoted, "insert_col_far_left", {0, 0}),
            U"> |  | a | b |\n> | --- |---|---|\n> |  | 1 | 2 |\n");
  EXPECT_EQ(operated(quoted, "delete_col_current", {0, 0}), U"> | b |\n> |---|\n> | 2 |\n");
  EXPECT_EQ(edited(quoted, 1, 1, U"z"), U"> | a | b |\n> |---|---|\n> | 1 | z |\n");
  const std::u32string bare = U"> a | b\n> --- | ---\n> 1 | 2";
  EXPECT_EQ(source_rows(bare), (table_rows{{U"a", U"b"}, {U"1", U"2"}}));
  EXPECT_EQ(operated(bare, "insert_col_far_left", {1, 0}), U"> |  |a | b\n>  --- |--- | ---\n> |  |1 | 2");
  const std::u32string listed = U"- item\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n";
  EXPECT_EQ(operated(listed, "insert_row_far_bottom", {0, 0}), listed + U"  |  |  |\n");
  // A comment before the first line is no indentation of the new row.
  const std::u32string noted = U" <!-- n --> | a | b |\n |---|---|\n";
  EXPECT_EQ(operated(noted, "insert_row_far_bottom", {0, 0}), noted + U" |  |  |\n");

  // The parser reads the markers as a cell and the separator line as a row:
  // the table cursor counts so, the editor caret does not.
  auto read = table_source::read(quoted, first_table(quoted));
  const table_source& source = std::get<table_source>(read);
  EXPECT_EQ(source.from_table_cursor(2, 2), (cell_pos{1, 1}));
  EXPECT_EQ(source.from_table_cursor(1, 1), (cell_pos{1, 0}));
  EXPECT_EQ(source.from_table_cursor(0, 0), (cell_pos{0, 0}));
  // The grid's columns are the widest row's.
  const std::u32string ragged = U"> | a | b |\n> |---|---|\n> | 1 | 2 | 3 |\n";
  auto read_ragged = table_source::read(ragged, first_table(ragged));
  EXPECT_EQ(std::get<table_source>(read_ragged).from_table_cursor(2, 3), (cell_pos{1, 1}));
  EXPECT_EQ(std::get<table_source>(read_ragged).from_table_cursor(2, 3, true), (cell_pos{1, 2}));
  EXPECT_EQ(source.to_table_cursor({1, 1}), (cell_pos{2, 2}));
  EXPECT_EQ(source.at_caret(quoted.find(U'2'), quoted), (cell_pos{1, 1}));
  EXPECT_EQ(source.at_caret(quoted.find(U'1'), quoted), (cell_pos{1, 0}));
  EXPECT_EQ(source.at_caret(quoted.find(U'-'), quoted), (cell_pos{1, 0}));
}
