// What the table rewrite tests and the table fuzz target share: every
// command a table offers (a grid cell emptied or filled, each row and column
// operation at each cell) carried out on one table of a document, and the
// result read back by the parser itself: the table must still hold every
// row, each with the cells the command leaves, the lines the command did not
// name keep their bytes, and the text around the table stays as it was.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/splice.hpp"
#include "panel/table_text.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::testing::table_check {

// The table's lines, from its start to its end without the closing line feed.
inline std::vector<std::u32string> lines_of(std::u32string_view text, std::size_t start, std::size_t end) {
  std::vector<std::u32string> out;
  end = std::min(end, text.size());
  if (end > start && text[end - 1] == U'\n') --end;
  std::u32string_view rest = text.substr(start, end - start);
  for (;;) {
    const std::size_t lf = rest.find(U'\n');
    out.emplace_back(rest.substr(0, lf));
    if (lf == std::u32string_view::npos) return out;
    rest.remove_prefix(lf + 1);
  }
}

// Which of the table's lines hold the parser's rows, in order (the others
// are separator lines); empty when the lines do not line up with the rows.
inline std::vector<std::size_t> row_lines(const mdparser& parser, const mdobject& table) {
  const std::u32string blanked = parser.parse_text();
  const std::vector<std::u32string> lines = lines_of(blanked, table.start, table.end);
  const table_rows rows = table.extra.rows(extra_key::raw_rows)->to_rows();
  std::vector<std::size_t> out;
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  for (std::size_t i = 0; i < lines.size() && out.size() < rows.size(); ++i) {
    split_table_row(lines[i], cells);
    const auto& row = rows[out.size()];
    bool same = cells.size() == row.size();
    for (std::size_t k = 0; same && k < cells.size(); ++k)
      same = text::trim(std::u32string_view(lines[i]).substr(cells[k].first, cells[k].second - cells[k].first)) ==
             row[k];
    if (same) out.push_back(i);
  }
  if (out.size() != rows.size()) out.clear();
  return out;
}

inline const mdobject* table_starting_at(const mdparser& parser, std::size_t start) {
  for (const auto& o : parser.objects)
    if (o.start == start && o.type == "table") return &o;
  return nullptr;
}

inline std::string show(std::u32string_view text) { return text::to_utf8(text); }

inline std::string show(const table_rows& rows) {
  std::string out;
  for (const auto& r : rows) {
    out += "[";
    for (std::size_t k = 0; k < r.size(); ++k) {
      if (k) out += '|';
      out += text::to_utf8(r[k]);
    }
    out += "]";
  }
  return out;
}

// One command: its name, the rows it leaves and where they came from.
struct command {
  std::string name;
  table_rows after;
  panel::table_origin origin;
  std::optional<std::size_t> named_row;  // the row a grid edit changed
};

// Checks `c` carried out on `table` (a table of `text`, read by `parser`);
// the failure, or empty.
inline std::string check_command(std::u32string_view text, const mdparser& parser, const mdobject& table,
                                 const panel::table_source& source, const command& c) {
  const table_rows before = table.extra.rows(extra_key::raw_rows)->to_rows();
  const std::string where = c.name + " on\n" + show(text.substr(table.start, std::min<std::size_t>(table.end, text.size()) - table.start));
  auto written = source.rewrite(text, c.after, c.origin);
  if (written.index() != 0) {
    // Refused: only a comment across the table's lines may stop a command.
    for (const auto& [a, b] : comment_ranges(text))
      if (a < table.end && b > table.start && text.substr(a, b - a).find(U'\n') != std::u32string_view::npos)
        return {};
    return where + "\nrefused: " + show(std::get<1>(written));
  }
  const std::u32string& now = std::get<0>(written);

  // What the parser must read: the rows it read before, as the command
  // moved them, a changed cell with its new text and an added one empty.
  table_rows expected;
  const std::size_t new_width = c.origin.cols.size();
  for (std::size_t j = 0; j < c.after.size(); ++j) {
    if (!c.origin.rows[j]) {
      expected.emplace_back(new_width);
      continue;
    }
    const std::vector<std::u32string>& old = before[*c.origin.rows[j]];
    std::vector<std::u32string> row;
    for (std::size_t k = 0; k < new_width; ++k) {
      const auto o = c.origin.cols[k];
      if (o && *o < old.size()) {
        const bool edited = c.named_row == c.origin.rows[j] && c.after[j][k] != source.rows()[*c.origin.rows[j]][*o];
        row.push_back(edited ? std::u32string(text::trim(c.after[j][k])) : old[*o]);
      } else if (!o) {
        // An added column reaches a row up to one past its last cell.
        const bool within = k == 0 || (c.origin.cols[k - 1] && *c.origin.cols[k - 1] < old.size());
        if (within) row.emplace_back();
      } else if (!text::trim(c.after[j][k]).empty()) {
        // A cell past a short row's end, filled in the grid.
        row.resize(k);
        row.emplace_back(text::trim(c.after[j][k]));
      }
    }
    // A row of fewer than two cells is no table row: the writer pads it.
    if (row.size() < std::min<std::size_t>(2, new_width)) row.resize(std::min<std::size_t>(2, new_width));
    expected.push_back(std::move(row));
  }
  for (const auto& r : expected)
    if (r.size() < 2) return {};  // a one-column table is no table to the parser

  // The text around the table.
  const std::size_t old_end = std::min<std::size_t>(table.end, text.size());
  const std::u32string_view suffix = text.substr(old_end);
  if (now.substr(0, table.start) != text.substr(0, table.start) || !std::u32string_view(now).ends_with(suffix))
    return where + "\nthe text around the table changed:\n" + show(now);
  const std::size_t new_end = now.size() - suffix.size();

  const mdparser reread(now);
  const mdobject* t = table_starting_at(reread, table.start);
  if (!t) return where + "\nno table after it:\n" + show(now);
  if (std::min<std::size_t>(t->end, now.size()) != new_end)
    return where + "\nthe table ends elsewhere:\n" + show(now);
  const table_rows got = t->extra.rows(extra_key::raw_rows)->to_rows();
  if (got != expected)
    return where + "\nread as " + show(got) + "\nexpected " + show(expected) + "\n" + show(now);

  // Lines the command did not name keep their bytes: every row a row
  // command or a grid edit left alone, and the separator lines.
  const bool columns = c.name.find("_col_") != std::string::npos;
  if (columns) return {};
  const std::vector<std::u32string> old_lines = lines_of(text, table.start, table.end);
  const std::vector<std::u32string> new_lines = lines_of(now, table.start, new_end);
  const std::vector<std::size_t> old_rows = row_lines(parser, table), new_rows = row_lines(reread, *t);
  if (old_rows.empty() || new_rows.size() != c.after.size()) return where + "\nrows not lined up:\n" + show(now);
  for (std::size_t j = 0; j < c.after.size(); ++j) {
    const auto o = c.origin.rows[j];
    if (!o || c.named_row == o) continue;
    if (new_lines[new_rows[j]] != old_lines[old_rows[*o]])
      return where + "\nrow " + std::to_string(*o) + " lost its bytes:\n" + show(now);
  }
  std::vector<std::u32string> old_seps, new_seps;
  for (std::size_t i = 0; i < old_lines.size(); ++i)
    if (std::find(old_rows.begin(), old_rows.end(), i) == old_rows.end()) old_seps.push_back(old_lines[i]);
  for (std::size_t i = 0; i < new_lines.size(); ++i)
    if (std::find(new_rows.begin(), new_rows.end(), i) == new_rows.end()) new_seps.push_back(new_lines[i]);
  if (old_seps != new_seps) return where + "\nthe separator lines changed:\n" + show(now);
  return {};
}

// A table in a block quote reads its markers as a cell: its own tests hold it.
inline bool quoted(std::u32string_view text, const mdobject& table) {
  for (const auto& line : lines_of(text, table.start, table.end)) {
    const std::u32string_view l = text::trim_left(line);
    if (l.empty() || l.front() != U'>') return false;
  }
  return true;
}

// Every command on every table of `text` (those `take` takes, when it is
// given); the first failure, or empty.
inline std::string check_every_command(std::u32string_view text, const std::function<bool()>& take = {}) {
  const mdparser parser(text);
  for (const mdobject& table : parser.objects) {
    if (table.type != "table" || quoted(parser.text, table)) continue;
    // A table whose second line is a row (one that holds "---" among other
    // text) stands only while that line stays second: a row moved into its
    // place ends it. Such tables are left out here.
    const std::vector<std::size_t> rows_at = row_lines(parser, table);
    if (rows_at.size() > 1 && rows_at[1] == 1) continue;
    auto read = panel::table_source::read(parser.text, table);
    if (read.index() != 0)
      return "not read:\n" + show(std::u32string_view(parser.text).substr(table.start, std::min<std::size_t>(table.end, parser.text.size()) - table.start));
    const panel::table_source& source = std::get<panel::table_source>(read);
    const table_rows& rows = source.rows();
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.size());
    const table_rows grid = [&] {
      table_rows g = rows;
      for (auto& r : g) r.resize(width);
      return g;
    }();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t k = 0; k < width; ++k) {
        for (const char32_t* value : {U"", U"new"}) {
          if (take && !take()) continue;
          command c{"grid cell " + std::to_string(r) + "," + std::to_string(k) + " = \"" + show(value) + "\"", grid,
                    panel::same_places(rows), r};
          c.after[r][k] = value;
          if (const std::string failed = check_command(parser.text, parser, table, source, c); !failed.empty())
            return failed;
        }
        const panel::cell_pos at{static_cast<int>(r), static_cast<int>(k)};
        for (const auto* ops : {&panel::COLUMN_OPERATIONS, &panel::ROW_OPERATIONS}) {
          for (const auto& op : *ops) {
            if (take && !take()) continue;
            auto result = panel::apply_table_operation(rows, op.key, at);
            if (!std::holds_alternative<table_rows>(result)) continue;
            const command c{std::string(op.key) + " at " + std::to_string(r) + "," + std::to_string(k),
                            std::get<table_rows>(std::move(result)), panel::operation_origin(rows, op.key, at),
                            std::nullopt};
            if (const std::string failed = check_command(parser.text, parser, table, source, c); !failed.empty())
              return failed;
          }
        }
      }
    }
  }
  return {};
}

}  // namespace velmora::testing::table_check
