// The pipe-table writer, source cell lookup, table splice and row/column operations.
#include "panel/table_text.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/splice.hpp"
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

// A bar in a comment is the comment's own: the parser never splits there.
std::u32string cell_text(std::u32string_view cell) {
  const auto comments = comment_ranges(cell);
  std::u32string escaped;
  auto comment = comments.begin();
  for (std::size_t k = 0; k < cell.size(); ++k) {
    while (comment != comments.end() && comment->second <= k) ++comment;
    const bool in_comment = comment != comments.end() && comment->first <= k;
    if (cell[k] == U'|' && !in_comment) escaped += U'\\';
    escaped += cell[k];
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

// One line of a table's source, split into cells as the parser splits it,
// in the comment-blanked text: what comes before its first cell (a quote's
// markers, blanks and bars), the cells between its bars as written (blanks
// included), and what follows its last cell. Offsets are into the line, the
// same in the text as in the blanked text; joined with bars the cells give
// the line back.
struct table_line {
  std::u32string_view text;     // as the document holds it, comments and all
  std::u32string_view blanked;  // with its comments blanked, as the parser reads it
  std::size_t lead_end = 0;
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  std::size_t trail_begin = 0;
  std::size_t prefix = 0;     // the quote markers or indentation before the line's table text
  bool prefix_cell = false;   // the parser took the quote markers for a cell of their own
  bool is_row = false;        // else a separator line

  std::u32string_view lead() const { return text.substr(0, lead_end); }
  std::u32string_view trail() const { return text.substr(trail_begin); }
  std::u32string_view cell(std::size_t k) const { return text.substr(cells[k].first, cells[k].second - cells[k].first); }
  std::u32string_view blank_cell(std::size_t k) const {
    return blanked.substr(cells[k].first, cells[k].second - cells[k].first);
  }
};

bool is_space_or_marker(char32_t c) { return c == U'>' || text::is_space(c); }

// The cells of `blanked` (a line of the blanked text) after its first
// `prefix` characters, where the parser finds them, as offsets into the line.
std::vector<std::pair<std::size_t, std::size_t>> cells_after(std::u32string_view blanked, std::size_t prefix) {
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  split_table_row(blanked.substr(prefix), cells);
  for (auto& [a, b] : cells) {
    a += prefix;
    b += prefix;
  }
  return cells;
}

// Splits `line` (`blanked` in the blanked text) after its first `prefix`
// characters as the parser splits a whole line.
table_line split_table_line(std::u32string_view line, std::u32string_view blanked, std::size_t prefix) {
  table_line out;
  out.text = line;
  out.blanked = blanked;
  out.prefix = prefix;
  out.cells = cells_after(blanked, prefix);
  out.lead_end = out.cells.front().first;
  out.trail_begin = out.cells.back().second;
  return out;
}

bool is_separator_line(const table_line& line) {
  for (std::size_t k = 0; k < line.cells.size(); ++k) {
    std::u32string squeezed;
    for (char32_t c : line.blank_cell(k))
      if (c != U' ') squeezed += c;
    if (!is_table_separator_cell(squeezed)) return false;
  }
  return true;
}

// `text` with its comments blanked as the parser blanks them.
std::u32string blank_comments(std::u32string_view text) {
  std::u32string out(text);
  for (const auto& [a, b] : comment_ranges(text))
    for (std::size_t k = a; k < b; ++k)
      if (out[k] != U'\n') out[k] = U' ';
  return out;
}

// A cell as table_markdown writes it between its bars.
std::u32string fresh_cell(std::u32string_view cell) {
  std::u32string out(1, U' ');
  out += cell_text(cell);
  out += U' ';
  return out;
}

}  // namespace

struct table_source::layout {
  std::size_t start = 0;  // the table's first character in the text
  std::size_t end = 0;    // past its last, without the line feed that ends it
  std::size_t block_end = 0;  // the block's end, that line feed included
  std::vector<table_line> lines;
  std::vector<std::size_t> row_lines;     // the line of each row
  std::vector<std::size_t> parser_lines;  // the line of each of the parser's rows
  std::u32string new_row_prefix;          // what a new row's line begins with
  std::vector<std::pair<std::size_t, std::size_t>> comments;  // the text's
  std::u32string blanked;  // the table's text with its comments blanked, as the parser read it
};

table_source::table_source() = default;
table_source::~table_source() = default;
table_source::table_source(table_source&&) noexcept = default;
table_source& table_source::operator=(table_source&&) noexcept = default;

const std::u32string TABLE_NOT_LINED_UP =
    U"The table's lines do not match its rows, so it cannot be rewritten without losing text. "
    U"Nothing was changed.";
const std::u32string TABLE_COMMENT_ACROSS_LINES =
    U"A comment runs across the table's lines, and this change would break it. Nothing was changed.";

std::variant<table_source, std::u32string> table_source::read(std::u32string_view text, const mdobject& table) {
  table_source out;
  out.layout_ = std::make_unique<layout>();
  layout& l = *out.layout_;
  l.start = std::min<std::size_t>(table.start, text.size());
  l.end = std::clamp<std::size_t>(table.end, l.start, text.size());
  l.block_end = l.end;
  if (l.end > l.start && text[l.end - 1] == U'\n') --l.end;
  l.comments = comment_ranges(text);
  std::u32string& blanked = l.blanked;
  blanked = text.substr(l.start, l.end - l.start);
  for (const auto& [a, b] : l.comments)
    for (std::size_t k = std::max(a, l.start); k < std::min(b, l.end); ++k)
      if (blanked[k - l.start] != U'\n') blanked[k - l.start] = U' ';
  const std::u32string_view source = text.substr(l.start, l.end - l.start);

  std::vector<std::pair<std::size_t, std::size_t>> spans;  // each line's, in the table's text
  for (std::size_t from = 0;;) {
    const std::size_t lf = source.find(U'\n', from);
    const std::size_t to = lf == std::u32string_view::npos ? source.size() : lf;
    spans.emplace_back(from, to);
    if (lf == std::u32string_view::npos) break;
    from = lf + 1;
  }
  const std::u32string_view all(blanked);
  const auto blank_of = [&](std::size_t i) { return all.substr(spans[i].first, spans[i].second - spans[i].first); };
  const auto line_of_text = [&](std::size_t i) {
    return source.substr(spans[i].first, spans[i].second - spans[i].first);
  };
  // A table in a block quote: every line begins with a quote marker. The
  // parser reads the markers as a cell (or as part of the first one); here
  // they stay before the table, as a list's indentation does.
  bool quoted = true;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::u32string_view b = text::trim_left(blank_of(i));
    quoted = quoted && !b.empty() && b.front() == U'>';
  }

  // The parser's rows, line for line.
  const table_rows parsed = rows_to_edit(table);
  for (std::size_t i = 0; i < spans.size() && l.parser_lines.size() < parsed.size(); ++i) {
    const table_line whole = split_table_line(line_of_text(i), blank_of(i), 0);
    const std::vector<std::u32string>& row = parsed[l.parser_lines.size()];
    bool same = whole.cells.size() == row.size();
    for (std::size_t k = 0; same && k < row.size(); ++k)
      same = text::trim(blank_of(i).substr(whole.cells[k].first, whole.cells[k].second - whole.cells[k].first)) == row[k];
    if (same) l.parser_lines.push_back(i);
  }
  if (parsed.empty() || l.parser_lines.size() != parsed.size()) return TABLE_NOT_LINED_UP;

  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::u32string_view b = blank_of(i);
    std::size_t prefix = 0;
    if (quoted)
      while (prefix < b.size() && is_space_or_marker(b[prefix])) ++prefix;
    else
      prefix = b.size() - text::trim_left(b).size();
    table_line line = split_table_line(line_of_text(i), b, prefix);
    if (quoted) {
      line.prefix_cell = line.lead_end > prefix;  // a bar follows the markers
      line.is_row = !is_separator_line(line);
    } else {
      line.is_row = std::find(l.parser_lines.begin(), l.parser_lines.end(), i) != l.parser_lines.end();
    }
    if (line.is_row) l.row_lines.push_back(i);
    l.lines.push_back(std::move(line));
  }
  if (l.row_lines.empty()) return TABLE_NOT_LINED_UP;
  for (std::size_t i : l.row_lines) {
    std::vector<std::u32string> row;
    const table_line& line = l.lines[i];
    for (std::size_t k = 0; k < line.cells.size(); ++k) row.emplace_back(text::trim(line.cell(k)));
    out.rows_.push_back(std::move(row));
  }
  // New rows begin as the first line does: its quote markers or its
  // indentation, up to a comment there.
  const std::u32string_view first = l.lines[0].text;
  std::size_t kept = 0;
  while (kept < l.lines[0].prefix && (text::is_space(first[kept]) || (quoted && first[kept] == U'>'))) ++kept;
  l.new_row_prefix = std::u32string(first.substr(0, kept));
  return out;
}

namespace {

// The row of `lines` that line `i` stands for: its own, or for a separator
// line the row after it (the row before, at the end).
std::size_t row_of_line(const std::vector<std::size_t>& row_lines, std::size_t i) {
  const auto it = std::lower_bound(row_lines.begin(), row_lines.end(), i);
  if (it == row_lines.end()) return row_lines.size() - 1;
  return static_cast<std::size_t>(it - row_lines.begin());
}

cell_pos clamped(const table_rows& rows, std::size_t row, long col, bool widest = false) {
  long width = rows.empty() ? 0 : static_cast<long>(rows[0].size());
  if (widest)
    for (const auto& r : rows) width = std::max(width, static_cast<long>(r.size()));
  return {static_cast<int>(row), static_cast<int>(std::clamp(col, 0L, std::max(0L, width - 1)))};
}

}  // namespace

cell_pos table_source::at_caret(std::size_t caret, std::u32string_view text) const {
  const layout& l = *layout_;
  const std::size_t at = std::clamp(caret, l.start, l.end);
  const std::u32string_view before = text.substr(l.start, at - l.start);
  const auto i = std::min<std::size_t>(static_cast<std::size_t>(std::count(before.begin(), before.end(), U'\n')),
                                       l.lines.size() - 1);
  const table_line& line = l.lines[i];
  const std::size_t lf = before.rfind(U'\n');
  const std::size_t in_line = lf == std::u32string_view::npos ? before.size() : before.size() - lf - 1;
  // Bars between the first cell and the caret: those of a comment are text.
  long col = 0;
  for (std::size_t k = 1; k < line.cells.size(); ++k)
    if (line.cells[k].first <= in_line) ++col;
  return clamped(rows_, row_of_line(l.row_lines, i), col);
}

cell_pos table_source::from_table_cursor(int row, int col, bool widest) const {
  const layout& l = *layout_;
  const auto r = static_cast<std::size_t>(std::clamp(row, 0, static_cast<int>(l.parser_lines.size()) - 1));
  const std::size_t line = l.parser_lines[r];
  return clamped(rows_, row_of_line(l.row_lines, line), col - (l.lines[line].prefix_cell ? 1 : 0), widest);
}

cell_pos table_source::to_table_cursor(cell_pos at) const {
  const layout& l = *layout_;
  const std::size_t line = l.row_lines[static_cast<std::size_t>(std::clamp(at.row, 0, static_cast<int>(l.row_lines.size()) - 1))];
  const auto it = std::find(l.parser_lines.begin(), l.parser_lines.end(), line);
  return {static_cast<int>(it - l.parser_lines.begin()), at.col + (l.lines[line].prefix_cell ? 1 : 0)};
}

namespace {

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
      std::u32string blanked;  // as the parser will read it
      bool needed;             // written even at the end of the line
    };
    const auto fresh = [](std::u32string_view now, bool needed) {
      std::u32string text = fresh_cell(now);
      std::u32string blanked = blank_comments(text);
      return cell{std::move(text), std::move(blanked), needed};
    };
    std::vector<cell> cells;
    const std::size_t width = origin.cols.size();
    for (std::size_t k = 0; k < width; ++k) {
      const std::optional<std::size_t> o = origin.cols[k];
      const std::u32string_view now = row ? std::u32string_view(after[*row][k]) : std::u32string_view(U"---");
      if (o && *o < line.cells.size()) {
        const bool same = !row || (from && before[*from][*o] == now);
        cells.push_back(same ? cell{std::u32string(line.cell(*o)), std::u32string(line.blank_cell(*o)), true}
                             : fresh(now, true));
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
      cells.push_back(fresh(now, within || (row && !now.empty())));
    }
    // A separator line wider than the table's rows keeps its further cells.
    if (!row)
      for (std::size_t k = width_of(before); k < line.cells.size(); ++k)
        cells.push_back({std::u32string(line.cell(k)), std::u32string(line.blank_cell(k)), true});
    while (!cells.empty() && !cells.back().needed) cells.pop_back();
    // A line of fewer than two cells is no table line.
    while (cells.size() < std::min<std::size_t>(2, width)) cells.push_back(fresh(row ? U"" : U"---", true));
    if (cells.empty()) return std::u32string(line.text);

    std::u32string lead(line.lead()), trail(line.trail());
    std::u32string lead_blanked(line.blanked.substr(0, line.lead_end));
    std::u32string trail_blanked(line.blanked.substr(line.trail_begin));
    std::u32string out, blanked;
    std::size_t first_end = 0, last_begin = 0;  // of the first and the last cell
    const auto compose = [&] {
      out = lead;
      blanked = lead_blanked;
      for (std::size_t k = 0; k < cells.size(); ++k) {
        if (k) {
          out += U'|';
          blanked += U'|';
        }
        last_begin = out.size();
        out += cells[k].text;
        blanked += cells[k].blanked;
        if (k == 0) first_end = out.size();
      }
      out += trail;
      blanked += trail_blanked;
    };
    // The parser's own reading of the line says whether its first and last
    // cells are cells to it: an edge cell that holds nothing but blanks (a
    // comment's among them) is read as the blanks around the line, and its
    // bar with it, unless a bar stands beyond it; an empty one goes with
    // the bars around it. Such a cell gets a blank, and a bar beyond it
    // before whatever ends the line (a comment with bars of its own
    // included). A line the parser reads as it was written is left alone.
    const auto mend = [](cell& c) {
      if (c.text.empty()) c = {U" ", U" ", c.needed};
    };
    for (int pass = 0;; ++pass) {
      compose();
      if (cells.size() < 2 || pass == 2) return out;
      const std::vector<std::pair<std::size_t, std::size_t>> read = cells_after(blanked, line.prefix);
      const bool front_lost = read.front().second > first_end;  // the parser's first cell is a later one
      const bool back_lost = read.back().first < last_begin;    // its last cell is an earlier one
      if (!front_lost && !back_lost) return out;
      if (front_lost) {
        mend(cells.front());
        if (lead_blanked.find(U'|', line.prefix) == std::u32string::npos) {
          lead += U'|';
          lead_blanked += U'|';
        }
      }
      if (back_lost) {
        mend(cells.back());
        if (trail_blanked.find(U'|') == std::u32string::npos) {
          trail.insert(trail.begin(), U'|');
          trail_blanked.insert(trail_blanked.begin(), U'|');
        }
      }
    }
  }
};

}  // namespace

std::variant<std::u32string, std::u32string> table_source::rewrite(std::u32string_view text, const table_rows& after,
                                                                   const table_origin& origin) const {
  const layout& l = *layout_;
  const table_rows& before = rows_;
  const auto refused = [](const std::u32string& why) {
    return std::variant<std::u32string, std::u32string>(std::in_place_index<1>, why);
  };
  if (origin.rows.size() != after.size()) return refused(TABLE_NOT_LINED_UP);
  for (const auto& r : after)
    if (r.size() != origin.cols.size()) return refused(TABLE_NOT_LINED_UP);
  for (const auto& o : origin.rows)
    if (o && *o >= before.size()) return refused(TABLE_NOT_LINED_UP);
  std::size_t width = 0;
  for (const auto& r : before) width = std::max(width, r.size());
  for (const auto& o : origin.cols)
    if (o && *o >= width) return refused(TABLE_NOT_LINED_UP);

  const line_writer writer{before, after, origin};
  auto row_text = [&](std::size_t row) {
    if (const auto from = origin.rows[row]) return writer.write(l.lines[l.row_lines[*from]], from, row);
    return l.new_row_prefix + line_of(after[row]);
  };
  // The rows fill the places of the table's rows in turn; separator lines
  // stay where they are, so the header keeps its separator.
  std::vector<std::u32string> out;
  std::size_t row = 0;
  for (const table_line& line : l.lines) {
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
  // A comment within one line stays with its cell, or goes with a row or
  // column the user deleted; one that runs across lines, or out of the
  // table, must come through whole, in one piece and where it joins the text
  // around the table.
  const std::u32string_view w(written);
  for (const auto& [a, b] : l.comments) {
    if (b <= l.start || a >= l.end) continue;
    const std::u32string_view part = text.substr(std::max(a, l.start), std::min(b, l.end) - std::max(a, l.start));
    const bool across = a < l.start || b > l.end || part.find(U'\n') != std::u32string_view::npos;
    if (!across) continue;
    const bool kept = a < l.start ? w.starts_with(part) : b > l.end ? w.ends_with(part) : w.find(part) != std::u32string_view::npos;
    if (!kept) return refused(TABLE_COMMENT_ACROSS_LINES);
  }
  const mdobject span("table", U"", l.start, l.block_end);
  return std::variant<std::u32string, std::u32string>(std::in_place_index<0>,
                                                      splice_table(text, span, std::move(written)));
}

std::optional<std::u32string> rewrite_table(std::u32string_view text, const mdobject& table,
                                            const table_rows& after, const table_origin& origin) {
  auto source = table_source::read(text, table);
  if (!std::holds_alternative<table_source>(source)) return std::nullopt;
  auto out = std::get<table_source>(source).rewrite(text, after, origin);
  if (out.index() != 0) return std::nullopt;
  return std::get<0>(std::move(out));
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
