/*
 * Tests the lookups of mdview over a list of objects. object_at_pos picks the innermost object
 * covering an offset, with inclusive ends. next_object and prev_object step by start offset,
 * optionally filtered by kind and heading level. obj builds bare objects with empty text, so only
 * kind, range and level matter.
 */
#include <gtest/gtest.h>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::U;

mdobject obj(const char* kind, std::size_t start, std::size_t end, int level = 0) {
  return mdobject(kind, U"", start, end, level);
}

TEST(ReaderView, EmptyViewAnswersNothing) {
  const mdview v;
  EXPECT_EQ(v.object_at_pos(0), nullptr);
  EXPECT_EQ(v.next_object(0), nullptr);
  EXPECT_EQ(v.prev_object(5), nullptr);
}

TEST(ReaderView, ObjectAtPosPicksTheInnermost) {
  // Ranges nest as list > list_item > link; "a" (40-50) and "b" (45-55) overlap without nesting;
  // paragraph and link share 60-70.
  const mdview v({obj("list", 0, 30), obj("list_item", 17, 22), obj("link", 19, 22),
                  obj("a", 40, 50), obj("b", 45, 55), obj("paragraph", 60, 70),
                  obj("link", 60, 70)});
  struct Case {
    std::size_t pos;
    const char* kind;
  };
  // At 47 both "a" and "b" cover the position with length 10, and "b" wins by its later start. At
  // 65 paragraph and link tie on the whole range, so the earlier entry, paragraph, wins.
  const Case cases[] = {
      {5, "list"},        {17, "list_item"}, {22, "link"},  // the end still lies inside
      {18, "list_item"},  {30, "list"},      {47, "b"},     // equal length: later start wins
      {65, "paragraph"},  // same range: the first in the list
  };
  for (const auto& c : cases) {
    const mdobject* o = v.object_at_pos(c.pos);
    ASSERT_NE(o, nullptr) << c.pos;
    EXPECT_EQ(o->type, c.kind) << c.pos;
  }
  // 35 lies between the list's end, 30, and the start of "a", 40.
  EXPECT_EQ(v.object_at_pos(35), nullptr);
}

TEST(ReaderView, CaretOnTheLineFeedBetweenBlocksBelongsToTheEarlierOne) {
  // The reader text is "one\ntwo": offset 3 is the joining line feed, which belongs to the block
  // at 0, and offset 4 is the first letter of "two".
  const auto [text, view] = mdparser(U"one\n\ntwo").reader_document();
  EXPECT_EQ(view.object_at_pos(3)->start, 0u);
  EXPECT_EQ(view.object_at_pos(4)->start, 4u);
}

TEST(ReaderView, NextAndPreviousByKindAndLevel) {
  const mdview v({obj("heading", 0, 5, 1), obj("paragraph", 6, 9), obj("heading", 10, 15, 2),
                  obj("list", 16, 20), obj("list_item", 17, 20), obj("heading", 21, 25, 3),
                  obj("olist", 26, 30)});
  // Maps nullptr to -1 so a missing result compares as a number.
  auto start_of = [](const mdobject* o) { return o ? static_cast<long>(o->start) : -1L; };
  // Searching forward from the heading at 0 skips that heading itself.
  EXPECT_EQ(start_of(v.next_object(0, "heading")), 10);    // never the same heading
  EXPECT_EQ(start_of(v.prev_object(10, "heading")), 0);
  EXPECT_EQ(start_of(v.prev_object(12, "heading")), 10);   // inside it: that heading
  // Level 3 skips the level-2 heading at 10; level 0 at the next line acts as no filter and stops
  // at 10.
  EXPECT_EQ(start_of(v.next_object(0, "heading", 3)), 21);
  EXPECT_EQ(start_of(v.next_object(0, "heading", 0)), 10);
  // The next start after 16 is the list_item at 17, even though it lies inside the list that
  // starts at 16.
  EXPECT_EQ(start_of(v.next_object(16)), 17);              // any kind, finer ones too
  EXPECT_EQ(start_of(v.next_object(0, "list")), 16);
  EXPECT_EQ(start_of(v.next_object(16, "list")), -1);      // olist is another kind
  EXPECT_EQ(start_of(v.next_object(26)), -1);              // no wrap-around
  EXPECT_EQ(start_of(v.prev_object(0)), -1);
  // A position past every object still finds the last list_item backwards.
  EXPECT_EQ(start_of(v.prev_object(100, "list_item")), 17);
}

}  // namespace
}  // namespace velmora
