/*
 * Checks the parser's inline cleanup and the low-level scans behind it. A helper builds a parser
 * with formatting shown or hidden and returns the cleaned text as a narrow string, so each table
 * row states both outputs. Two randomized tests then check that the direct tag scans and the wide
 * character searches agree, match for match, with the expression walk and the standard string
 * searches. Fixed seeds make any failure repeat on every run.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::S;
using testing::U;

// Each call builds a fresh parser with an empty first argument and only the show_formatting option
// set; only clean_inline's result is read.
std::string clean(const char* text, bool formatting) {
  ReaderOptions o;
  o.show_formatting = formatting;
  return S(mdparser(U"", o).clean_inline(U(text)));
}

TEST(InlineCleanup, WithAndWithoutFormatting) {
  // Each row holds the input, the expected text with formatting shown, and the expected text
  // without it.
  struct Case {
    const char* input;
    const char* with;
    const char* without;
  };
  const Case cases[] = {
      {"**a** _b_ <em>c</em>", "bold(a) italic(b) italic(c)", "a b c"},
      {"x<sup>2</sup>", "x superscript(2)", "x superscript(2)"},
      {"![](pic.png)", "Image:", "Image:"},
      {"[docs](page(1).md)", "Link: docs", "Link: docs"},
      {"[docs][1]", "Link: docs", "Link: docs"},
      {"[docs]", "[docs]", "[docs]"},
      {"[docs][]", "[docs][]", "[docs][]"},
      {"[a]()", "Link: a", "Link: a"},
      {"[t](u \"title\")", "Link: t", "Link: t"},
      {"![alt][ref] and ![x](y)", "Image: alt and Image: x", "Image: alt and Image: x"},
      {"[![logo](a.png)](b)", "Link: Image: logo", "Link: Image: logo"},
      {"[a!](x)[b][c]", "Link: aImage: b", "Link: aImage: b"},
      // Tags unwrapped without a word may bring together what a link needs.
      {"[a]<b>(u)</b>", "[a]bold((u))", "Link: a"},
      {"[a]<b>[r]</b>", "[a]bold([r])", "Link: a"},
      {"!<b>[a](u)</b>", "!bold(Link: a)", "Image: a"},
      {"x [a]<em>(u)</em> ![b]<i>[c]</i>", "x [a]italic((u)) ![b]italic([c])", "x Link: a Image: b"},
      // ... or an opening tag.
      {"<<b>i</b>>a<c</i>", "a", "a<c"},
      {"a<ſup>2</ſup> <STRONG>x</STRONG> <Em>y</eM> <I>z</I>", "a superscript(2) bold(x) italic(y) italic(z)",
       "a superscript(2) x y z"},
      {"snake_case_name", "snakeitalic(case)name", "snakecasename"},
      {"<B>x</B>", "bold(x)", "x"},
      {"<b class=x>y</b>", "bold(y)", "y"},
      {"<i>x</em>", "italic(x)", "x"},
      {"<br> <body>x</body> <img src=a>", "x", "x"},
      {"***x***", "bold(italic(x))", "x"},
      {"__init__", "bold(init)", "init"},
      {"<b>a <b>b</b> c</b>", "bold(a b) c", "a b c"},
      {"H<sub>2</sub>O", "H2O", "H2O"},
      {"~~strike~~", "~~strike~~", "~~strike~~"},
      {"2 * 3 * 4", "2 italic( 3 ) 4", "2  3  4"},
      {"`**x**`", "bold(x)", "x"},
      {"see <http://example.com> now", "see  now", "see  now"},
      {"a < b and c > d", "a  d", "a  d"},
      {"<br>", "", ""},
      {"<http://x.y>", "", ""},
      {"a <> b", "a <> b", "a <> b"},
      {"\\*not escaped\\*", "\\italic(not escaped\\)", "\\not escaped\\"},
      {"  plain  text  ", "plain  text", "plain  text"},
      // Marks found past the first sixteen characters, beside characters
      // beyond ASCII (U+012A's low byte is that of "*").
      {"\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A*x*",
       "\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012Aitalic(x)",
       "\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012A\u012Ax"},
      {"abcdefghijklmnopqrstuvwxyz0123456789 `c` <b>\U0001F600</b>", "abcdefghijklmnopqrstuvwxyz0123456789 c bold(\U0001F600)",
       "abcdefghijklmnopqrstuvwxyz0123456789 c \U0001F600"},
  };
  for (const auto& c : cases) {
    // The input is streamed into the failure message so a failing row can be found in the table.
    EXPECT_EQ(clean(c.input, true), c.with) << c.input;
    EXPECT_EQ(clean(c.input, false), c.without) << c.input;
  }
}

// Tag emphasis may cross a newline, while ** does not, as the first two checks show.
TEST(InlineCleanup, TagContentMaySpanLines) {
  EXPECT_EQ(clean("<b>a\nb</b>", true), "bold(a\nb)");
  EXPECT_EQ(clean("**a\nb**", true), "**a\nb**");
  // An opening left unclosed on its line does not stop a later line's emphasis.
  EXPECT_EQ(clean("*a\n*c*", true), "*a\nitalic(c)");
  // The unclosed __ on the first line is left as text, and the second line's bold and italic still
  // resolve.
  EXPECT_EQ(clean("__a\n__b__ _c_", true), "__a\nbold(b) italic(c)");
}

// The tag steps are direct scans; they must find exactly what the walk over
// the expressions finds, with letters beyond ASCII at every edge: the long s
// is an "s" caselessly, and a letter or digit beyond ASCII after the name is
// no word boundary.
TEST(InlineCleanup, TagScansFindWhatTheExpressionsFind) {
  // Random joins of these pieces put tag brackets, names in mixed case, letters that fold
  // awkwardly, and word characters beyond ASCII right against tag edges.
  const std::u32string pieces[] = {
      U"<", U">", U"</", U"sup", U"SUP", U"sUp", U"\u017Fup", U"b", U"B", U"strong", U"STRONG",
      U"\u017Ftrong", U"em", U"EM", U"i", U"I", U"\u0130", U"\u0131", U"\u212A", U" ", U"\n", U"x",
      U"_", U"1", U"\u00E9", U"\u0663", U"\u0301", U"\u00B2", U"-", U"<b>", U"</b>", U"<B >",
      U"<sup>", U"</SUP>", U"<em>", U"</i>", U"<strong>", U"</strong>"};
  const auto& P = detail::pats();
  // Each step pairs a tag kind with its prefix expression and full expression, which
  // for_each_from_prefix uses as the reference.
  const std::pair<detail::tag_pair, std::array<const text::regex*, 2>> steps[] = {
      {detail::tag_pair::sup, {&P.sup_prefix, &P.sup}},
      {detail::tag_pair::bold, {&P.html_bold_prefix, &P.html_bold}},
      {detail::tag_pair::italic, {&P.html_italic_prefix, &P.html_italic}}};
  using spans = std::vector<std::array<std::size_t, 4>>;
  // A fixed seed gives the same 60000 strings per step on every run.
  std::mt19937 rng(4242);
  for (const auto& [which, expr] : steps) {
    std::size_t total = 0;
    for (int round = 0; round < 60000; ++round) {
      std::u32string s;
      // k can be zero, so the empty string is among the inputs.
      for (unsigned k = rng() % 20; k > 0; --k) s += pieces[rng() % std::size(pieces)];
      spans by_scan, by_expr;
      detail::for_each_tag_pair(s, which, [&](const detail::span_match& m) {
        by_scan.push_back({m.start, m.end, m.inner_start, m.inner_end});
      });
      detail::for_each_from_prefix(s, *expr[0], *expr[1], [&](const text::match& m) {
        // Group 1 is the inner span. Both sides are compared as lists of four offsets, so count,
        // order and every offset must match.
        by_expr.push_back({m.start(), m.end(), m.start(1), m.end(1)});
      });
      // Only reference matches are counted, for the check after the loop.
      total += by_expr.size();
      ASSERT_EQ(by_scan, by_expr) << "step " << static_cast<int>(which) << " on \"" << S(s) << "\"";
    }
    // If the random strings seldom formed a tag, agreement would prove little; this check fails in
    // that case.
    EXPECT_GT(total, 1500u) << "step " << static_cast<int>(which);
  }
}

// The searches that read many characters at once agree with the standard
// ones at every length and offset, whatever the characters' high bits hold.
TEST(InlineCleanup, WideSearchesAgreeWithTheStandardOnes) {
  // Besides ASCII, the alphabet holds values that share low bits with characters in the set and
  // values with the high bits set, so packed comparisons must not mistake one for another.
  const char32_t alphabet[] = {U'a', U'<', U'-', U'!', U'\n', 0x12A, 0x3C3C, 0x1F600, 0x8000003C, 0xFFFFFFFF};
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    std::u32string s(rng() % 300, U'a');
    for (auto& c : s) c = alphabet[rng() % std::size(alphabet)];
    // from runs up to size + 1, so starts at the end and one past it are both tested.
    const std::size_t from = rng() % (s.size() + 2);
    const char32_t a = alphabet[rng() % std::size(alphabet)], b = alphabet[rng() % std::size(alphabet)];
    const std::u32string_view v = s;
    ASSERT_EQ(detail::find_char(v, a, from), v.find(a, from)) << round;
    const char32_t pair[] = {a, b};
    // find_either must match find_first_of over the two characters, including when a equals b.
    ASSERT_EQ(detail::find_either(v, a, b, from), v.find_first_of(std::u32string_view(pair, 2), from)) << round;
    const std::u32string needle = {a, b, U'-'};
    // For a start past the end the expected result is npos; otherwise it is the standard find of
    // the three-character needle.
    ASSERT_EQ(detail::find_text(v, needle, from), from > v.size() ? v.npos : v.find(needle, from)) << round;
  }
}

}  // namespace
}  // namespace velmora
