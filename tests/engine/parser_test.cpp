/*
 * Tests the block splitting of mdparser and the fields of each block. shape prints every block as
 * kind(start,end), so a whole parse compares as one string, and first_of picks the first block of
 * a kind for the text checks. The cases cover how blocks tile the source, the cleaned block texts,
 * a heading's raw text and level, and table rows and raw rows. They also cover list meta and item
 * slices, the replacement of invalid code points, comment blanking in parse_text, and the default
 * reader options.
 */
#include <gtest/gtest.h>

#include "engine/mdparser.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::S;
using testing::U;

// "kind(start,end)" for every block, separated by spaces.
std::string shape(const mdparser& p) {
  std::string out;
  for (const auto& o : p.objects) {
    if (!out.empty()) out += ' ';
    out += o.type + "(" + std::to_string(o.start) + "," + std::to_string(o.end) + ")";
  }
  return out;
}

// The pointer goes into p.objects and is valid only while p lives.
const mdobject* first_of(const mdparser& p, const std::string& kind) {
  for (const auto& o : p.objects)
    if (o.type == kind) return &o;
  return nullptr;
}

TEST(BlockParser, BlocksTileTheText) {
  struct Case {
    const char* source;
    const char* blocks;
  };
  // In these cases the end of the text counts as a line ending, so "a" gives paragraph(0,2), one
  // past its length, and a trailing empty line gives a zero-length blank. A comment line becomes a
  // blank block. Underlined titles stay paragraphs. A table needs a separator row and a data row.
  // A list takes in a blank line when another item follows, but ends before a heading, quote,
  // fence or table.
  const Case cases[] = {
      {"", "blank(0,0)"},
      {"a", "paragraph(0,2)"},
      {"a\n", "paragraph(0,2) blank(2,2)"},
      {"a\r\nb\rc\n\n", "paragraph(0,6) blank(6,6) blank(7,7)"},
      {"# Title", "heading(0,7)"},
      {"# Title\n\npara\nmore\n", "heading(0,7) blank(8,8) paragraph(9,19) blank(19,19)"},
      {"<!-- note -->\nx", "blank(0,13) paragraph(14,16)"},
      {"<!--\n\n-->", "blank(0,4) blank(5,5) blank(6,9)"},
      {"####### seven", "paragraph(0,14)"},
      {"#tag", "paragraph(0,5)"},
      {" # indented", "paragraph(0,12)"},
      {"Title\n---", "paragraph(0,10)"},
      {"Title\n\n---", "paragraph(0,6) blank(6,6) rule(7,10)"},
      {"--", "paragraph(0,3)"},
      {"* * *\n- - -\n___", "rule(0,5) rule(6,11) rule(12,15)"},
      {"```\ncode\n```\nafter", "code(0,13) paragraph(13,19)"},
      {"```\nnever closed\n", "code(0,18)"},
      {"2024. was a good year", "olist(0,22)"},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n\nx", "table(0,30) blank(30,30) paragraph(31,33)"},
      {"| a |\n|---|", "paragraph(0,12)"},
      {"a | b\nc | d", "paragraph(0,12)"},
      {"- a\n\n- b", "list(0,9)"},
      {"- a\n\ntext", "list(0,4) blank(4,4) paragraph(5,10)"},
      {"- a\n# h", "list(0,4) heading(4,7)"},
      {"- a\n> q", "list(0,4) quote(4,8)"},
      {"- a\n```\nx\n```", "list(0,4) code(4,14)"},
      {"- a\n| x | y |\n|---|---|", "list(0,4) table(4,24)"},
      {"> a\nb", "quote(0,4) paragraph(4,6)"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(mdparser(U(c.source))), c.blocks) << c.source;
}

TEST(BlockParser, BlockTexts) {
  struct Case {
    const char* source;
    const char* kind;
    const char* text;
  };
  // Comments are blanked with one space per character, so "a <!-- c --> b" keeps its length: "a",
  // 12 spaces, "b". A fence line with trailing text still closes a code block, and a "~~~" line
  // does not close a "```" one.
  const Case cases[] = {
      {"# ", "heading", ""},
      {"Title\n---", "paragraph", "Title ---"},
      {"para\n```\nx", "paragraph", "para  x"},
      {"para\n~~~", "paragraph", "para ~~~"},
      {"```\nx\n~~~\n````\ny", "code", "x\n~~~"},
      {"```\na\n``` trailing\nb", "code", "a"},
      {"```\na <!-- c --> b\n```", "code", "a            b"},
      {"> a\n> b", "quote", "a\nb"},
      {"> > x", "quote", "> x"},
      {"  >  two spaces", "quote", "two spaces"},
      {"a\n<br>\nb", "paragraph", "a  b"},
      {"- a\n  more text", "list", "a more text"},
      {"- a\n---", "list", "a ---"},
      {"- [ ] task", "list", "[ ] task"},
      {"- a\n<br>\nb", "list", "a b"},
      {"- a\n- - -", "list", "a\n- -"},
      {"**b** <!-- c --> d", "paragraph", "bold(b)            d"},
  };
  for (const auto& c : cases) {
    const mdparser p(U(c.source));
    const mdobject* o = first_of(p, c.kind);
    ASSERT_NE(o, nullptr) << c.source;
    EXPECT_EQ(S(o->text), c.text) << c.source;
  }
}

TEST(BlockParser, HeadingKeepsRawTextAndLevel) {
  // The heading's text keeps a closing "##" and renders "**b**" as bold(b), while extra raw keeps
  // the markup as written.
  const mdparser p(U"## Title ##\n### **b**");
  ASSERT_EQ(p.objects.size(), 2u);
  EXPECT_EQ(p.objects[0].level, 2);
  EXPECT_EQ(S(p.objects[0].text), "Title ##");
  EXPECT_EQ(S(*p.objects[0].extra.text(extra_key::raw)), "Title ##");
  EXPECT_EQ(S(p.objects[1].text), "bold(b)");
  EXPECT_EQ(S(*p.objects[1].extra.text(extra_key::raw)), "**b**");
}

TEST(BlockParser, TablesSkipSeparatorRowsAndKeepRaggedRows) {
  // The separator rows, including the one between data rows, are skipped, leaving 3 rows of which
  // the second has 3 cells. rows hold rendered cells and raw_rows the cells as written.
  const mdparser p(U("| **a** | b |\n|:---|---:|\n| 1 | 2 | 3 |\n|---|---|\n| 4 | 5 |\nafter"));
  const mdobject* t = first_of(p, "table");
  ASSERT_NE(t, nullptr);
  const auto& rows = *t->extra.rows(extra_key::rows);
  const auto& raw = *t->extra.rows(extra_key::raw_rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(S(rows[0][0]), "bold(a)");
  EXPECT_EQ(S(raw[0][0]), "**a**");
  EXPECT_EQ(rows[1].size(), 3u);
  EXPECT_EQ(S(t->text), "bold(a) | b\n1 | 2 | 3\n4 | 5");
  EXPECT_EQ(t->extra.integer(extra_key::source_start), 0);
  // The table's source range is also kept in extra, and the paragraph after it starts exactly at
  // the table's end.
  EXPECT_EQ(t->extra.integer(extra_key::source_end), static_cast<std::int64_t>(t->end));
  EXPECT_EQ(first_of(p, "paragraph")->start, t->end);

  // A table may begin with separator rows; it starts at the first of them.
  EXPECT_EQ(shape(mdparser(U"|---|---|\n|---|---|\n| a | b |")), "table(0,30)");
}

TEST(BlockParser, PipeWithoutEscapeSplitsCells) {
  // The backslash does not escape the pipe: it stays in the first cell, "a \", and the pipe still
  // splits, giving three cells.
  const mdparser p(U("| a \\| b | c |\n|---|---|---|"));
  const auto& raw = *first_of(p, "table")->extra.rows(extra_key::raw_rows);
  ASSERT_EQ(raw[0].size(), 3u);
  EXPECT_EQ(S(raw[0][0]), "a \\");
}

TEST(BlockParser, SeparatorRowsWithoutDataBecomeParagraphText) {
  // The separator rows are judged like any other line instead of vanishing.
  const mdparser p(U("|---|---|\n|---|---|\nx\n"));
  // No data row follows the separators, so no table forms and the three lines join as one
  // paragraph.
  EXPECT_EQ(shape(p), "paragraph(0,22) blank(22,22)");
  EXPECT_EQ(S(p.objects[0].text), "|---|---| |---|---| x");
  // Three rows: the second still starts a table by its look, so the first
  // paragraph ends before it; no line is lost either way.
  const mdparser q(U("|---|---|\n|---|---|\n|---|---|\nx"));
  // The first paragraph is just the first line, 10 characters with its line feed; the second runs
  // from 10 to the end.
  EXPECT_EQ(shape(q), "paragraph(0,10) paragraph(10,32)");
}

TEST(BlockParser, ListLevelsNumbersAndKinds) {
  struct Case {
    const char* source;
    const char* kind;
    std::vector<std::int64_t> levels;
    std::vector<std::string> numbers;  // "" for a bullet item
  };
  // A tab indents one level, like two spaces. Levels start at 0 for the first item even when it is
  // indented. A list that opens with a bullet stays "list" even with numbered items. Numbers lose
  // leading zeros, and the 30-digit number is kept whole as text.
  const Case cases[] = {
      {"- a\n  - b\n- c", "list", {0, 1, 0}, {"", "", ""}},
      {"- a\n\t- b", "list", {0, 1}, {"", ""}},
      {"1) x", "olist", {0}, {"1"}},
      {"- a\n1. b", "list", {0, 0}, {"", "1"}},
      {"  - a\n- b", "list", {0, 0}, {"", ""}},
      {"007. x\n\u0663\u0664. y", "olist", {0, 0}, {"7", "34"}},
      {"123456789012345678901234567890. big", "olist", {0}, {"123456789012345678901234567890"}},
  };
  for (const auto& c : cases) {
    const mdparser p(U(c.source));
    ASSERT_EQ(p.objects.size(), 1u) << c.source;
    const mdobject& o = p.objects[0];
    EXPECT_EQ(o.type, c.kind) << c.source;
    const auto& meta = *o.extra.meta();
    ASSERT_EQ(meta.size(), c.levels.size()) << c.source;
    for (std::size_t k = 0; k < meta.size(); ++k) {
      EXPECT_EQ(meta[k].level, c.levels[k]) << c.source << " item " << k;
      // An item counts as ordered exactly when it has a number.
      EXPECT_EQ(meta[k].ordered, !c.numbers[k].empty()) << c.source << " item " << k;
      EXPECT_EQ(meta[k].number ? S(*meta[k].number) : "", c.numbers[k]) << c.source;
    }
  }
}

TEST(BlockParser, ListItemsAreSlicesOfTheListText) {
  // Items cleaned, trimmed, continued over lines, and one that cleans to nothing.
  const mdparser p(U"- **a** \n  more\n-  <br>\n- c  [l](x)");
  ASSERT_EQ(p.objects.size(), 1u);
  const mdobject& list = p.objects[0];
  const auto& items = *list.extra.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(S(list.text), "bold(a) more\n\nc  Link: l");
  EXPECT_EQ(S(items[0]), "bold(a) more");
  EXPECT_TRUE(items[1].empty());
  EXPECT_EQ(S(items[2]), "c  Link: l");
  // Items are slices of the list's text: they share its storage, and the last item ends exactly
  // where the list text ends.
  EXPECT_EQ(items[0].shared_storage(), list.text.shared_storage());
  EXPECT_EQ(items[2].utf8().data(), list.text.utf8().data() + list.text.utf8().size() - items[2].utf8().size());
}

TEST(BlockParser, InvalidCodeUnitsAreReplaced) {
  // 0xD800 is a lone surrogate, not a valid code point, so the parser stores U+FFFD in its place;
  // the paragraph ends at 4, one past the three characters.
  const std::u32string bad{U'a', 0xD800, U'b'};
  const mdparser p(bad);
  EXPECT_EQ(p.text, (std::u32string{U'a', 0xFFFD, U'b'}));
  EXPECT_EQ(p.objects[0].end, 4u);
}

TEST(BlockParser, ParseTextBlanksCommentsKeepingLineFeeds) {
  // A closed comment becomes spaces but keeps its line feed, and an unclosed "<!--" stays as
  // written. The length is unchanged, so offsets into parse_text match offsets into text.
  const mdparser p(U("a<!--x\ny-->b<!-- open"));
  EXPECT_EQ(S(p.parse_text()), "a     \n    b<!-- open");
  EXPECT_EQ(p.parse_text().size(), p.text.size());
}

TEST(BlockParser, ReaderOptionsDefaultToTrue) {
  const mdparser p(U"x");
  EXPECT_EQ(p.reader_options, mdparser::DEFAULT_READER_OPTIONS);
  EXPECT_TRUE(p.reader_options.show_headings && p.reader_options.show_formatting &&
              p.reader_options.show_lists);
}

}  // namespace
}  // namespace velmora
