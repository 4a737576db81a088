/*
 * Tests mdobject and its extra_map: that a map given to the constructor is copied, that entries
 * keep insertion order and are replaced in place, that values kept through an extra_arena outlive
 * the arena and survive later changes to a copy, and that object_kind holds each name once. It
 * also pins the plain-text renderings list_lines and speakable case by case. The helpers list and
 * table build objects with empty text and zero offsets, carrying only the extra values those
 * renderings read.
 */
#include <gtest/gtest.h>

#include "engine/mdobject.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::S;
using testing::U;

// Builds an object of the given kind with the item texts under extra_key::items and the per-item
// meta under item_meta; meta may be shorter than items, which one ListLines case relies on.
mdobject list(const std::string& kind, std::vector<std::u32string> items,
              std::vector<item_meta> meta) {
  return mdobject(kind, U"", 0, 0, 0,
                  extra_map{{extra_key::items, share(std::move(items))},
                            {extra_key::item_meta, share(std::move(meta))}});
}

mdobject table(table_rows rows) {
  return mdobject("table", U"", 0, 0, 0, extra_map{{extra_key::rows, share(std::move(rows))}});
}

TEST(MdObject, ExtraIsNeverSharedAndKeepsInsertionOrder) {
  extra_map given;
  // a gets its own copy of given, so setting target on a.extra must leave given empty.
  mdobject a("paragraph", U"x", 0, 2, 0, given);
  a.extra.set(extra_key::target, std::u32string(U"t"));
  EXPECT_TRUE(given.empty());
  extra_map e{{extra_key::source_start, std::int64_t{3}}, {extra_key::raw, std::u32string(U"r")}};
  // Setting a key already present replaces its value without adding an entry, so the size stays 2
  // and source_start stays first.
  e.set(extra_key::source_start, std::int64_t{4});
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e.begin()->first, extra_key::source_start);
  EXPECT_EQ(e.integer(extra_key::source_start), 4);
  // Getters are typed: source_start holds an integer, so text() returns nullptr just as for a
  // missing key.
  EXPECT_EQ(e.text(extra_key::source_start), nullptr);  // wrong type reads as absent
}

TEST(MdObject, SharedValuesLiveAsLongAsAnyMapThatHoldsThem) {
  // A reader copy's values lie in a buffer with other objects'; a copy of the
  // map, and a map changed after it was copied, keep the values they read.
  extra_map copy;
  extra_map changed;
  {
    // The arena is destroyed at the closing brace, before any check reads copy or changed.
    extra_arena arena(4);
    const extra_map base{{extra_key::rows, share(table_rows{{U"a", U"b"}})},
                         {extra_key::source_start, std::int64_t{9}},
                         {extra_key::parent_type, "table"}};
    // Per the checks below, the result has source_start replaced by 1 in its existing place and
    // source_end 2 added: 4 entries from base's 3.
    const extra_map kept = arena.keep_with_range(base, 1, 2);
    // A second, unrelated set of values in the same arena, so the first set's values share a
    // buffer with another object's.
    arena.keep({{extra_key::target, std::u32string(U"elsewhere")}, {extra_key::item_index, true}});
    copy = kept;
    changed = kept;
    // changed overwrites rows and then sets raw twice; copy, taken from the same kept map, must
    // see neither change.
    changed.set(extra_key::rows, share(table_rows{{U"c"}}));
    changed.set(extra_key::raw, std::u32string(U"r"));
    changed.set(extra_key::raw, std::u32string(U"s"));
  }
  ASSERT_EQ(copy.size(), 4u);
  EXPECT_EQ((*copy.rows(extra_key::rows))[0][1], U"b");
  EXPECT_EQ(copy.integer(extra_key::source_start), 1);  // replaced in place, order kept
  EXPECT_EQ(copy.begin()[1].first, extra_key::source_start);
  EXPECT_EQ(copy.integer(extra_key::source_end), 2);
  EXPECT_EQ(*copy.kind(extra_key::parent_type), "table");
  EXPECT_EQ(copy.text(extra_key::raw), nullptr);
  EXPECT_EQ((*changed.rows(extra_key::rows))[0][0], U"c");
  EXPECT_EQ(*changed.text(extra_key::raw), U"s");
  // Four kept entries plus raw: setting raw a second time replaced it instead of adding a sixth
  // entry.
  EXPECT_EQ(changed.size(), 5u);
  // parent_type holds a kind, not an integer, so integer() gives nullopt.
  EXPECT_EQ(changed.integer(extra_key::parent_type), std::nullopt);
}

TEST(MdObject, KindNamesBeyondTheEnginesOwnAreHeldOnce) {
  // a and b are built from a C string and a string_view with the same characters.
  const object_kind a("footnote"), b(std::string_view("footnote")), para("paragraph");
  EXPECT_EQ(a, b);
  // Same address: both kinds refer to one stored "footnote" string.
  EXPECT_EQ(&a.str(), &b.str());
  EXPECT_EQ(a, "footnote");
  EXPECT_FALSE(a == para);
  EXPECT_EQ(para, "paragraph");
  // A default kind is empty and equals the kind made from "".
  EXPECT_TRUE(object_kind().empty());
  EXPECT_EQ(object_kind(), object_kind(""));
  const extra_map m{{extra_key::parent_type, a}, {extra_key::raw, std::u32string(U"r")}};
  // kind() returns a pointer to the stored name, the very one a.str() returns.
  EXPECT_EQ(m.kind(extra_key::parent_type), &a.str());
  EXPECT_EQ(mdobject(a, U"x", 1, 2).type, "footnote");
}

TEST(MdObject, ListLines) {
  // Meta with no level, not ordered and no number.
  const item_meta bullet_at = {std::nullopt, false, std::nullopt};
  struct Case {
    const char* name;
    mdobject obj;
    std::vector<std::string> lines;
  };
  // Expected lines per case: each level indents two more spaces, and level 4 gets level 0's bullet
  // again. An ordered item keeps its own number whatever the list kind. An item without meta takes
  // the kind's default, so the second olist item becomes "2." (index 1 plus one).
  const Case cases[] = {
      {"nesting cycles the bullets",
       list("list", {U"a", U"b", U"c", U"d", U"e"},
            {{0, false, {}}, {1, false, {}}, {2, false, {}}, {3, false, {}}, {4, false, {}}}),
       {"\u2022 a", "  \u25e6 b", "    \u25aa c", "      \u25ab d", "        \u2022 e"}},
      {"numbered items in a bullet list keep their number",
       list("list", {U"a", U"b"}, {{0, false, {}}, {0, true, U"2"}}), {"\u2022 a", "2. b"}},
      {"bullet items in a numbered list",
       list("olist", {U"a", U"b"}, {{0, true, U"7"}, bullet_at}), {"7. a", "\u2022 b"}},
      {"missing meta: bullet in a list, k+1 in an olist",
       list("olist", {U"a", U"b"}, {{0, true, U"5"}}), {"5. a", "2. b"}},
      {"no ordered flag: the kind decides; negative level is 0",
       list("list", {U"a"}, {{-3, std::nullopt, std::nullopt}}), {"\u2022 a"}},
      {"other kinds have no lines", mdobject("paragraph", U"p", 0, 1), {}},
  };
  // list_lines gives no line at all for kinds other than list and olist, checked by the paragraph
  // case.
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& l : c.obj.list_lines()) got.push_back(S(l));
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(MdObject, Speakable) {
  struct Case {
    const char* name;
    mdobject obj;
    const char* wording;
  };
  // Tables speak the first row as the header and later rows by their position counted from 1. The
  // column count is taken from the first row, so the ragged case says 1 column yet still reads
  // both cells of row 2. A table with no rows value, or an empty one, gives only "Table. End of
  // table."
  const Case cases[] = {
      {"heading", mdobject("heading", U"Title", 0, 7, 2), "Heading level 2: Title"},
      {"empty list", list("list", {}, {}), "List of 0 items."},
      {"one-item numbered list", list("olist", {U"x"}, {{0, true, U"1"}}),
       "Numbered list of 1 items.\n1. x"},
      {"quote", mdobject("quote", U"a\nb", 0, 0), "Block quote starts.\na\nb\nEnd of block quote."},
      {"code", mdobject("code", U"x", 0, 0), "Code block.\nx\nEnd of code block."},
      {"rule", mdobject("rule", U"", 0, 0), "Separator."},
      {"blank", mdobject("blank", U"", 0, 0), "Blank."},
      {"table",
       table({{U"Name", U"Age"}, {U"Ann", U"31"}}),
       "Table with 2 rows and 2 columns.\nHeader, column 1: Name\nHeader, column 2: Age\n"
       "Row 2, column 1: Ann\nRow 2, column 2: 31\nEnd of table."},
      {"ragged table counts the header's columns",
       table({{U"a"}, {U"b", U"c"}}),
       "Table with 2 rows and 1 columns.\nHeader, column 1: a\nRow 2, column 1: b\n"
       "Row 2, column 2: c\nEnd of table."},
      {"table without rows", mdobject("table", U"", 0, 0), "Table. End of table."},
      {"table with empty rows", table({}), "Table. End of table."},
  };
  for (const auto& c : cases) EXPECT_EQ(S(c.obj.speakable()), c.wording) << c.name;
  // Every other kind speaks its text unchanged.
  for (const char* kind : {"paragraph", "list_item", "table_cell", "link", "bold", "italic"})
    EXPECT_EQ(S(mdobject(kind, U"plain", 0, 5).speakable()), "plain") << kind;
}

}  // namespace
}  // namespace velmora
