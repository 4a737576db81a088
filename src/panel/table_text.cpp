// The pipe-table writer, source cell lookup, table splice and row/column operations.
#include "panel/table_text.hpp"

#include <algorithm>
#include <optional>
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

// The index `operation` acts on in `rows`, an insertion's pulled to the
// nearest edge; nothing for a deletion that is refused.
std::optional<long> acting_index(const table_rows& rows, std::string_view operation, cell_pos at) {
  const long width = static_cast<long>(width_of(rows));
  const long nrows = static_cast<long>(rows.size());
  const long index = operation_index(operation, at, width, nrows);
  const std::string_view prefix = operation.substr(0, 11);
  // A cell outside the table (or a table without cells) inserts at the
  // nearest edge rather than past the end.
  if (prefix == "insert_col_") return std::clamp(index, 0L, width);
  if (prefix == "insert_row_") return std::clamp(index, 0L, nrows);
  if (prefix == "delete_col_" && (width <= 1 || index < 0 || index > width - 1)) return std::nullopt;
  if (prefix == "delete_row_" && (nrows <= 1 || index < 0 || index > nrows - 1)) return std::nullopt;
  return index;
}

}  // namespace

table_op_result apply_table_operation(table_rows rows, std::string_view operation, cell_pos at) {
  const long width = static_cast<long>(width_of(rows));
  const std::optional<long> acting = acting_index(rows, operation, at);
  const std::string_view prefix = operation.substr(0, 11);
  if (!acting) return prefix == "delete_col_" ? U"That column cannot be deleted." : U"That row cannot be deleted.";
  const long index = *acting;
  for (auto& r : rows) r.resize(static_cast<std::size_t>(width));

  if (prefix == "insert_col_") {
    for (auto& r : rows) r.insert(r.begin() + index, U"");
  } else if (prefix == "delete_col_") {
    for (auto& r : rows) r.erase(r.begin() + index);
  } else if (prefix == "insert_row_") {
    rows.insert(rows.begin() + index, std::vector<std::u32string>(static_cast<std::size_t>(width)));
  } else {
    rows.erase(rows.begin() + index);
  }
  return rows;
}

namespace {

std::vector<std::optional<std::size_t>> places(std::size_t count) {
  std::vector<std::optional<std::size_t>> out;
  for (std::size_t i = 0; i < count; ++i) out.emplace_back(i);
  return out;
}

}  // namespace

table_origin same_places(const table_rows& rows) { return {places(rows.size()), places(width_of(rows))}; }

table_origin operation_origin(const table_rows& rows, std::string_view operation, cell_pos at) {
  table_origin origin = same_places(rows);
  const std::optional<long> acting = acting_index(rows, operation, at);
  if (!acting) return origin;
  const std::string_view prefix = operation.substr(0, 11);
  auto& moved = prefix.ends_with("col_") ? origin.cols : origin.rows;
  const auto at_index = moved.begin() + *acting;
  if (prefix.starts_with("insert_"))
    moved.insert(at_index, std::nullopt);
  else
    moved.erase(at_index);
  return origin;
}

namespace {

// One line of a table's source: what comes before its first cell (blanks and
// bars), the cells between its bars as written (blanks included), and what
// follows the last cell. Joined with bars the cells give the line back.
struct table_line {
  std::u32string_view lead;
  std::vector<std::u32string_view> cells;
  std::u32string_view trail;
  bool is_row = false;  // else a separator line
};

// Split as the parser splits a table line: at every bar, after the blanks
// and bars at both ends.
table_line split_table_line(std::u32string_view line) {
  const std::u32string_view trimmed = text::trim(line);
  std::size_t from = static_cast<std::size_t>(trimmed.data() - line.data());
  std::size_t to = from + trimmed.size();
  while (from < to && line[from] == U'|') ++from;
  while (to > from && line[to - 1] == U'|') --to;
  table_line out{line.substr(0, from), {}, line.substr(to)};
  const std::u32string_view body = line.substr(from, to - from);
  for (std::size_t start = 0;;) {
    const std::size_t bar = body.find(U'|', start);
    out.cells.push_back(body.substr(start, bar == std::u32string_view::npos ? body.size() - start : bar - start));
    if (bar == std::u32string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

bool holds_row(const table_line& line, const std::vector<std::u32string>& row) {
  if (line.cells.size() != row.size()) return false;
  for (std::size_t i = 0; i < row.size(); ++i)
    if (text::trim(line.cells[i]) != row[i]) return false;
  return true;
}

// A written cell as table_markdown writes it between its bars.
std::u32string fresh_cell(std::u32string_view cell) {
  std::u32string out(1, U' ');
  out += cell_text(cell);
  out += U' ';
  return out;
}

struct line_writer {
  const table_rows& before;
  const table_rows& after;
  const table_origin& origin;

  // Line `line` (row `from` of the table, or a separator line when `row` is
  // nothing) written for the row `row` of `after`.
  std::u32string write(const table_line& line, std::optional<std::size_t> from,
                       std::optional<std::size_t> row) const {
    struct cell {
      std::u32string text;
      bool needed;  // written even at the end of the line
    };
    std::vector<cell> cells;
    const std::size_t width = origin.cols.size();
    for (std::size_t k = 0; k < width; ++k) {
      const std::optional<std::size_t> o = origin.cols[k];
      const std::u32string_view now = row ? std::u32string_view(after[*row][k]) : std::u32string_view(U"---");
      if (o && *o < line.cells.size()) {
        const bool same = !row || (from && before[*from][*o] == now);
        cells.push_back({same ? std::u32string(line.cells[*o]) : fresh_cell(now), true});
        continue;
      }
      // Past the end of a short line, or a column that was added: written
      // when it holds text, or when the column was added within the cells
      // this line has (its left neighbour is one of them).
      bool within = false;
      if (!o) {
        within = true;
        for (std::size_t left = k; left-- > 0;)
          if (origin.cols[left]) {
            within = *origin.cols[left] < line.cells.size();
            break;
          }
      }
      cells.push_back({fresh_cell(now), within || (row && !now.empty())});
    }
    while (!cells.empty() && !cells.back().needed) cells.pop_back();
    // A line of fewer than two cells is no table line.
    while (cells.size() < std::min<std::size_t>(2, width)) cells.push_back({fresh_cell(row ? U"" : U"---"), true});
    std::u32string lead(line.lead), trail(line.trail);
    // An empty cell at an edge needs its bar there, or it is no cell.
    if (!cells.empty() && text::trim(cells.front().text).empty() && lead.find(U'|') == std::u32string::npos)
      lead += U'|';
    if (!cells.empty() && text::trim(cells.back().text).empty() && trail.find(U'|') == std::u32string::npos)
      trail.insert(trail.begin(), U'|');
    std::u32string out = lead;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (k) out += U'|';
      out += cells[k].text;
    }
    return out + trail;
  }
};

}  // namespace

std::optional<std::u32string> rewrite_table(std::u32string_view text, const mdobject& table,
                                            const table_rows& after, const table_origin& origin) {
  const std::size_t start = std::min<std::size_t>(table.start, text.size());
  const std::size_t end = std::clamp<std::size_t>(table.end, start, text.size());
  std::u32string_view source = text.substr(start, end - start);
  // The line feed that ends the table is put back by splice_table.
  if (!source.empty() && source.back() == U'\n') source.remove_suffix(1);
  const table_rows before = rows_to_edit(table);
  if (before.empty() || origin.rows.size() != after.size()) return std::nullopt;
  for (const auto& r : after)
    if (r.size() != origin.cols.size()) return std::nullopt;

  // The lines, each a row of `before` in turn or a separator line.
  std::vector<table_line> lines;
  std::vector<std::size_t> row_lines;  // the line of each row of `before`
  for (std::size_t from = 0;;) {
    const std::size_t lf = source.find(U'\n', from);
    table_line line = split_table_line(source.substr(from, lf == std::u32string_view::npos ? source.size() - from : lf - from));
    line.is_row = row_lines.size() < before.size() && holds_row(line, before[row_lines.size()]);
    if (line.is_row) row_lines.push_back(lines.size());
    lines.push_back(std::move(line));
    if (lf == std::u32string_view::npos) break;
    from = lf + 1;
  }
  if (row_lines.size() != before.size()) return std::nullopt;
  for (const auto& o : origin.rows)
    if (o && *o >= before.size()) return std::nullopt;
  for (const auto& o : origin.cols)
    if (o && *o >= width_of(before)) return std::nullopt;

  const line_writer writer{before, after, origin};
  const std::u32string_view lead = lines.front().lead;
  const std::u32string_view indent = lead.substr(0, lead.size() - text::trim_left(lead).size());
  auto row_text = [&](std::size_t row) {
    if (const auto from = origin.rows[row]) return writer.write(lines[row_lines[*from]], from, row);
    return std::u32string(indent) + line_of(after[row]);
  };
  // The rows fill the places of the table's rows in turn; separator lines
  // stay where they are, so the header keeps its separator.
  std::vector<std::u32string> out;
  std::size_t row = 0;
  for (const table_line& line : lines) {
    if (!line.is_row)
      out.push_back(writer.write(line, std::nullopt, std::nullopt));
    else if (row < after.size())
      out.push_back(row_text(row++));
    else
      ++row;
  }
  for (; row < after.size(); ++row) out.push_back(row_text(row));

  std::u32string written;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i) written += U'\n';
    written += out[i];
  }
  return splice_table(text, table, std::move(written));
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
