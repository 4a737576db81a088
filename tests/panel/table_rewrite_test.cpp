// Table commands read back by the parser: whatever a row ends with (a
// comment with or without a bar, inline HTML, an escaped bar, no closing
// bar), every row stays in its table with the cells the command leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/mdparser.hpp"
#include "panel/table_text.hpp"
#include "support/table_rewrite_check.hpp"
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

// `text` after the grid changed cell (`r`, `c`) to `now`.
std::u32string edited(const std::u32string& text, std::size_t r, std::size_t c, const std::u32string& now) {
  auto read = table_source::read(text, first_table(text));
  if (!std::holds_alternative<table_source>(read)) return std::get<std::u32string>(read);
  const table_source& source = std::get<table_source>(read);
  table_rows rows = source.rows();
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  for (auto& r : rows) r.resize(width);
  rows[r][c] = now;
  auto out = source.rewrite(text, rows, same_places(source.rows()));
  return out.index() == 0 ? std::get<0>(out) : std::get<1>(out);
}

// `text` after `operation` at the cell `at`.
std::u32string operated(const std::u32string& text, const char* operation, cell_pos at) {
  auto read = table_source::read(text, first_table(text));
  if (!std::holds_alternative<table_source>(read)) return std::get<std::u32string>(read);
  const table_source& source = std::get<table_source>(read);
  const auto result = apply_table_operation(source.rows(), operation, at);
  if (!std::holds_alternative<table_rows>(result)) return std::get<std::u32string>(result);
  auto out = source.rewrite(text, std::get<table_rows>(result), operation_origin(source.rows(), operation, at));
  return out.index() == 0 ? std::get<0>(out) : std::get<1>(out);
}

// The rows the parser reads in the first table of `text`; none without one.
table_rows read_rows(const std::u32string& text) {
  const mdobject table = first_table(text);
  const shared_rows* rows = table.extra.rows(extra_key::raw_rows);
  return rows ? rows->to_rows() : table_rows{};
}

}  // namespace

// A row that ends in a comment holding a bar, with no closing bar of its
// own: the comment's bar is no cell edge, so an emptied or added last cell
// gets its own bar before the comment, in the header as in the body.
TEST(TableRewrite, ARowEndingInACommentWithABarKeepsItsCells) {
  const std::u32string src = U"| a | b <!-- ask | Bob -->\n|---|---|\n| x | y <!-- ask | Bob -->\n| z | w |\n";
  struct row {
    const char* what;
    std::u32string got;
    std::u32string want;
    table_rows read;
  };
  const row cases[] = {
      {"body cell emptied", edited(src, 1, 1, U""),
       U"| a | b <!-- ask | Bob -->\n|---|---|\n| x |  | <!-- ask | Bob -->\n| z | w |\n",
       {{U"a", U"b"}, {U"x", U""}, {U"z", U"w"}}},
      {"header cell emptied", edited(src, 0, 1, U""),
       U"| a |  | <!-- ask | Bob -->\n|---|---|\n| x | y <!-- ask | Bob -->\n| z | w |\n",
       {{U"a", U""}, {U"x", U"y"}, {U"z", U"w"}}},
      {"column at far right", operated(src, "insert_col_far_right", {1, 1}),
       U"| a | b|  | <!-- ask | Bob -->\n|---|---| --- |\n| x | y|  | <!-- ask | Bob -->\n| z | w |  |\n",
       {{U"a", U"b", U""}, {U"x", U"y", U""}, {U"z", U"w", U""}}},
      {"column right of the first", operated(src, "insert_col_right", {0, 0}),
       U"| a |  | b <!-- ask | Bob -->\n|---| --- |---|\n| x |  | y <!-- ask | Bob -->\n| z |  | w |\n",
       {{U"a", U"", U"b"}, {U"x", U"", U"y"}, {U"z", U"", U"w"}}},
      {"row below the header", operated(src, "insert_row_below", {0, 0}),
       U"| a | b <!-- ask | Bob -->\n|---|---|\n|  |  |\n| x | y <!-- ask | Bob -->\n| z | w |\n",
       {{U"a", U"b"}, {U"", U""}, {U"x", U"y"}, {U"z", U"w"}}},
      {"header row deleted", operated(src, "delete_row_current", {0, 0}),
       U"| x | y <!-- ask | Bob -->\n|---|---|\n| z | w |\n", {{U"x", U"y"}, {U"z", U"w"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(read_rows(c.got), c.read) << c.what;
  }
  // Three columns: the cell left at the end is a blank comment of its own.
  const std::u32string three = U"| a | b | c |\n|---|---|---|\n| x | <!-- a | b --> | y <!-- ask | Bob -->\n";
  EXPECT_EQ(operated(three, "delete_col_right", {1, 1}),
            U"| a | b |\n|---|---|\n| x | <!-- a | b --> | <!-- ask | Bob -->\n");
  EXPECT_EQ(read_rows(operated(three, "delete_col_right", {1, 1})), (table_rows{{U"a", U"b"}, {U"x", U""}}));
}

// Cells of no characters at all (two bars side by side) at a line's edge
// after a column goes: the parser takes "||" for the bars around the line.
TEST(TableRewrite, AnEmptyCellLeftAtAnEdgeGetsABlank) {
  const std::u32string src = U"|a||b|\n|---|---|---|\n|x||y|\n";
  EXPECT_EQ(operated(src, "delete_col_right", {1, 1}), U"|a| |\n|---|---|\n|x| |\n");
  EXPECT_EQ(operated(src, "delete_col_left", {1, 1}), U"| |b|\n|---|---|\n| |y|\n");
}

// Every table of the seed corpus of the table and engine fuzz targets (the
// row endings above among them), every command at every cell, read back by
// the parser.
TEST(TableRewrite, EveryCommandOnTheCorpusTablesKeepsEveryRow) {
  std::size_t files = 0;
  for (const char* folder : {"table", "engine"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VELMORA_FUZZ_CORPUS) / folder)) {
      if (entry.path().extension() != ".md") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      ++files;
      EXPECT_EQ(velmora::testing::table_check::check_every_command(text::from_utf8_lossy(bytes.str())), "") << entry.path();
    }
  }
  EXPECT_GE(files, 2u);
}
