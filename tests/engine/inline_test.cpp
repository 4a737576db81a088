#include <gtest/gtest.h>

#include "engine/mdparser.hpp"
#include "support/u.hpp"

namespace velmora {
namespace {

using testing::S;
using testing::U;

std::string clean(const char* text, bool formatting) {
  ReaderOptions o;
  o.show_formatting = formatting;
  return S(mdparser(U"", o).clean_inline(U(text)));
}

TEST(InlineCleanup, WithAndWithoutFormatting) {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean(c.input, true), c.with) << c.input;
    EXPECT_EQ(clean(c.input, false), c.without) << c.input;
  }
}

TEST(InlineCleanup, TagContentMaySpanLines) {
  EXPECT_EQ(clean("<b>a\nb</b>", true), "bold(a\nb)");
  EXPECT_EQ(clean("**a\nb**", true), "**a\nb**");
  // An opening left unclosed on its line does not stop a later line's emphasis.
  EXPECT_EQ(clean("*a\n*c*", true), "*a\nitalic(c)");
  EXPECT_EQ(clean("__a\n__b__ _c_", true), "__a\nbold(b) italic(c)");
}

}  // namespace
}  // namespace velmora
