/*
 * Tests the reader document: the plain text mdparser renders from its blocks, and the mdview of
 * objects locating blocks, list items, table cells, links and emphasis in that text. Objects carry
 * source ranges, targets and indices in extra. Several tests require objects to keep their texts
 * after the parser and the reader text are gone. take_reader_document must give what
 * reader_document gives, with or without dropping the source. Seeded random tests check the UTF-8
 * wording scans against the regular expressions, and the last test counts memory-policy
 * notifications.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "support/u.hpp"
#include "text/memory_policy.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

using testing::S;
using testing::U;

// Builds ReaderOptions with the three switches set explicitly.
ReaderOptions options(bool headings, bool formatting, bool lists) {
  ReaderOptions o;
  o.show_headings = headings;
  o.show_formatting = formatting;
  o.show_lists = lists;
  return o;
}

// "kind[start,end]=text" for each reader object, one per line.
std::string objects_of(const mdview& v) {
  std::string out;
  for (const auto& o : v.objects)
    out += o.type + "[" + std::to_string(o.start) + "," + std::to_string(o.end) + "]=" + S(o.text) +
           "\n";
  return out;
}

// Pointers go into v.objects and are valid only while v lives.
std::vector<const mdobject*> of_kind(const mdview& v, const std::string& kind) {
  std::vector<const mdobject*> out;
  for (const auto& o : v.objects)
    if (o.type == kind) out.push_back(&o);
  return out;
}

TEST(ReaderDocument, TextUnderEachOption) {
  struct Case {
    const char* source;
    ReaderOptions opts;
    const char* reader_text;
  };
  const auto all = options(true, true, true);
  // Blank blocks vanish and the remaining blocks are joined by single line feeds, so "\n\n\n"
  // gives an empty text. With lists off, items are plain lines with no count, bullet or indent.
  // With formatting off, bold and HTML tags leave only their words.
  const Case cases[] = {
      {"", all, ""},
      {"\n\n\n", all, ""},
      {"one\n\ntwo", all, "one\ntwo"},
      {"# Title", all, "Heading level 1: Title"},
      {"# Title", options(false, true, true), "Title"},
      {"- a\n- b", all, "List of 2 items.\n\u2022 a\n\u2022 b"},
      {"- a\n  - b", options(true, true, false), "a\nb"},
      {"**x** <b>y</b>", options(true, false, true), "x y"},
      {"|a|b|\n|---|---|\n|1|2|", all,
       "Table with 2 rows and 2 columns.\nHeader, column 1: a\nHeader, column 2: b\n"
       "Row 2, column 1: 1\nRow 2, column 2: 2\nEnd of table."},
  };
  for (const auto& c : cases) {
    const auto [text, view] = mdparser(U(c.source), c.opts).reader_document();
    EXPECT_EQ(S(text), c.reader_text) << c.source;
  }
}

TEST(ReaderDocument, BlockCopiesCarryTheirSourceRange) {
  // The reader text is "one\nHeading level 1: Two".
  const mdparser p(U"one\n\n# Two\n");
  const auto [text, view] = p.reader_document();
  ASSERT_EQ(view.objects.size(), 2u);
  const mdobject& heading = view.objects[1];
  EXPECT_EQ(heading.type, "heading");
  // The heading starts at 4: the three letters of "one" plus the joining line feed.
  EXPECT_EQ(heading.start, 4u);  // "one" and the joining line feed
  EXPECT_EQ(heading.end, text.size());
  EXPECT_EQ(heading.level, 1);
  // Source range 5 to 10: "one\n\n" is 5 characters and "# Two" another 5.
  EXPECT_EQ(heading.extra.integer(extra_key::source_start), 5);
  EXPECT_EQ(heading.extra.integer(extra_key::source_end), 10);
  EXPECT_EQ(S(*heading.extra.text(extra_key::raw)), "Two");
  // The heading's span without the lead-in.
  const auto bare = mdparser(U"# Title", options(false, true, true)).reader_document();
  // With headings off the reader text is just "Title", so the heading ends at 5.
  EXPECT_EQ(bare.second.objects[0].end, 5u);
}

TEST(ReaderDocument, ListItemsAndTableCells) {
  {
    const auto [text, view] = mdparser(U"- a\n  - b").reader_document();
    const auto items = of_kind(view, "list_item");
    ASSERT_EQ(items.size(), 2u);
    // An item's text includes its indent and bullet.
    EXPECT_EQ(S(items[1]->text), "  \u25e6 b");
    // 17 is the length of "List of 2 items.\n".
    EXPECT_EQ(items[0]->start, 17u);  // after "List of 2 items.\n"
    EXPECT_EQ(*items[1]->extra.kind(extra_key::parent_type), "list");
    EXPECT_EQ(items[1]->extra.integer(extra_key::item_index), 1);
    // Items carry parent_type and item_index but no source range.
    EXPECT_FALSE(items[1]->extra.contains(extra_key::source_start));
  }
  {
    const auto [text, view] = mdparser(U"- a\n- b", options(true, true, false)).reader_document();
    const auto items = of_kind(view, "list_item");
    ASSERT_EQ(items.size(), 2u);
    // With lists off there is no count line, so the first item starts at 0.
    EXPECT_EQ(items[0]->start, 0u);
  }
  {
    const auto [text, view] = mdparser(U"|a|b|\n|---|---|\n|1|2|\n").reader_document();
    const auto cells = of_kind(view, "table_cell");
    ASSERT_EQ(cells.size(), 4u);
    const std::pair<int, int> rc[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(cells[k]->extra.integer(extra_key::row_index), rc[k].first);
      EXPECT_EQ(cells[k]->extra.integer(extra_key::col_index), rc[k].second);
      // The source is 6 + 10 + 6 = 22 characters, so each cell carries the whole table's source
      // end.
      EXPECT_EQ(cells[k]->extra.integer(extra_key::source_end), 22);
    }
    // A cell object spans its whole spoken line in the reader text, while its own text is just the
    // cell value.
    EXPECT_EQ(S(text.slice(cells[3]->start, cells[3]->end - cells[3]->start)),
              "Row 2, column 2: 2");
    EXPECT_EQ(S(cells[3]->text), "2");
  }
}

TEST(ReaderDocument, LinksArePairedWithTargetsByPosition) {
  struct Case {
    const char* source;
    std::vector<std::pair<std::string, std::string>> links;  // text, target
  };
  // In these cases the targets of inline links are taken in order from the source, including one
  // inside a comment and excluding images and reference links. They are given in order to the
  // "Link:" wordings of the reader text. A wording's text runs on to the next "Link:" or the end
  // of the line, and a wording with no target left gets "".
  const Case cases[] = {
      {"[a](x) and [b](y)", {{"a and Link: b", "x"}}},
      {"See [docs](x) for details.", {{"docs for details.", "x"}}},
      {"- [a](x) [b](y)\n- [c](z)", {{"a Link: b", "x"}, {"c", "y"}}},
      {"- [a][r]\n- [b](y)", {{"a", "y"}, {"b", ""}}},
      {"[t](<a b> \"T\")", {{"t", "a b"}}},
      {"[t](u 'T')", {{"t", "u"}}},
      {"[t](f(x))", {{"t", "f(x)"}}},
      {"![i](p) [t](q)", {{"t", "q"}}},
      {"<!-- [h](hidden) --> [v](seen)", {{"v", "hidden"}}},
      {"Link: here", {{"here", ""}}},
      {"```\nLink: in code\n```", {{"in code", ""}}},
  };
  for (const auto& c : cases) {
    const auto [text, view] = mdparser(U(c.source)).reader_document();
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto* l : of_kind(view, "link"))
      got.emplace_back(S(l->text), S(*l->extra.text(extra_key::target)));
    EXPECT_EQ(got, c.links) << c.source << "\n" << objects_of(view);
  }
}

TEST(ReaderDocument, TargetsOfABlock) {
  // Only inline links give targets: the image and the reference link give none. Angle brackets are
  // removed, and a title after the destination is dropped.
  const mdparser p(U("[a](b) ![i](p) [t](u\nv \"T\") [r][ref] [w](<x y> 'T') [s](s \"a\" \"b\")"));
  std::vector<std::string> got;
  for (const auto& t : p.markdown_links_for_source(p.objects[0])) got.push_back(S(t));
  // A title after a line feed stays part of the target; only the last
  // quoted run counts as the title.
  EXPECT_EQ(got, (std::vector<std::string>{"b", "u\nv \"T\"", "x y", "s \"a\""}));
  // A block that ends one past the text is sliced safely.
  EXPECT_TRUE(p.markdown_links_for_source(mdobject("paragraph", U"", 500, 900)).empty());
}

TEST(ReaderDocument, ALinkFillingItsBlockComesAfterTheBlockCopy) {
  // The link covers the paragraph's whole range and follows it in the view, so object_at_pos,
  // which prefers the earlier of equal ranges, returns the paragraph.
  const auto [text, view] = mdparser(U"[a](x)").reader_document();
  ASSERT_EQ(view.objects.size(), 2u);
  EXPECT_EQ(view.objects[0].type, "paragraph");
  EXPECT_EQ(view.objects[1].type, "link");
  EXPECT_EQ(view.objects[1].start, 0u);
  EXPECT_EQ(view.objects[1].end, view.objects[0].end);
  EXPECT_EQ(view.objects[1].extra.integer(extra_key::source_start), 0);
}

TEST(ReaderDocument, EmphasisObjectsOnlyWithFormatting) {
  // Emphasis is found in the reader text. The bold wording ends at its first ")", giving "a (b",
  // and the literal "italic(y)" inside the code block also yields an italic object.
  const char* source = "**a (b) c** and ```x``` \n```\nitalic(y)\n```";
  const auto with = mdparser(U(source)).reader_document();
  std::vector<std::string> got;
  for (const auto& o : with.second.objects)
    if (o.type == "bold" || o.type == "italic") got.push_back(o.type + ":" + S(o.text));
  EXPECT_EQ(got, (std::vector<std::string>{"bold:a (b", "italic:y"}));
  const auto without = mdparser(U(source), options(true, false, true)).reader_document();
  for (const auto& o : without.second.objects) EXPECT_NE(o.type, "bold");
  // An italic wording inside a matched bold one gives no object of its own.
  const auto nested = mdparser(U"***x***").reader_document();
  EXPECT_EQ(of_kind(nested.second, "italic").size(), 0u);
}

TEST(ReaderDocument, ReadtextIgnoresHeadingAndListOptions) {
  // readtext always uses the lead-ins, whatever the options; a text of blank lines alone gives "".
  const mdparser p(U"# T\n\n- a\n", options(false, true, false));
  EXPECT_EQ(S(p.readtext()), "Heading level 1: T\nList of 1 items.\n\u2022 a");
  EXPECT_EQ(S(mdparser(U"\n").readtext()), "");
}

TEST(ReaderDocument, ObjectAtMarkdownPos) {
  // Positions here are source offsets. A block's end still belongs to it, so at 15, where the
  // paragraph ends and the heading starts, the paragraph wins; 21 lies past the last block.
  const mdparser p(U"# H\n\npara\nnext\n# H2\n");
  // heading(0,3) blank(4,4) paragraph(5,15) heading(15,19) blank(20,20)
  struct Case {
    std::size_t pos;
    const char* kind;
    std::size_t start;
  };
  const Case cases[] = {{3, "heading", 0}, {4, "blank", 4}, {15, "paragraph", 5},
                        {16, "heading", 15}, {20, "blank", 20}};
  for (const auto& c : cases) {
    const mdobject* o = p.object_at_markdown_pos(c.pos);
    ASSERT_NE(o, nullptr) << c.pos;
    EXPECT_EQ(o->type, c.kind) << c.pos;
    EXPECT_EQ(o->start, c.start) << c.pos;
  }
  EXPECT_EQ(p.object_at_markdown_pos(21), nullptr);
}

TEST(ReaderDocument, ObjectsKeepTheirTextsAfterParserAndReaderTextAreGone) {
  // The reader view outlives both in a tab; its objects share their storage.
  mdview view;
  {
    const mdparser p(U"# T\n\n- [a](x) **b**\n\n|h|i|\n|---|---|\n|1|2|\n");
    // Only the view is copied out; the parser and the reader text die at the closing brace.
    view = p.reader_document().second;
  }
  std::string got;
  for (const auto& o : view.objects) got += o.type + "=" + S(o.text) + ";";
  EXPECT_EQ(got,
            "heading=T;list=Link: a bold(b);list_item=\u2022 Link: a bold(b);link=a bold(b);"
            "bold=b;table=h | i\n1 | 2;table_cell=h;table_cell=i;table_cell=1;table_cell=2;");
}

TEST(ReaderDocument, TakingTheDocumentGivesTheSameAndMovesBlockTextsIntoIt) {
  const std::u32string src =
      U"# T *e*\n\npara [a](x)\nnext\n\n> q\n\n```\ncode\n```\n\n- i\n\n|h|i|\n|---|---|\n|1|2|\n---\n";
  // Run with every option on and every option off, so both renderings are compared.
  for (const auto& o : {options(true, true, true), options(false, false, false)}) {
    const mdparser kept(src, o);
    const auto [want_text, want_view] = kept.reader_document();
    mdparser p(src, o);
    text::shared_text got_text;
    mdview got_view;
    // After taking, p stays usable: its blocks and reader_document are checked below.
    std::tie(got_text, got_view) = p.take_reader_document();
    EXPECT_EQ(got_text, want_text);
    EXPECT_EQ(objects_of(got_view), objects_of(want_view));
    ASSERT_EQ(p.objects.size(), kept.objects.size());
    for (std::size_t k = 0; k < p.objects.size(); ++k) {
      const mdobject& b = p.objects[k];
      EXPECT_EQ(b.text, kept.objects[k].text) << k;
      // Paragraphs, headings, quotes and code now lie in the reader text.
      if (b.type == "paragraph" || b.type == "heading" || b.type == "quote" || b.type == "code") {
        EXPECT_EQ(b.text.shared_storage(), got_text.shared_storage()) << b.type;
      }
    }
    // The parser's blocks keep their texts once the reader document is gone.
    got_view = mdview();
    got_text = {};
    EXPECT_EQ(p.objects[0].text, kept.objects[0].text);
    EXPECT_EQ(p.reader_document().first, want_text);
  }
}

TEST(ReaderDocument, DroppingTheSourceGivesTheSameDocumentAndBlocks) {
  // Links in several blocks, one block with "[" but no link, and a comment.
  const std::u32string src =
      U"# T [h](u)\n\npara [a](x) [b](<y z> \"t\")\n\n[no link\n\n- [i](v)\n- j\n\n|[c](w)|d|\n|---|---|\n"
      U"|1|[e](f(g))|\n\n<!-- [q](r) -->\n> [s](t)\n";
  for (const auto& o : {options(true, true, true), options(false, false, false)}) {
    const mdparser kept(src, o);
    const auto [want_text, want_view] = kept.reader_document();
    mdparser p(src, o);
    // With the source dropped, link targets still match those of the kept parser, while text,
    // parse_text and link lookups on p come back empty.
    const auto [got_text, got_view] = p.take_reader_document(mdparser::source_after::dropped);
    EXPECT_EQ(got_text, want_text);
    EXPECT_EQ(objects_of(got_view), objects_of(want_view));
    std::size_t links = 0;
    for (std::size_t k = 0; k < want_view.objects.size(); ++k) {
      if (want_view.objects[k].type != "link") continue;
      ++links;
      const auto* want = want_view.objects[k].extra.text(extra_key::target);
      const auto* got = got_view.objects[k].extra.text(extra_key::target);
      ASSERT_TRUE(want && got);
      EXPECT_EQ(*got, *want);
    }
    // At least 6 links, so the target comparison above is not vacuous.
    EXPECT_GE(links, 6u);
    EXPECT_TRUE(p.text.empty());
    EXPECT_TRUE(p.parse_text().empty());
    EXPECT_TRUE(p.markdown_links_for_source(p.objects[0]).empty());
    ASSERT_EQ(p.objects.size(), kept.objects.size());
    for (std::size_t k = 0; k < p.objects.size(); ++k) EXPECT_EQ(p.objects[k].text, kept.objects[k].text) << k;
  }
}

TEST(ReaderDocument, ChangingOneObjectsExtraLeavesTheOthersAlone) {
  // Reader objects keep their values in shared buffers; a change copies first.
  auto [text, view] = mdparser(U"|a|b|\n|---|---|\n|1|2|\n").reader_document();
  auto cells = of_kind(view, "table_cell");
  ASSERT_EQ(cells.size(), 4u);
  mdobject changed = *cells[0];
  // Changing the copy's col_index must leave every original cell's shared values as they were.
  changed.extra.set(extra_key::col_index, std::int64_t{7});
  EXPECT_EQ(changed.extra.integer(extra_key::col_index), 7);
  EXPECT_EQ(cells[0]->extra.integer(extra_key::col_index), 0);
  EXPECT_EQ(cells[1]->extra.integer(extra_key::col_index), 1);
  EXPECT_EQ(*cells[1]->extra.kind(extra_key::parent_type), "table");
}

// The "Link:" and emphasis wordings are found by direct scans of the UTF-8
// reader text; they must find exactly what the expressions find, with a word
// boundary beside letters, digits and marks beyond ASCII, and white space that
// runs over lines.
TEST(ReaderDocument, WordingScansFindWhatTheExpressionsFind) {
  // Pieces mix the wordings with near misses, case changes, white space beyond ASCII and letters,
  // digits and marks beyond ASCII, so word boundaries are tested on both sides.
  const std::u32string pieces[] = {
      U"Link:", U"Link: ", U"link:", U"L", U"ink:", U"bold(", U"italic(", U"bold", U"italic",
      U"(", U")", U" ", U"\n", U"\t", U"\u00A0", U"\u2028", U"\u3000", U"x", U"_", U"1",
      U"\u00E9", U"\u0663", U"\u0301", U"\u00B2", U"\u017F", U"-", U"bold(x)", U"italic(y)"};
  const auto& P = detail::pats();
  using spans = std::vector<std::array<std::size_t, 4>>;
  std::mt19937 rng(2424);
  std::size_t links = 0, emphasis = 0;
  for (int round = 0; round < 60000; ++round) {
    std::u32string s;
    for (unsigned k = rng() % 10; k > 0; --k) s += pieces[rng() % std::size(pieces)];
    spans by_scan, by_expr;
    // The scans read UTF-8 and give byte offsets: counted back in code points.
    const std::string bytes = text::to_utf8(s);
    const auto into = [&bytes](spans& out) {
      return [&out, &bytes](const detail::span_match& m) {
        // Decodes the first b bytes and counts the code points.
        const auto points = [&](std::size_t b) { return text::from_utf8(bytes.substr(0, b)).size(); };
        out.push_back({points(m.start), points(m.end), points(m.inner_start), points(m.inner_end)});
      };
    };
    detail::for_each_link_wording(bytes, into(by_scan));
    P.link_wording.for_each(s, [&](const text::match& m) {
      by_expr.push_back({m.start(), m.end(), m.start(1), m.end(1)});
    });
    links += by_expr.size();
    ASSERT_EQ(by_scan, by_expr) << "Link: on \"" << S(s) << "\"";
    by_scan.clear();
    by_expr.clear();
    detail::for_each_emphasis_wording(bytes, into(by_scan));
    // Group 1 is the word and group 2 the inner text, which starts after "bold(" (5) or "italic("
    // (7).
    detail::for_each_from_prefix(s, P.emphasis_prefix, P.emphasis, [&](const text::match& m) {
      EXPECT_EQ(m.start(2) - m.start(), m.str(1) == U"bold" ? 5u : 7u);
      by_expr.push_back({m.start(), m.end(), m.start(2), m.end(2)});
    });
    emphasis += by_expr.size();
    ASSERT_EQ(by_scan, by_expr) << "emphasis on \"" << S(s) << "\"";
  }
  // These floors show the random pieces really produced many matches of both kinds.
  EXPECT_GT(links, 5000u);
  EXPECT_GT(emphasis, 5000u);
}

// The reader text is scanned in UTF-8: its link and emphasis objects are
// still what the expressions find in each paragraph's UTF-32 rendering, with
// characters beyond ASCII and beyond the BMP before, inside and after them.
TEST(ReaderDocument, WordingObjectsAreWhatTheExpressionsFindInEachParagraph) {
  const std::u32string pieces[] = {
      U"Link:", U"Link: ", U"L", U"bold(", U"italic(", U"bold", U"italic", U"(", U")", U" ",
      U"\n", U"\u00A0", U"\u2028", U"\u0085", U"\u3000", U"x", U"1", U"\u00E9", U"\u0663",
      U"\u0301", U"\u00B2", U"\u017F", U"\u65E5", U"\U0001D7D8", U"\U0001F600", U"bold(x)",
      U"italic(\u00FC)"};
  const auto& P = detail::pats();
  std::mt19937 rng(1616);
  std::size_t links = 0, emphasis = 0;
  for (int round = 0; round < 4000; ++round) {
    std::u32string s = U"p ";
    for (unsigned k = 1 + rng() % 12; k > 0; --k) s += pieces[rng() % std::size(pieces)];
    const mdparser parser(s);
    const auto [reader_text, view] = parser.reader_document();
    const std::u32string all = reader_text.str();
    for (const auto& block : view.objects) {
      if (block.type != "paragraph") continue;
      // The paragraph's part of the reader text, in code points.
      const std::u32string_view rendered = std::u32string_view(all).substr(block.start, block.end - block.start);
      std::vector<std::string> expected, found;
      const auto note = [&](std::vector<std::string>& out, std::string_view kind, std::size_t a, std::size_t b,
                            std::u32string_view t) {
        out.push_back(std::string(kind) + "[" + std::to_string(a) + "," + std::to_string(b) + "]=" + S(std::u32string(t)));
      };
      P.link_wording.for_each(rendered, [&](const text::match& m) {
        // A link object's text is the trimmed group 1.
        note(expected, "link", block.start + m.start(), block.start + m.end(),
             text::trim(rendered.substr(m.start(1), m.end(1) - m.start(1))));
      });
      detail::for_each_from_prefix(rendered, P.emphasis_prefix, P.emphasis, [&](const text::match& m) {
        note(expected, m.str(1) == U"bold" ? "bold" : "italic", block.start + m.start(), block.start + m.end(),
             rendered.substr(m.start(2), m.end(2) - m.start(2)));
      });
      // Objects lying within this paragraph's range in the reader text.
      for (const auto& o : view.objects)
        if ((o.type == "link" || o.type == "bold" || o.type == "italic") && o.start >= block.start &&
            o.end <= block.end) {
          note(found, o.type, o.start, o.end, o.text.str());
          (o.type == "link" ? links : emphasis) += 1;
        }
      // Both lists are sorted so that only their contents count, not their order.
      std::sort(expected.begin(), expected.end());
      std::sort(found.begin(), found.end());
      ASSERT_EQ(found, expected) << "on \"" << S(s) << "\"";
    }
  }
  EXPECT_GT(links, 500u);
  EXPECT_GT(emphasis, 500u);
}

TEST(ReaderDocument, ObjectOffsetsCountCodePointsOverLongWideTexts) {
  // Wide characters of every width before and between the wordings, past
  // the counts' sixteen-byte steps and their 255-step sums.
  const std::u32string wide[] = {U"\u00E9", U"\u65E5", U"\U0001F600", U"a"};
  // Lengths on both sides of the scan's sixteen-byte and 255-step edges named above.
  for (const std::size_t n : {0, 1, 2, 3, 5, 7, 8, 15, 16, 17, 31, 33, 64, 1019, 1020, 1021, 1100, 2100, 5000}) {
    std::u32string s;
    // The longest: one wide character, then ASCII only (a start every byte).
    for (std::size_t k = 0; k < n; ++k) s += n == 5000 && k > 0 ? wide[3] : wide[k % 3 == 0 ? 2 : k % std::size(wide)];
    s += U" **x" + std::u32string(n % 7, U'\u00FC') + U"** [y\u00E9](t) ";
    for (std::size_t k = 0; k < n % 13; ++k) s += wide[k % std::size(wide)];
    s += U" _z_ \U0001F600";
    const auto [reader_text, view] = mdparser(s).reader_document();
    const std::u32string all = reader_text.str();
    std::size_t seen = 0;
    for (const auto& o : view.objects) {
      const std::u32string span = all.substr(o.start, o.end - o.start);
      if (o.type == "bold" || o.type == "italic") {
        EXPECT_EQ(S(span), o.type + "(" + S(o.text) + ")") << n;
      } else if (o.type == "link") {
        EXPECT_EQ(S(span), "Link: " + S(o.text)) << n;
        EXPECT_EQ(S(*o.extra.text(extra_key::target)), "t");
      } else {
        continue;
      }
      ++seen;
    }
    // Exactly the bold, the link and the italic: three objects.
    EXPECT_EQ(seen, 3u) << n;
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The policy's callbacks capture nothing, so they record into these globals.
std::size_t fresh_noted = 0;
int freed_noted = 0;

// Taking a long document's reader text hands the blocks' freed texts back as
// it goes, and asks for huge pages on the reader text: through the program's
// policy, which the engine only notifies.
TEST(ReaderDocument, TakingALongDocumentNotesFreshAndFreedMemory) {
  std::u32string source;
  while (source.size() < (std::size_t{5} << 20)) source += U"A paragraph of plain words, long enough.\n\n";
  fresh_noted = 0;
  freed_noted = 0;
  // The first callback keeps the largest size it is given, and the second counts its calls.
  text::install_memory_policy(
      {[](const void*, std::size_t bytes) noexcept { fresh_noted = std::max(fresh_noted, bytes); },
       []() noexcept { ++freed_noted; }});
  mdparser parser(std::move(source), ReaderOptions{});
  const auto [reader, view] = parser.take_reader_document();
  // Reset to an empty policy before the checks, so later tests run without these callbacks.
  text::install_memory_policy({});
  // The reader text's UTF-8 is over 4 << 20 bytes, and the fresh-memory note must cover at least
  // that much.
  EXPECT_GT(reader.utf8().size(), std::size_t{4} << 20);
  EXPECT_GE(fresh_noted, reader.utf8().size());
  EXPECT_GE(freed_noted, 1);
}

}  // namespace
}  // namespace velmora
