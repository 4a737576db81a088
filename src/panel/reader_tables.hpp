// Walking a table in the reader text: the cell-by-cell move (Enter) and the
// row and column steps (Alt+arrows), as plain functions over the reader view.
// Each returns where the caret goes, the new table cursor and what to say.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/mdview.hpp"

namespace velmora::panel {

// The first "table" object whose span holds `pos` (both ends inclusive).
const mdobject* table_at_reader_pos(const mdview& view, std::size_t pos);

// The "table_cell" objects in view order; with a table, only those starting
// within its span.
std::vector<const mdobject*> table_cells(const mdview& view, const mdobject* table = nullptr);

// The table's first cell object at (row, col); a cell without indexes counts as -1.
const mdobject* table_cell_object(const mdview& view, const mdobject& table, int row, int col);

// The cell whose reader line holds `pos` (both ends inclusive): its table's
// source start and its row and column; nothing when the caret is on no cell.
struct reader_cell {
  std::size_t source_start = 0;
  int row = 0;
  int col = 0;
};
std::optional<reader_cell> cell_at_reader_pos(const mdview& view, std::size_t pos);

struct table_step {
  std::optional<std::size_t> caret;  // new reader caret; absent: stays
  int row = 0;                       // the table cursor afterwards
  int col = 0;
  std::u32string speech;             // spoken with interruption
};

// The next (or previous) cell in reading order, wrapping inside the table.
table_step move_table_cell(const mdview& view, std::size_t pos, int row, int col, bool backwards);

// A step of whole rows and columns, stopping at the table's edges.
table_step table_move(const mdview& view, std::size_t pos, int row, int col, int row_delta,
                      int col_delta);

}  // namespace velmora::panel
