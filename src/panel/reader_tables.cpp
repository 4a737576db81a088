// Reader table navigation.
#include "panel/reader_tables.hpp"

#include <algorithm>

#include "text/utf8.hpp"

namespace velmora::panel {
namespace {

// Both ends count, so a caret standing just past an object's last character is still inside it.
bool holds(const mdobject& o, std::size_t pos) { return o.start <= pos && pos <= o.end; }

// The object's integer extra under `k`, narrowed to int, or `missing` when the object has none.
int index_of(const mdobject& o, extra_key k, int missing) {
  const auto v = o.extra.integer(k);
  return v ? static_cast<int>(*v) : missing;
}

}  // namespace

// Scans in view order and stops at the first match, so of nested or overlapping tables the
// earliest listed wins.
const mdobject* table_at_reader_pos(const mdview& view, std::size_t pos) {
  for (const mdobject& o : view.objects)
    if (o.type == "table" && holds(o, pos)) return &o;
  return nullptr;
}

std::vector<const mdobject*> table_cells(const mdview& view, const mdobject* table) {
  std::vector<const mdobject*> cells;
  for (const mdobject& o : view.objects) {
    if (o.type != "table_cell") continue;
    // A cell belongs to the table when its start lies within the table's span, both ends
    // inclusive; a null table keeps every cell.
    if (table && !(table->start <= o.start && o.start <= table->end)) continue;
    cells.push_back(&o);
  }
  return cells;
}

// With -1 for a missing index, a cell without indexes never matches a row or column of 0 or more.
const mdobject* table_cell_object(const mdview& view, const mdobject& table, int row, int col) {
  for (const mdobject* c : table_cells(view, &table))
    if (index_of(*c, extra_key::row_index, -1) == row && index_of(*c, extra_key::col_index, -1) == col)
      return c;
  return nullptr;
}

// Stops at the first cell holding `pos`: when that cell lacks a source start the answer is
// nothing, even if a later cell also holds `pos`; missing row or column indexes read as 0.
std::optional<reader_cell> cell_at_reader_pos(const mdview& view, std::size_t pos) {
  for (const mdobject& o : view.objects) {
    if (o.type != "table_cell" || !holds(o, pos)) continue;
    const auto source_start = o.extra.integer(extra_key::source_start);
    if (!source_start) return std::nullopt;
    return reader_cell{static_cast<std::size_t>(*source_start), index_of(o, extra_key::row_index, 0),
                       index_of(o, extra_key::col_index, 0)};
  }
  return std::nullopt;
}

table_step move_table_cell(const mdview& view, std::size_t pos, int row, int col, bool backwards) {
  const mdobject* table = table_at_reader_pos(view, pos);
  // Off any table, the search runs in the direction of the move.
  if (!table) table = backwards ? view.prev_object(pos, "table") : view.next_object(pos, "table");
  const auto cells = table ? table_cells(view, table) : std::vector<const mdobject*>{};
  if (cells.empty()) return {std::nullopt, row, col, U"No table cells."};

  const long n = static_cast<long>(cells.size());
  long target = -1;
  for (long i = 0; i < n; ++i) {
    if (holds(*cells[i], pos)) {
      // Wraps inside the table: with 4 cells, backwards from cell 0 gives (-1 % 4 + 4) % 4 = 3,
      // forwards from cell 3 gives 0.
      target = ((backwards ? i - 1 : i + 1) % n + n) % n;
      break;
    }
  }
  // Forwards takes the first cell starting after the caret, or cell 0 when none does; backwards
  // takes the last starting before it, or the last cell.
  if (target < 0) {
    // The caret is on the table's own lines, or the table was found by searching.
    if (!backwards) {
      target = 0;
      for (long i = 0; i < n; ++i)
        if (cells[i]->start > pos) { target = i; break; }
    } else {
      target = n - 1;
      for (long i = n - 1; i >= 0; --i)
        if (cells[i]->start < pos) { target = i; break; }
    }
  }
  const mdobject& cell = *cells[target];
  // The cursor comes from the cell's own indexes, not from the `row` and `col` passed in, and the
  // cell's text is what is said.
  return {cell.start, index_of(cell, extra_key::row_index, 0), index_of(cell, extra_key::col_index, 0),
          cell.text.str()};
}

table_step table_move(const mdview& view, std::size_t pos, int row, int col, int row_delta,
                      int col_delta) {
  const mdobject* table = table_at_reader_pos(view, pos);
  // Off any table, the next table is taken, else the previous one, and the cursor restarts at its
  // origin before the deltas apply.
  if (!table) {
    table = view.next_object(pos, "table");
    if (!table) table = view.prev_object(pos, "table");
    if (!table) return {std::nullopt, row, col, U"No table."};
    row = 0;
    col = 0;
  }
  const shared_rows* rows = table->extra.rows(extra_key::rows);
  if (!rows || rows->empty()) return {std::nullopt, row, col, U"Empty table."};

  // Held inside the table: with 3 rows, row 2 plus 1 stays at 2.
  row = std::clamp(row + row_delta, 0, static_cast<int>(rows->size()) - 1);
  const shared_rows::row_view cells = (*rows)[static_cast<std::size_t>(row)];
  // A row without cells leaves no column to stand on; stay at 0.
  col = std::clamp(col + col_delta, 0, std::max(0, static_cast<int>(cells.size()) - 1));

  table_step step{std::nullopt, row, col, {}};
  // The caret moves only when a cell object with these indexes exists; otherwise it stays put
  // while the speech is still given.
  if (const mdobject* cell = table_cell_object(view, *table, row, col)) step.caret = cell->start;
  // Spoken counts are one-based.
  step.speech = U"Row " + to_u32(row + 1) + U", column " + to_u32(col + 1) + U": ";
  if (static_cast<std::size_t>(col) < cells.size()) cells[static_cast<std::size_t>(col)].append_to(step.speech);
  return step;
}

}  // namespace velmora::panel
