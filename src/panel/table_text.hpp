// Tables as Markdown source text: the one pipe-table writer, the cell under
// the editor caret, the splice of a rewritten table into the document, and
// the row and column operations, all as plain functions over rows of cells.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/mdobject.hpp"

namespace velmora::panel {

// Rows as a pipe table: "| a | b |" lines, a plain "---" separator after the
// header, no line feed after the last body line (but one after the separator
// when there is no body). Empty rows give one empty cell.
std::u32string table_markdown(const table_rows& rows);

struct cell_pos {
  int row = 0;
  int col = 0;
  bool operator==(const cell_pos&) const = default;
};

// The cell of `table` (a source "table" block of `text`) under the editor caret.
cell_pos editor_table_cell(std::u32string_view text, const mdobject& table, std::size_t caret);

// The reader table cursor clamped to `table`.
cell_pos clamp_to_table(const mdobject& table, int table_row, int table_col);

// The rows a table editor starts from: the source cell texts ("raw_rows"),
// else the cleaned ones; empty when the table holds neither.
table_rows rows_to_edit(const mdobject& table);

// `text` with the table's source range replaced by `replacement`; keeps the
// line feed that ended the old table text. Offsets past the text are clamped.
std::u32string splice_table(std::u32string_view text, const mdobject& table,
                            std::u32string replacement);

// Where each row and each column of edited rows came from: the index of the
// table's own row or column, or none for one that was added.
struct table_origin {
  std::vector<std::optional<std::size_t>> rows;
  std::vector<std::optional<std::size_t>> cols;
};

// Every row and column where it was, as after an edit of cells alone.
table_origin same_places(const table_rows& rows);

// A table as its source lines hold it, for the commands that rewrite it.
// Its rows are the cells as written, comments and all (the grid shows them,
// so a changed cell keeps what it held or the user saw it go); a quote's
// markers and a list's indentation before each line belong to no cell, and
// a separator line is no row. The parser reads a table in a block quote with
// its markers as a cell and its separator line as a row: the table cursor
// and the reader's cells count so, and the conversions below give the cell
// of these rows.
class table_source {
 public:
  // The source of `table`, a "table" block of `text`; the refusal to speak
  // when its lines do not hold its rows.
  static std::variant<table_source, std::u32string> read(std::u32string_view text, const mdobject& table);
  table_source(table_source&&) noexcept;
  table_source& operator=(table_source&&) noexcept;
  ~table_source();

  const table_rows& rows() const { return rows_; }
  // The cell under the editor caret `caret` of `text`: its line's row (a
  // separator line's the row after it), and the bars of its line between
  // the first cell and the caret.
  cell_pos at_caret(std::size_t caret, std::u32string_view text) const;
  // The cell of the table cursor (the parser's rows and cells), and back.
  // The column is clamped to the header's cells, or with `widest` to the
  // widest row's (the grid's columns).
  cell_pos from_table_cursor(int row, int col, bool widest = false) const;
  cell_pos to_table_cursor(cell_pos at) const;

  // `text` (the one read) with the table holding `after`, rows edited from
  // rows() as `origin` tells; else the refusal to speak. Only what the edit
  // changed is written: a line, and a cell within a line, that it left as it
  // was keeps its text to the byte (blanks, escapes, comments, alignment
  // colons, short rows and separator lines, a quote's markers); a changed
  // cell is written as table_markdown writes one, and an added row as a
  // table_markdown line after the first line's markers or indentation. A
  // written line is read by the parser's own splitting: an edge cell it
  // would take for the blanks around the line gets a blank and a bar of its
  // own, before a comment that ends the line. A comment that runs across
  // lines, or out of the table, must come through whole, or nothing is
  // written.
  std::variant<std::u32string, std::u32string> rewrite(std::u32string_view text, const table_rows& after,
                                                       const table_origin& origin) const;

 private:
  table_source();
  struct layout;
  std::unique_ptr<layout> layout_;
  table_rows rows_;
};

// The refusals of table_source.
extern const std::u32string TABLE_NOT_LINED_UP;
extern const std::u32string TABLE_COMMENT_ACROSS_LINES;

// table_source::rewrite of the table's source read from `text`; nothing when
// it is refused.
std::optional<std::u32string> rewrite_table(std::u32string_view text, const mdobject& table,
                                            const table_rows& after, const table_origin& origin);

// The fourteen operations of the Columns and Rows menus, in menu order.
struct table_operation_entry {
  const char* label;
  const char* key;
};
extern const std::array<table_operation_entry, 7> COLUMN_OPERATIONS;
extern const std::array<table_operation_entry, 7> ROW_OPERATIONS;

// The result of an operation: the new rows, or the refusal to speak.
using table_op_result = std::variant<table_rows, std::u32string>;

// Applies `operation` (one of the fourteen keys) to `rows` around the cell
// `at`; rows are first evened out to the widest row. Throws
// std::invalid_argument on an unknown key.
table_op_result apply_table_operation(table_rows rows, std::string_view operation, cell_pos at);

// Where the rows and columns of `rows` went when `operation` was carried out
// around the cell `at` (a refused deletion leaves them all in place).
table_origin operation_origin(const table_rows& rows, std::string_view operation, cell_pos at);

// What is said after `operation` (carried out on `table` around the cell
// `at`) deleted a row or column, so the user hears what went: "Row 3
// deleted: x1, y1." or "Column 2 deleted: Age.", numbered as the reader
// numbers them, with the cells' reader wording. Empty for an insertion.
std::u32string deletion_announcement(const mdobject& table, std::string_view operation, cell_pos at);

}  // namespace velmora::panel
