// Find matching without a display: the plain and filtered searches, the
// de-duplication and order of matches, the choice of the next match, and
// where the reader caret lands for a source offset.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "panel/find_match.hpp"
#include "support/u.hpp"

using namespace velmora;
using namespace velmora::panel;
using velmora::testing::U;

namespace {

using row = std::tuple<std::size_t, std::size_t, std::string, std::u32string>;

std::vector<row> find(std::u32string_view source, std::u32string_view query,
                      std::set<std::u32string> filters = {}) {
  std::vector<row> out;
  for (const auto& m : source_matches(mdparser(source), query, filters))
    out.emplace_back(m.start, m.end, m.type, m.label);
  return out;
}

}  // namespace

TEST(FindMatches, PlainSearchIsLiteralCaselessAndQuotesTheSource) {
  EXPECT_EQ(find(U"axb( a.b( A.B(", U"a.b("),
            (std::vector<row>{{5, 9, "text", U"a.b("}, {10, 14, "text", U"A.B("}}));
  EXPECT_EQ(find(U"Say HELLO, hello.", U"hello"),
            (std::vector<row>{{4, 9, "text", U"HELLO"}, {11, 16, "text", U"hello"}}));
  // Pattern syntax and the program's \s rewrite are taken as text.
  EXPECT_EQ(find(U"a\\sb [x] a b", U"\\s"), (std::vector<row>{{1, 3, "text", U"\\s"}}));
  EXPECT_EQ(find(U"anything", U""), std::vector<row>{});
  // "All text" beside a filter: the whole source, as plain text.
  EXPECT_EQ(find(U"# Top\nTop", U"top", {U"All text", U"Headings"}),
            (std::vector<row>{{2, 5, "text", U"Top"}, {6, 9, "text", U"Top"}}));
  // One character for one: the sharp s is no double s here.
  EXPECT_EQ(find(U"Straße", U"strasse"), std::vector<row>{});
}

TEST(FindMatches, BlockFiltersSearchTheBlockSourceWithMarkup) {
  const std::u32string src = U"# One\n\npara # x\n\n1. one\n2. two\n\npara\n\n- one\n";
  EXPECT_EQ(find(src, U"#", {U"Headings"}), (std::vector<row>{{0, 1, "heading", U"#"}}));
  EXPECT_EQ(find(src, U"para", {U"Headings"}), std::vector<row>{});
  EXPECT_EQ(find(src, U"ONE", {U"Lists"}),
            (std::vector<row>{{20, 23, "olist", U"one"}, {40, 43, "list", U"one"}}));
  const auto m = source_matches(mdparser(src), U"two", {U"Lists"});
  ASSERT_EQ(m.size(), 1u);
  ASSERT_TRUE(m[0].source_object);
  EXPECT_EQ(m[0].source_object->type, "olist");
  // A match never reaches across the block's edge.
  EXPECT_EQ(find(U"> ab\n> cd\n", U"B\n> C", {U"Block quotes"}), (std::vector<row>{{3, 8, "quote", U"b\n> c"}}));
  EXPECT_EQ(find(U"> ab\ncd\n", U"b\nc", {U"Block quotes"}), std::vector<row>{});
}

TEST(FindMatches, LinksBoldAndItalicUseFullFoldingOverTheWholeSource) {
  const std::u32string src = U"See [Docs](https://x.org/Guide) and ![pic](guide.png).\n";
  EXPECT_EQ(find(src, U"guide", {U"Links"}), (std::vector<row>{{4, 31, "link", U"Docs"}}));
  EXPECT_EQ(find(src, U"pic", {U"Links"}), std::vector<row>{});
  EXPECT_EQ(find(U"[Straße](u)", U"STRASSE", {U"Links"}), (std::vector<row>{{0, 11, "link", U"Straße"}}));

  const std::u32string emph = U"**Bold** __bold2__ *it* _it2_ ***\n";
  EXPECT_EQ(find(emph, U"bold", {U"Bold"}),
            (std::vector<row>{{0, 8, "bold", U"Bold"}, {9, 18, "bold", U"bold2"}}));
  EXPECT_EQ(find(emph, U"it", {U"Italic"}),
            (std::vector<row>{{19, 23, "italic", U"it"}, {24, 29, "italic", U"it2"}}));
  EXPECT_EQ(find(emph, U"bold", {U"Italic"}), std::vector<row>{});
  // Emphasis may span lines; code fences and comments are searched as well.
  EXPECT_EQ(find(U"```\n**a\nb** [c](d)\n```\n<!-- *e* -->", U"b", {U"Bold"}),
            (std::vector<row>{{4, 11, "bold", U"a\nb"}}));
  EXPECT_EQ(find(U"```\n[c](d)\n```\n<!-- *e* -->\n", U"e", {U"Italic", U"Links"}),
            (std::vector<row>{{20, 23, "italic", U"e"}}));
  EXPECT_EQ(find(U"```\n[c](d)\n```\n", U"c", {U"Links"}), (std::vector<row>{{4, 10, "link", U"c"}}));
}

TEST(FindMatches, MatchesAreSortedByStartThenEnd) {
  // Heading text inside a link inside a heading: link (2..8), heading match (3..4).
  EXPECT_EQ(find(U"# [x](y)\n", U"x", {U"Headings", U"Links"}),
            (std::vector<row>{{2, 8, "link", U"x"}, {3, 4, "heading", U"x"}}));
  // Bold inside italic: the italic starts first.
  EXPECT_EQ(find(U"_a **b** c_", U"b", {U"Bold", U"Italic"}),
            (std::vector<row>{{0, 11, "italic", U"a **b** c"}, {3, 8, "bold", U"b"}}));
}

TEST(FindMatches, UnclosedLinkDestinationsAndMarkersStayLinear) {
  // A backtracking destination loop would take exponential time on this.
  std::u32string src = U"text [a](" + std::u32string(20000, U'x');
  for (int i = 0; i < 2000; ++i) src += U"**[b](";
  EXPECT_EQ(find(src, U"x", {U"Links", U"Bold", U"Italic"}), std::vector<row>{});
}

TEST(FindMatches, DedupeKeepsTheLastOfAKeyAtTheFirstPlace) {
  std::vector<DocumentMatch> in{{0, 2, "bold", U"first", nullptr},
                                {1, 3, "link", U"other", nullptr},
                                {0, 2, "bold", U"last", nullptr},
                                {0, 2, "italic", U"kept", nullptr}};
  const auto out = dedupe_matches(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].label, U"last");
  EXPECT_EQ(out[1].label, U"other");
  EXPECT_EQ(out[2].label, U"kept");
}

TEST(FindMatches, ChoosingTheNextMatch) {
  std::vector<DocumentMatch> ms;
  for (std::size_t s : {2u, 5u, 9u}) ms.push_back({s, s + 1, "text", U"m", nullptr});
  struct step_case {
    std::size_t pos;
    bool backwards, first;
    std::size_t index;
    bool wrapped;
  };
  for (const step_case& c : std::vector<step_case>{
           {5, false, true, 1, false},  // right after the dialog: a match at the caret counts
           {5, false, false, 2, false},
           {9, false, false, 0, true},
           {0, false, false, 0, false},
           {5, true, false, 0, false},  // by start alone
           {6, true, false, 1, false},
           {2, true, false, 2, true},
           {0, true, true, 2, true},
       }) {
    const auto got = choose_match(ms, c.pos, c.backwards, c.first);
    ASSERT_TRUE(got) << c.pos;
    EXPECT_EQ(std::pair(got->index, got->wrapped), std::pair(c.index, c.wrapped))
        << "pos " << c.pos << " backwards " << c.backwards << " first " << c.first;
  }
  EXPECT_FALSE(choose_match({}, 0, false, true));
  const std::vector<DocumentMatch> one{{4, 6, "text", U"Once", nullptr}};
  const auto again = choose_match(one, 4, false, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(find_announcement(one[again->index], again->wrapped), U"Wrapped. Found Once.");
  EXPECT_EQ(find_announcement(one[0], false), U"Found Once.");
}

TEST(FindMatches, ReaderCaretGoesToTheNarrowestObjectRecordingTheOffset) {
  auto ranged = [](std::string type, std::size_t s, std::size_t e, std::int64_t ss, std::int64_t se) {
    return mdobject(std::move(type), U"", s, e, 0,
                    extra_map{{extra_key::source_start, ss}, {extra_key::source_end, se}});
  };
  const mdview view({ranged("paragraph", 0, 10, 0, 10), mdobject("list_item", U"", 12, 13),
                     ranged("table", 12, 40, 11, 50), ranged("table_cell", 14, 15, 11, 50),
                     ranged("table_cell", 20, 21, 11, 50), ranged("link", 30, 38, 11, 50)});
  EXPECT_EQ(reader_offset_for_source(view, 30), 14u);  // first of the narrowest, not the cell holding it
  EXPECT_EQ(reader_offset_for_source(view, 10), 0u);   // both ends of the range count
  EXPECT_EQ(reader_offset_for_source(view, 60), std::nullopt);
}
