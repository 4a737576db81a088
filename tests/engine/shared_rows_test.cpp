#include <gtest/gtest.h>

#include "engine/mdparser.hpp"
#include "engine/shared_rows.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::S;
using testing::U;

// Whether `t` lies inside the storage of `of` (is a slice of it, not a copy).
bool inside(const text::shared_text& t, const text::shared_text& of) {
  if (t.empty()) return true;
  const auto* p = t.utf8().data();
  return t.shared_storage() == of.shared_storage() && p >= of.utf8().data() &&
         p + t.utf8().size() <= of.utf8().data() + of.utf8().size();
}

// Every cell, read one by one, against the rows it was made from.
void expect_cells(const shared_rows& kept, const table_rows& rows, const std::string& name) {
  ASSERT_EQ(kept.size(), rows.size()) << name;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(kept.row_size(r), rows[r].size()) << name << " row " << r;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      EXPECT_EQ(kept.cell(r, c), rows[r][c]) << name << " cell " << r << "," << c;
      EXPECT_EQ(kept[r][c].size(), rows[r][c].size()) << name << " cell " << r << "," << c;
    }
  }
  EXPECT_EQ(kept.to_rows(), rows) << name;
  EXPECT_TRUE(kept == rows) << name;
}

const struct {
  const char* name;
  table_rows rows;
} CASES[] = {
    {"plain", {{U"a", U"b"}, {U"1", U"2"}}},
    {"ragged, with a row of no cells", {{U"a", U"b"}, {}, {U"1", U"2", U"3"}, {U"x"}}},
    {"empty cells everywhere", {{U"", U"b", U""}, {U"", U""}, {U"", U"", U"z"}}},
    {"only empty cells", {{U"", U""}}},
    {"non-ASCII", {{U"caf\u00e9", U"\u4e2d\u6587"}, {U"\U0001F600 x", U"\u00a0", U"\u0395\u03bb"}}},
    {"no rows", {}},
};

TEST(SharedRows, KeepsEveryCellOfItsRows) {
  for (const auto& c : CASES) {
    const shared_rows plain(c.rows);
    expect_cells(plain, c.rows, c.name);

    // Written as the rows joined, the cells are slices of the joined text.
    shared_rows::builder b(" | ", "\n");
    std::u32string joined;
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      if (r) joined += U'\n';
      for (std::size_t k = 0; k < c.rows[r].size(); ++k) {
        if (k) joined += U" | ";
        joined += c.rows[r][k];
        b.add(c.rows[r][k]);
      }
      b.end_row();
      b.add(U"dropped");  // a row that is given up leaves no trace
      b.add(U"\u4e2d");
      b.drop_row();
    }
    EXPECT_EQ(U(b.bytes()), joined) << c.name;
    EXPECT_EQ(b.points(), joined.size()) << c.name;
    auto store = std::make_shared<std::string>("before ");
    const std::size_t at = store->size();
    *store += b.bytes();
    const text::shared_text all = text::shared_text::of_bytes(store, at, b.bytes().size(), joined.size());
    const shared_rows gapped = std::move(b).finish(store, at);
    expect_cells(gapped, c.rows, c.name);
    for (std::size_t r = 0; r < gapped.size(); ++r)
      for (const text::shared_text cell : gapped[r]) EXPECT_TRUE(inside(cell, all)) << c.name;
    EXPECT_TRUE(gapped == plain) << c.name;
  }
}

TEST(SharedRows, EqualityComparesCellsNotTheirText) {
  const shared_rows ab(table_rows{{U"ab", U"c"}});
  EXPECT_FALSE(ab == shared_rows(table_rows{{U"a", U"bc"}}));
  EXPECT_FALSE(ab == shared_rows(table_rows{{U"ab"}, {U"c"}}));
  EXPECT_FALSE(ab == shared_rows(table_rows{{U"ab", U"c", U""}}));
  EXPECT_FALSE(ab == (table_rows{{U"ab", U"d"}}));
  EXPECT_TRUE(shared_rows() == shared_rows(table_rows{}));
}

TEST(SharedRows, ParsedTablesShareOneText) {
  // Cleaned cells are slices of the table's text; the source cells lie in the
  // same storage, or are the cleaned cells when every one reads the same.
  const mdparser marked(U("| **a** | b |\n|---|---|\n| é | `c` | z |\n| d | |"));
  const mdobject& t = marked.objects.front();
  const shared_rows& rows = *t.extra.rows(extra_key::rows);
  const shared_rows& raw = *t.extra.rows(extra_key::raw_rows);
  EXPECT_EQ(rows.to_rows(), (table_rows{{U"bold(a)", U"b"}, {U"\u00e9", U"c", U"z"}, {U"d", U""}}));
  EXPECT_EQ(raw.to_rows(), (table_rows{{U"**a**", U"b"}, {U"\u00e9", U"`c`", U"z"}, {U"d", U""}}));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows.row_size(r); ++c) {
      EXPECT_TRUE(inside(rows.cell(r, c), t.text)) << r << "," << c;
      if (!raw.cell(r, c).empty()) {
        EXPECT_EQ(raw.cell(r, c).shared_storage(), t.text.shared_storage()) << r << "," << c;
      }
    }

  const mdparser plain(U("| a | b |\n|---|---|\n| 1 | 2 |"));
  const extra_map& e = plain.objects.front().extra;
  EXPECT_EQ(e.rows(extra_key::rows), e.rows(extra_key::raw_rows));
}

}  // namespace
}  // namespace velmora
