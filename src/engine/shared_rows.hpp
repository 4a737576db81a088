// shared_rows: the cells of a table as a block keeps them.
//
// A document may hold thousands of tables and hundreds of thousands of
// cells, so a table does not keep each cell as a string of its own: all of
// its cells lie in one shared UTF-8 text, and the table keeps where each cell
// ends (in bytes and in code points) and where each row starts. A cell is
// read as a text::shared_text slice of that storage, without a copy. The
// form is immutable; the table editor works on `table_rows`, the editable
// form, which `to_rows()` gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "text/shared_text.hpp"

namespace velmora {

// Rows of a table as plain strings, to edit: row 0 is the header row; rows
// may differ in length.
using table_rows = std::vector<std::vector<std::u32string>>;

class shared_rows {
 public:
  class builder;

  // Walks the positions 0, 1, ... of a row or a table: owner[i]. The owner is
  // held by value (a row view, or a table's pointer in a table_ref).
  template <class Owner, class Value>
  class index_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Value;

    index_iterator() = default;
    index_iterator(Owner owner, std::size_t i) : owner_(owner), i_(i) {}
    Value operator*() const { return owner_[i_]; }
    index_iterator& operator++() noexcept {
      ++i_;
      return *this;
    }
    index_iterator operator++(int) noexcept {
      index_iterator old = *this;
      ++i_;
      return old;
    }
    friend bool operator==(const index_iterator& a, const index_iterator& b) noexcept {
      return a.i_ == b.i_;
    }

   private:
    Owner owner_{};
    std::size_t i_ = 0;
  };

  // One row: its cells by column, each a slice of the table's text. It
  // points into the table, which must outlive it.
  class row_view {
   public:
    using iterator = index_iterator<row_view, text::shared_text>;
    row_view() = default;
    row_view(const shared_rows* table, std::size_t row) : table_(table), row_(row) {}
    std::size_t size() const noexcept { return table_->row_size(row_); }
    bool empty() const noexcept { return size() == 0; }
    text::shared_text operator[](std::size_t col) const { return table_->cell(row_, col); }
    iterator begin() const { return {*this, 0}; }
    iterator end() const { return {*this, size()}; }
    // The cells as owned strings.
    std::vector<std::u32string> str() const;

   private:
    const shared_rows* table_ = nullptr;
    std::size_t row_ = 0;
  };

 private:
  struct table_ref {
    const shared_rows* table = nullptr;
    row_view operator[](std::size_t r) const { return (*table)[r]; }
  };

 public:
  using iterator = index_iterator<table_ref, row_view>;

  shared_rows() = default;
  // The cells of `rows`, kept together in one new shared text.
  explicit shared_rows(const table_rows& rows);

  // The number of rows.
  std::size_t size() const noexcept { return rows_.size(); }
  bool empty() const noexcept { return rows_.empty(); }
  // The number of cells in row `r` (rows may differ in length).
  std::size_t row_size(std::size_t r) const noexcept {
    return rows_[r].cells_end - (r == 0 ? 0 : rows_[r - 1].cells_end);
  }
  row_view operator[](std::size_t r) const { return {this, r}; }
  iterator begin() const { return {table_ref{this}, 0}; }
  iterator end() const { return {table_ref{this}, size()}; }
  // The text of the cell at row `r`, column `c`, which must exist.
  text::shared_text cell(std::size_t r, std::size_t c) const;
  // The editable form.
  table_rows to_rows() const;

  // Same rows, same cells, same texts (wherever each is kept).
  friend bool operator==(const shared_rows& a, const shared_rows& b);
  friend bool operator==(const shared_rows& a, const table_rows& b);

 private:
  // A place in the text, from this table's first byte on.
  struct mark {
    std::uint32_t bytes = 0;
    std::uint32_t points = 0;
  };
  struct row_entry {
    mark start;                  // where the row's first cell starts
    std::uint32_t cells_end = 0; // one past the row's last cell, counted over all rows
  };

  text::shared_text::storage text_;
  std::vector<mark> ends_;       // where each cell ends, row after row
  std::vector<row_entry> rows_;
  std::uint32_t first_ = 0;      // the byte of text_ where this table's text starts
  std::uint32_t gap_ = 0;        // code points (ASCII) between two cells of a row
};

// Writes the cells of one table, row by row, into one UTF-8 text. A row's
// cells may be written with a separator between them and the rows with
// another (both ASCII), so that the text reads as the rows joined; the
// cells are then slices of it.
class shared_rows::builder {
 public:
  builder() = default;
  builder(std::string_view cell_gap, std::string_view row_gap) : cell_gap_(cell_gap), row_gap_(row_gap) {}

  // Appends a cell to the row being written.
  void add(std::u32string_view cell);
  // Ends the row being written (a row may have no cells).
  void end_row();
  // Forgets the cells written since the last end_row. finish() ends an open row.
  void drop_row();
  std::size_t rows() const noexcept { return cells_.rows_.size(); }

  // What has been written: the UTF-8 bytes and their count of code points.
  const std::string& bytes() const noexcept { return bytes_; }
  std::size_t points() const noexcept { return points_; }

  // The cells, once bytes() have been copied into `store` from byte `at` on.
  shared_rows finish(text::shared_text::storage store, std::size_t at) &&;
  // The cells in a storage of their own.
  shared_rows finish() &&;

 private:
  void open_row();
  shared_rows done(text::shared_text::storage store, std::size_t at);

  shared_rows cells_;
  std::string bytes_;
  std::size_t points_ = 0;
  std::string_view cell_gap_, row_gap_;
  bool row_open_ = false;
  std::size_t row_mark_bytes_ = 0, row_mark_points_ = 0;  // before the open row and its row gap
  std::size_t row_first_cell_ = 0;                        // index of the open row's first cell
  mark row_start_;                                        // where the open row's first cell starts
};

}  // namespace velmora
