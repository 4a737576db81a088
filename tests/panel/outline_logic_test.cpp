// Outline entries and nesting without a display.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "panel/outline_tree.hpp"
#include "panel/reader_render.hpp"

using namespace velmora;
using namespace velmora::panel;

namespace {

std::vector<std::u32string> labels(const std::vector<outline_entry>& es) {
  std::vector<std::u32string> out;
  for (const auto& e : es) out.push_back(e.label);
  return out;
}

}  // namespace

TEST(Outline, EntriesLabelsAndOrder) {
  const std::u32string src =
      U"- [x](y)\n\n# Top [a](b \"t\")\n\npara [two\nlines](u) ![img](i.png)\n\n"
      U"```\n[c](d)\n```\n\n> quote\n\n1. n\n\n| h | i |\n|---|---|\n| 1 | 2 |\n\n---\n";
  // Entries follow the source order. The link inside the list comes after the list. A heading's
  // label includes its link's text, and the link is also listed on its own. The image, paragraphs
  // and rule give no entry, while the link inside the code fence is listed. So es[3] is the
  // heading's link.
  const auto es = outline_items(mdparser(src));
  EXPECT_EQ(labels(es), (std::vector<std::u32string>{
                            U"List of 1 items.", U"Link: x", U"Heading level 1: Top Link: a", U"Link: a", U"Link: two\nlines", U"Code block.", U"Link: c",
                            U"Block quote starts.", U"Numbered list of 1 items.",
                            U"Table with 2 rows and 2 columns."}));
  ASSERT_EQ(es[3].object.type, "link");
  EXPECT_EQ(es[3].object.text, U"a");
  // The target keeps everything inside the parentheses, the quoted title included.
  EXPECT_EQ(*es[3].object.extra.text(extra_key::target), U"b \"t\"");
  EXPECT_EQ(src.substr(es[3].object.start, es[3].object.end - es[3].object.start), U"[a](b \"t\")");
}

TEST(Outline, HeadingsNestByLevel) {
  const std::u32string src =
      U"> before\n# One\n### Three\n## Two\n- [l](m)\n## Two b\n# Back\n";
  // Eight entries: the quote, One, Three, Two, the list, its link, Two b and Back.
  const auto es = outline_items(mdparser(src));
  ASSERT_EQ(es.size(), 8u);
  // quote, One, Three, Two, list, link, Two b, Back
  EXPECT_EQ(outline_parents(es), (std::vector<int>{-1, -1, 1, 1, 3, 3, 1, -1}));
  EXPECT_EQ(outline_parents(std::vector<outline_entry>{}), std::vector<int>{});
}

TEST(Outline, FirstLineStopsAtAnyLineBreak) {
  // All ten line-break characters end the first line, not only \n and \r.
  for (char32_t br : {U'\n', U'\r', U'\v', U'\f', U'\x1c', U'\x1d', U'\x1e', U'\x85', U'\u2028', U'\u2029'})
    EXPECT_EQ(first_line(std::u32string(U"ab") + br + U"cd"), U"ab") << static_cast<unsigned>(br);
  EXPECT_EQ(first_line(U"no break"), U"no break");
}

TEST(Outline, UnclosedDestinationIsNoLink) {
  // The destination runs to the end of the text without a closing parenthesis, so no link is made
  // and only the heading stays.
  const auto es = outline_items(mdparser(U"# H\n[a](" + std::u32string(20000, U'z')));
  EXPECT_EQ(labels(es), std::vector<std::u32string>{U"Heading level 1: H"});
}

// The outline made from a rendering of the text is the one a parse makes,
// under every set of reader options; a rendering whose block copies are not
// where its places say gives none.
TEST(Outline, FromARenderingAsFromAParse) {
  // On top of the earlier text, this adds a link inside a comment, a level 2 heading and a table
  // of one column, so these cases also have to agree between parsing and rendering.
  const std::u32string src =
      U"- [x](y)\n\n# Top [a](b \"t\")\n\npara [two\nlines](u) ![img](i.png)\n\n"
      U"```\n[c](d)\n```\n\n> quote **b**\n\n1. n\n2. *m*\n\n| h | i |\n|---|---|\n| 1 | 2 |\n\n---\n"
      U"<!-- [hidden](h) -->\n\n## Second\n\n| empty |\n";
  // Bits 0, 1 and 2 of k give the three reader options, so k from 0 to 7 covers every combination.
  for (int k = 0; k < 8; ++k) {
    const ReaderOptions options{(k & 1) != 0, (k & 2) != 0, (k & 4) != 0};
    const auto want = outline_items(mdparser(src, options));
    reader_rendering r = render_reader(src, options);
    ASSERT_TRUE(r.placed);
    const auto got = outline_items(r.blocks, r.view, src);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(labels(*got), labels(want)) << k;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got->at(i).object.type, want[i].object.type);
      EXPECT_EQ(got->at(i).object.start, want[i].object.start);
      EXPECT_EQ(got->at(i).object.end, want[i].object.end);
      EXPECT_EQ(got->at(i).object.level, want[i].object.level);
    }
    // An empty view leaves the blocks without the places that were recorded for them, so no
    // outline is given.
    EXPECT_FALSE(outline_items(r.blocks, mdview(), src).has_value());
    // The dialog's lines are the same entries.
    const auto lines = outline_lines(r.blocks, r.view, src);
    ASSERT_TRUE(lines.has_value());
    const auto from_parse = outline_lines(mdparser(src, options));
    const auto converted = outline_lines(want);
    ASSERT_EQ(lines->size(), want.size());
    ASSERT_EQ(from_parse.size(), want.size());
    ASSERT_EQ(converted.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
      for (const outline_line* l : std::array{&lines->at(i), &from_parse[i], &converted[i]}) {
        EXPECT_EQ(l->label, want[i].label);
        EXPECT_EQ(l->start, want[i].object.start);
        EXPECT_EQ(l->end, want[i].object.end);
        EXPECT_EQ(l->level, want[i].object.level);
        EXPECT_EQ(l->heading, want[i].object.type == "heading");
      }
    EXPECT_EQ(outline_parents(*lines), outline_parents(want));
  }
}
