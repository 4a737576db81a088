/*
 * Builds and reads an immutable table whose cell texts lie back to back in one shared UTF-8
 * storage. The builder appends each cell's bytes, with the cell gap between the cells of a row and
 * the row gap between rows, and records where every cell ends and where every row starts. finish
 * hands over either the builder's own bytes or a caller's store, which is checked to hold those
 * same bytes. Every reader, conversion and comparison goes through cell(), which finds a cell's
 * start from the end of the cell before it plus the gap.
 */
#include "engine/shared_rows.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

#include "text/utf8.hpp"

namespace velmora {

std::vector<std::u32string> shared_rows::row_view::str() const {
  std::vector<std::u32string> out;
  out.reserve(size());
  for (const text::shared_text cell : *this) out.push_back(cell.str());
  return out;
}

// With no gaps a row's cells follow one another directly; an empty row is still recorded, since
// end_row opens it.
shared_rows::shared_rows(const table_rows& rows) {
  builder b;
  for (const auto& row : rows) {
    for (const auto& cell : row) b.add(cell);
    b.end_row();
  }
  *this = std::move(b).finish();
}

text::shared_text shared_rows::cell(std::size_t r, std::size_t c) const {
  // i counts the cells of all earlier rows (the previous row's cells_end) and then adds c.
  const std::size_t i = (r == 0 ? 0 : rows_[r - 1].cells_end) + c;
  const mark end = ends_[i];
  mark start = rows_[r].start;
  // A later cell starts gap_ after the previous one ends, in bytes and code points alike because
  // the gap is ASCII. E.g. gap ", " with cells "a","bc": ends are {1,1},{5,5}, so cell 1 starts at
  // 3 and spans 2 bytes.
  if (c != 0) start = {ends_[i - 1].bytes + gap_, ends_[i - 1].points + gap_};
  // An empty cell returns an empty text without touching the storage, which may be null.
  if (end.bytes == start.bytes) return {};
  return text::shared_text::of_bytes(text_, first_ + start.bytes, end.bytes - start.bytes,
                                     end.points - start.points);
}

table_rows shared_rows::to_rows() const {
  table_rows out;
  out.reserve(size());
  for (const row_view row : *this) out.push_back(row.str());
  return out;
}

bool operator==(const shared_rows& a, const shared_rows& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (a.row_size(r) != b.row_size(r)) return false;
    for (std::size_t c = 0; c < a.row_size(r); ++c)
      if (a.cell(r, c) != b.cell(r, c)) return false;
  }
  return true;
}

bool operator==(const shared_rows& a, const table_rows& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t r = 0; r < a.size(); ++r) {
    if (a.row_size(r) != b[r].size()) return false;
    for (std::size_t c = 0; c < b[r].size(); ++c)
      if (!(a.cell(r, c) == b[r][c])) return false;
  }
  return true;
}

void shared_rows::builder::open_row() {
  if (rows() == 0 && cells_.ends_.empty()) {
    // Room for a small table at once instead of growing to it step by step;
    // the lists are cut to their size when the table is done.
    bytes_.reserve(512);
    cells_.ends_.reserve(32);
    cells_.rows_.reserve(8);
  }
  // The marks are taken before the row gap, so drop_row takes the gap away along with the row.
  row_mark_bytes_ = bytes_.size();
  row_mark_points_ = points_;
  row_first_cell_ = cells_.ends_.size();
  // The first row has no gap before it.
  if (rows() > 0) {
    bytes_ += row_gap_;
    points_ += row_gap_.size();
  }
  row_start_ = {static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(points_)};
  row_open_ = true;
}

void shared_rows::builder::add(std::u32string_view cell) {
  // A row's first cell opens the row, which puts the row gap before it; each later cell gets the
  // cell gap in front instead.
  if (!row_open_) {
    open_row();
  } else {
    bytes_ += cell_gap_;
    points_ += cell_gap_.size();
  }
  // A short cell, the usual one, is encoded on the stack and copied in,
  // without counting its bytes first or zeroing room for them.
  constexpr std::size_t SHORT = 64;
  if (cell.size() <= SHORT) {
    char encoded[4 * SHORT];
    bytes_.append(encoded, static_cast<std::size_t>(text::encode_utf8(cell, encoded) - encoded));
  } else {
    text::append_utf8(cell, bytes_);
  }
  points_ += cell.size();
  // Offsets are held in 32 bits; a table that long (4 GB of UTF-8) is refused.
  if (bytes_.size() > UINT32_MAX) throw std::length_error("table too long");
  cells_.ends_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(points_)});
}

void shared_rows::builder::end_row() {
  // An end_row with no cells still opens the row, so an empty row gets a start and its row gap.
  if (!row_open_) open_row();
  cells_.rows_.push_back({row_start_, static_cast<std::uint32_t>(cells_.ends_.size())});
  row_open_ = false;
}

void shared_rows::builder::drop_row() {
  if (!row_open_) return;
  bytes_.resize(row_mark_bytes_);
  points_ = row_mark_points_;
  // rows_ needs no undo, because a row enters it only in end_row.
  cells_.ends_.resize(row_first_cell_);
  row_open_ = false;
}

shared_rows shared_rows::builder::finish(text::shared_text::storage store, std::size_t at) && {
  // With no bytes written there is nothing to find in the store, so it may be null.
  if (!bytes_.empty() && (!store || at > store->size() || bytes_.size() > store->size() - at ||
                          store->compare(at, bytes_.size(), bytes_) != 0))
    throw std::logic_error("shared_rows: the cells are not where they were said to be");
  return std::move(*this).done(std::move(store), at);
}

shared_rows shared_rows::builder::done(text::shared_text::storage store, std::size_t at) {
  if (row_open_) end_row();
  if (at > UINT32_MAX) throw std::length_error("table too long");
  cells_.ends_.shrink_to_fit();
  cells_.rows_.shrink_to_fit();
  cells_.text_ = std::move(store);
  cells_.first_ = static_cast<std::uint32_t>(at);
  cells_.gap_ = static_cast<std::uint32_t>(cell_gap_.size());
  return std::move(cells_);
}

shared_rows shared_rows::builder::finish() && {
  // An empty table keeps no storage: every cell is empty, and cell() never reads text_ for an
  // empty cell.
  if (bytes_.empty()) return done(nullptr, 0);
  bytes_.shrink_to_fit();
  return done(std::make_shared<const std::string>(std::move(bytes_)), 0);
}

}  // namespace velmora
