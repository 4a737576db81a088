// The panel's plain logic: text boundary, caret mapping between the modes,
// reader table moves, insert texts and document names.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "engine/mdparser.hpp"
#include "panel/caret_map.hpp"
#include "panel/control_text.hpp"
#include "panel/document_identity.hpp"
#include "panel/insert_text.hpp"
#include "panel/reader_tables.hpp"
#include "text/utf8.hpp"

using namespace velmora;
using namespace velmora::panel;

TEST(ControlText, LineEndsBecomeLineFeedsAndNulIsRefused) {
  EXPECT_EQ(control_text(U"a\r\nb\rc\n\r\n"), U"a\nb\nc\n\n");
  EXPECT_THROW(control_text(std::u32string(U"a\0b", 3)), unholdable_text);
}

namespace {

struct rendered {
  mdparser parser;
  std::u32string reader;
  mdview view;
  explicit rendered(std::u32string src) : parser(std::move(src)) {
    auto [text, objects] = parser.reader_document();
    reader = text.str();
    view = std::move(objects);
  }
  std::size_t at(std::u32string_view needle) const { return reader.find(needle); }
};

}  // namespace

TEST(CaretMap, SourceBlockToReaderCopyAndBack) {
  // Emoji outside the BMP: offsets are code points on both sides.
  const std::u32string src = U"# T😀tle\n\nSome **b😀ld** text.\n\n- one\n- two\n- three\n";
  rendered r(src);
  const std::size_t para = src.find(U"Some");
  const std::size_t list = src.find(U"- one");
  EXPECT_EQ(reader_target(r.parser, r.view, 3), 0u);                            // heading
  EXPECT_EQ(reader_target(r.parser, r.view, para + 6), r.at(U"Some"));
  EXPECT_EQ(reader_target(r.parser, r.view, src.find(U"\n\n") + 1), 0u);        // blank after heading
  EXPECT_EQ(reader_target(r.parser, r.view, std::nullopt), 0u);
  // Back: a list item and a bold word map to the start of their block.
  EXPECT_EQ(source_offset_at(r.view, r.at(U"three") + 2), list);
  EXPECT_EQ(source_offset_at(r.view, r.at(U"b😀ld") + 1), para);
  EXPECT_EQ(source_offset_at(mdview{}, 5), 0u);
}

TEST(CaretMap, MarkupThatBeginsAParagraphBelongsToThatParagraph) {
  // Such a paragraph's reader copy shares its start with the markup's own
  // object, which has no source range and comes first in the view: the caret
  // anywhere from the copy's start to the end of the marked word, its first
  // character too, goes to the paragraph's start, as it does from a word in
  // the middle; and every offset of the paragraph's source comes to that
  // copy. Emoji before the caret: offsets are code points on both sides.
  struct {
    std::u32string_view before, para, shown, word;
  } const cases[] = {
      {U"# T😀tle\n\n", U"**B😀ld** start.", U"bold(B😀ld) start.", U"B😀ld"},
      {U"# T😀tle\n\n", U"_😀t_ too.", U"italic(😀t) too.", U"😀t"},
      {U"# T😀tle\n", U"*x😀* close under it.", U"italic(x😀) close under it.", U"x😀"},
      {U"Before 😀.\n\n", U"__B😀ld__ after a paragraph.", U"bold(B😀ld) after a paragraph.", U"B😀ld"},
      {U"- item 😀\n\n", U"`c😀de` after a list.", U"c😀de after a list.", U"c😀de"},
      {U"> quote 😀\n\n", U"[L😀nk](https://example.com) after a quote.", U"Link: L😀nk after a quote.", U"L😀nk"},
  };
  for (const auto& c : cases) {
    const std::u32string src = std::u32string(c.before) + std::u32string(c.para) + U"\n\nAfter.\n";
    SCOPED_TRACE(text::to_utf8(src));
    rendered r(src);
    const std::size_t para = c.before.size();
    const std::size_t copy = r.at(c.shown);
    ASSERT_NE(copy, std::u32string::npos) << text::to_utf8(r.reader);
    const std::size_t word_end = c.shown.find(c.word) + c.word.size();
    for (std::size_t k = 0; k <= word_end; ++k)
      EXPECT_EQ(source_offset_at(r.view, copy + k), para) << "reader +" << k;
    for (std::size_t k = 0; k < c.para.size(); ++k)
      EXPECT_EQ(reader_target(r.parser, r.view, para + k), copy) << "source +" << k;
  }
}

TEST(CaretMap, BlockSpansFindTheBlocksTheParserFinds) {
  // Random documents full of block markup: every offset, past the end too.
  static constexpr std::u32string_view PIECES[] = {
      U"# Head\n", U"\n", U"\n\n", U"text ", U"- item\n", U"1. one\n", U"> quote\n", U"```\n",
      U"| a | b |\n", U"|---|---|\n", U"---\n", U"<!-- c\n", U"-->\n", U"    code\n", U"😀"};
  std::mt19937 rng(7);
  for (int doc = 0; doc < 300; ++doc) {
    std::u32string src;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) src += PIECES[rng() % std::size(PIECES)];
    const mdparser parser(src);
    const auto spans = block_spans(parser);
    for (std::size_t pos = 0; pos <= src.size() + 2; ++pos) {
      const mdobject* want = parser.object_at_markdown_pos(pos);
      const auto got = block_at(spans, pos);
      ASSERT_EQ(got.has_value(), want != nullptr) << "offset " << pos << " of document " << doc;
      if (want) {
        ASSERT_EQ(*got, (block_span{want->start, want->end, want->type}));
      }
    }
  }
}

TEST(CaretMap, EmptyLineAfterParagraphGoesToParagraph) {
  const std::u32string src = U"Para\n\n# H\n";
  rendered r(src);
  EXPECT_EQ(reader_target(r.parser, r.view, 5), r.at(U"Para"));
}

namespace {

const std::u32string TWO_TABLES =
    U"Intro\n\n| Name | Age |\n|---|---|\n| Ann | 3 |\n\nMid\n\n| a | b | c |\n|---|---|---|\n| 1 | 2 |\n| 4 | 5 | 6 |\n\nTail\n";

}  // namespace

TEST(ReaderTables, EnterWalksCellsAndWraps) {
  rendered r(TWO_TABLES);
  const mdobject* first = table_at_reader_pos(r.view, r.at(U"Table with"));
  ASSERT_NE(first, nullptr);
  const auto cells = table_cells(r.view, first);
  ASSERT_EQ(cells.size(), 4u);
  // Last cell forwards wraps to the header's first cell; and back again.
  auto step = move_table_cell(r.view, cells[3]->start + 2, 0, 0, false);
  EXPECT_EQ(step.caret, cells[0]->start);
  EXPECT_EQ(step.speech, U"Name");
  step = move_table_cell(r.view, cells[0]->start, 0, 0, true);
  EXPECT_EQ(step.caret, cells[3]->start);
  EXPECT_EQ(std::pair(step.row, step.col), std::pair(1, 1));
  // Introductory line: forwards to the first cell, backwards to the last.
  EXPECT_EQ(move_table_cell(r.view, first->start, 0, 0, false).caret, cells[0]->start);
  EXPECT_EQ(move_table_cell(r.view, first->start, 0, 0, true).caret, cells[3]->start);
  // Cell line end counts as that cell.
  EXPECT_EQ(move_table_cell(r.view, cells[1]->end, 0, 0, false).caret, cells[2]->start);
  // Closing line (inside the table object, in no cell).
  EXPECT_EQ(move_table_cell(r.view, r.at(U"End of table."), 0, 0, false).caret, cells[0]->start);
  EXPECT_EQ(move_table_cell(r.view, r.at(U"End of table."), 0, 0, true).caret, cells[3]->start);
}

TEST(ReaderTables, EnterBetweenTablesSearchesWithoutWrapping) {
  rendered r(TWO_TABLES);
  const std::size_t mid = r.at(U"Mid");
  const mdobject* second = r.view.next_object(mid, "table");
  EXPECT_EQ(move_table_cell(r.view, mid, 0, 0, false).caret, table_cells(r.view, second)[0]->start);
  EXPECT_EQ(move_table_cell(r.view, mid, 0, 0, true).speech, U"3");
  EXPECT_EQ(move_table_cell(r.view, 0, 0, 0, true).speech, U"No table cells.");
  EXPECT_EQ(move_table_cell(r.view, r.reader.size(), 0, 0, false).speech, U"No table cells.");
}

TEST(ReaderTables, AltArrowsStepAndClamp) {
  rendered r(TWO_TABLES);
  // Outside every table: the next table, cursor from the origin.
  auto s = table_move(r.view, r.at(U"Mid"), 7, 7, 1, 0);
  EXPECT_EQ(s.speech, U"Row 2, column 1: 1");
  EXPECT_EQ(std::pair(s.row, s.col), std::pair(1, 0));
  // Past the last table: the previous one.
  EXPECT_EQ(table_move(r.view, r.reader.size(), 0, 0, 0, 1).speech, U"Row 1, column 2: b");
  const std::size_t in2 = r.view.next_object(r.at(U"Mid"), "table")->start;
  // Edges repeat the announcement.
  EXPECT_EQ(table_move(r.view, in2, 0, 0, -1, 0).speech, U"Row 1, column 1: a");
  // A remembered cursor from a bigger table is clamped; a short row clamps the column.
  s = table_move(r.view, in2, 5, 2, 0, 0);
  EXPECT_EQ(s.speech, U"Row 3, column 3: 6");
  s = table_move(r.view, in2, 0, 2, 1, 0);
  EXPECT_EQ(s.speech, U"Row 2, column 2: 2");
  EXPECT_EQ(s.col, 1);
  EXPECT_EQ(table_move(mdview{}, 0, 0, 0, 1, 0).speech, U"No table.");
}

TEST(InsertText, HeadingLines) {
  const std::u32string text = U"one\n## two\nthree";
  EXPECT_EQ(caret_line(text, 6), (text_range{4, 10}));
  EXPECT_EQ(caret_line(text, text.size()), (text_range{11, 16}));
  EXPECT_EQ(caret_line(U"a\n\nb", 2), (text_range{2, 2}));
  struct row {
    std::u32string line, initial;
  };
  const row cases[] = {{U"## two", U"two"},
                       {U"####### seven", U"####### seven"},
                       {U"#nospace", U"#nospace"},
                       {U"  # indented", U"  # indented"}};
  for (const auto& c : cases) EXPECT_EQ(strip_heading_marker(c.line), c.initial);
  EXPECT_EQ(heading_line(3, U"  Title \t"), U"### Title");
  EXPECT_EQ(heading_line(2, U""), U"## ");
}

TEST(InsertText, Lists) {
  const std::u32string field = U"first\n   second\n\n\tthird  ";
  EXPECT_EQ(list_markdown(field, false), U"- first\n  - second\n- third");
  EXPECT_EQ(list_markdown(field, true), U"1. first\n  2. second\n3. third");
  EXPECT_EQ(list_markdown(U"- already", false), U"- - already");
  EXPECT_EQ(list_markdown(U" \n\t\n", false), std::nullopt);
}

TEST(InsertText, LinksQuotesAndCode) {
  EXPECT_EQ(link_markdown(U" Site ", U" http://x.org ", U""), U"[Site](http://x.org)");
  EXPECT_EQ(link_markdown(U"", U"http://x.org", U"a \"b\""), U"[http://x.org](http://x.org \"a \\\"b\\\"\")");
  EXPECT_EQ(link_markdown(U"a", U"u", U"  "), U"[a](u \"  \")");
  EXPECT_EQ(link_markdown(U"a", U"   ", U""), std::nullopt);
  EXPECT_EQ(quote_markdown(U"one\n\nthree\n"), U"> one\n> \n> three");
  EXPECT_EQ(quote_markdown(U""), U"");
  EXPECT_EQ(code_block_markdown(U"x = 1"), U"```\nx = 1\n```");
}

TEST(DocumentIdentity, NamesAndKeys) {
  const std::u32string u = U"Untitled 3";
  EXPECT_EQ(display_name(U"/docs/notes.md", std::nullopt, u), U"notes.md");
  EXPECT_EQ(display_name(std::nullopt, U"https://h.org/a/readme.md?x=1#f", u), U"readme.md");
  EXPECT_EQ(display_name(std::nullopt, U"https://h.org/a/", u), U"https://h.org/a/");
  EXPECT_EQ(display_name(std::nullopt, U"https://h.org", u), U"https://h.org");
  EXPECT_EQ(display_name(std::nullopt, U"https://h.org/my%20file.md", u), U"my%20file.md");
  EXPECT_EQ(display_name(U"", std::nullopt, u), u);
  EXPECT_EQ(display_name(U"/p/a.md", U"https://h.org/b.md", u), U"a.md");

  const std::u32string cwd = text::from_utf8(std::filesystem::current_path().string());
  EXPECT_EQ(document_key(U"x/../notes.md", std::nullopt, u), U"file:" + cwd + U"/notes.md");
  EXPECT_EQ(document_key(U"/a//b/./c.md", U"https://h", u), U"file:/a/b/c.md");
  EXPECT_EQ(document_key(std::nullopt, U"https://h.org/a", u), U"url:https://h.org/a");
  EXPECT_EQ(document_key(std::nullopt, std::nullopt, u), U"untitled:Untitled 3");
}
