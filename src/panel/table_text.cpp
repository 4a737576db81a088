// The pipe-table writer, source cell lookup, table splice and row/column operations.
#include "panel/table_text.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "text/whitespace.hpp"

namespace velmora::panel {
namespace {

// The widest row's length, of table_rows or shared_rows.
template <class Rows>
std::size_t width_of(const Rows& rows) {
  std::size_t w = 0;
  for (const auto& r : rows) w = std::max(w, r.size());
  return w;
}

std::u32string cell_text(std::u32string_view cell) {
  std::u32string escaped;
  for (char32_t c : cell) {
    if (c == U'|') escaped += U'\\';
    escaped += c;
  }
  return std::u32string(text::trim(escaped));
}

std::u32string line_of(const std::vector<std::u32string>& cells) {
  std::u32string line = U"| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += U" | ";
    line += cell_text(cells[i]);
  }
  return line + U" |";
}

}  // namespace

std::u32string table_markdown(const table_rows& input) {
  table_rows rows = input.empty() ? table_rows{{U""}} : input;
  const std::size_t width = std::max<std::size_t>(width_of(rows), 1);
  for (auto& r : rows) r.resize(width);

  std::u32string out = line_of(rows[0]) + U'\n';
  out += line_of(std::vector<std::u32string>(width, U"---")) + U'\n';
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (i > 1) out += U'\n';
    out += line_of(rows[i]);
  }
  return out;
}

cell_pos editor_table_cell(std::u32string_view text, const mdobject& table, std::size_t caret) {
  const std::size_t start = std::min<std::size_t>(table.start, text.size());
  const std::size_t stop = std::clamp(caret, start, text.size());
  const std::u32string_view span = text.substr(start, stop - start);

  const auto k = static_cast<int>(std::count(span.begin(), span.end(), U'\n'));
  int row = k == 0 ? 0 : std::max(1, k - 1);
  const std::size_t last_lf = span.rfind(U'\n');
  const std::u32string_view line = last_lf == std::u32string_view::npos ? span : span.substr(last_lf + 1);
  int col = std::max(0, static_cast<int>(std::count(line.begin(), line.end(), U'|')) - 1);

  return clamp_to_table(table, row, col);
}

cell_pos clamp_to_table(const mdobject& table, int table_row, int table_col) {
  const shared_rows* rows = table.extra.rows(extra_key::rows);
  const int nrows = rows ? static_cast<int>(rows->size()) : 0;
  const int ncols = rows && !rows->empty() ? static_cast<int>(rows->row_size(0)) : 0;
  // A table without rows or cells leaves only the origin to stand on.
  return {std::clamp(table_row, 0, std::max(0, nrows - 1)),
          std::clamp(table_col, 0, std::max(0, ncols - 1))};
}

table_rows rows_to_edit(const mdobject& table) {
  if (const shared_rows* raw = table.extra.rows(extra_key::raw_rows)) return raw->to_rows();
  if (const shared_rows* rows = table.extra.rows(extra_key::rows)) return rows->to_rows();
  return {};
}

std::u32string splice_table(std::u32string_view text, const mdobject& table,
                            std::u32string replacement) {
  const std::size_t start = std::min<std::size_t>(table.start, text.size());
  const std::size_t end = std::clamp<std::size_t>(table.end, start, text.size());
  const std::u32string_view old = text.substr(start, end - start);
  if (!old.empty() && old.back() == U'\n' && (replacement.empty() || replacement.back() != U'\n'))
    replacement += U'\n';
  std::u32string out(text.substr(0, start));
  out += replacement;
  out += text.substr(end);
  return out;
}

const std::array<table_operation_entry, 7> COLUMN_OPERATIONS = {{
    {"Insert column at far left", "insert_col_far_left"},
    {"Insert column left of current", "insert_col_left"},
    {"Insert column right of current", "insert_col_right"},
    {"Insert column at far right", "insert_col_far_right"},
    {"Delete column left of current", "delete_col_left"},
    {"Delete current column", "delete_col_current"},
    {"Delete column right of current", "delete_col_right"},
}};

const std::array<table_operation_entry, 7> ROW_OPERATIONS = {{
    {"Insert row at top", "insert_row_far_top"},
    {"Insert row above current", "insert_row_above"},
    {"Insert row below current", "insert_row_below"},
    {"Insert row at bottom", "insert_row_far_bottom"},
    {"Delete row above current", "delete_row_above"},
    {"Delete current row", "delete_row_current"},
    {"Delete row below current", "delete_row_below"},
}};

namespace {

// The row or column index that `operation` acts on, in a table of `width`
// columns and `nrows` rows; outside the table for a deletion that is refused.
// Throws std::invalid_argument on an unknown key.
long operation_index(std::string_view operation, cell_pos at, long width, long nrows) {
  auto is_key = [&](const table_operation_entry& e) { return operation == e.key; };
  if (std::none_of(COLUMN_OPERATIONS.begin(), COLUMN_OPERATIONS.end(), is_key) &&
      std::none_of(ROW_OPERATIONS.begin(), ROW_OPERATIONS.end(), is_key))
    throw std::invalid_argument("unknown table operation: " + std::string(operation));
  const std::string_view prefix = operation.substr(0, 11);
  const std::string_view where = operation.substr(11);
  const bool columns = prefix == "insert_col_" || prefix == "delete_col_";
  const bool rows_op = !columns;
  const long here = columns ? at.col : at.row;
  if (columns && where == "far_left") return 0;
  if (columns && where == "far_right") return width;
  if (columns && where == "left") return here - 1 + (prefix == "insert_col_" ? 1 : 0);
  if (columns && where == "right") return here + 1;
  if (rows_op && where == "far_top") return 0;
  if (rows_op && where == "far_bottom") return nrows;
  if (rows_op && where == "above") return here - 1 + (prefix == "insert_row_" ? 1 : 0);
  if (rows_op && where == "below") return here + 1;
  return here;  // "current"
}

}  // namespace

table_op_result apply_table_operation(table_rows rows, std::string_view operation, cell_pos at) {
  const long width = static_cast<long>(width_of(rows));
  const long nrows = static_cast<long>(rows.size());
  long index = operation_index(operation, at, width, nrows);
  const std::string_view prefix = operation.substr(0, 11);
  for (auto& r : rows) r.resize(static_cast<std::size_t>(width));

  // A cell outside the table (or a table without cells) inserts at the
  // nearest edge rather than past the end.
  if (prefix == "insert_col_") {
    index = std::clamp(index, 0L, width);
    for (auto& r : rows) r.insert(r.begin() + index, U"");
  } else if (prefix == "delete_col_") {
    if (width <= 1 || index < 0 || index > width - 1) return U"That column cannot be deleted.";
    for (auto& r : rows) r.erase(r.begin() + index);
  } else if (prefix == "insert_row_") {
    index = std::clamp(index, 0L, nrows);
    rows.insert(rows.begin() + index, std::vector<std::u32string>(static_cast<std::size_t>(width)));
  } else {
    if (nrows <= 1 || index < 0 || index > nrows - 1) return U"That row cannot be deleted.";
    rows.erase(rows.begin() + index);
  }
  return rows;
}

std::u32string deletion_announcement(const mdobject& table, std::string_view operation, cell_pos at) {
  const std::string_view prefix = operation.substr(0, 11);
  if (prefix != "delete_row_" && prefix != "delete_col_") return {};
  const shared_rows* rows = table.extra.rows(extra_key::rows);
  if (!rows) rows = table.extra.rows(extra_key::raw_rows);
  if (!rows) return {};
  const long index = operation_index(operation, at, static_cast<long>(width_of(*rows)),
                                     static_cast<long>(rows->size()));
  if (index < 0) return {};
  const auto i = static_cast<std::size_t>(index);
  std::vector<std::u32string> named;  // the non-empty cells that went
  std::u32string said;
  if (prefix == "delete_row_") {
    if (i >= rows->size()) return {};
    said = i == 0 ? U"Header row deleted" : U"Row " + to_u32(index + 1) + U" deleted";
    named = (*rows)[i].str();
  } else {
    said = U"Column " + to_u32(index + 1) + U" deleted";
    if (!rows->empty() && i < rows->row_size(0)) named.push_back(rows->cell(0, i).str());
  }
  std::u32string cells;
  for (const auto& cell : named) {
    const std::u32string_view text = text::trim(cell);
    if (text.empty()) continue;
    if (!cells.empty()) cells += U", ";
    cells += text;
  }
  if (!cells.empty()) said += U": " + cells;
  return said + U".";
}

}  // namespace velmora::panel
