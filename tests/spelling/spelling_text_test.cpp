// The spell-checkable text and its words.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "spelling/spelling_text.hpp"
#include "support/u.hpp"
#include "text/regex.hpp"

namespace velmora::spelling {
namespace {

using testing::S;
using testing::U;

// The steps written as the regular expressions they stand for, run by PCRE2
// over short texts: what the linear scans must equal.
std::u32string reference_strip(std::u32string_view source) {
  std::u32string s(source);
  auto keep_lines = [](const text::match& m, std::u32string& out) {
    for (char32_t c : m.str()) out += c == U'\n' ? U'\n' : U' ';
  };
  // "[\s\S]" is written "." with dot-matches-all, which the wrapper takes.
  for (const char* p : {"```.*?```", "~~~.*?~~~", "`[^`\\n]*`", "<!-- .*? -->", "<!--.*?-->", "https?://[^\\s)]+",
                        "mailto:[^\\s)]+"})
    s = text::regex(p, text::regex::caseless | text::regex::dotall).replace(s, keep_lines);
  s = text::regex("(?<!!)\\[([^\\]]+)\\]\\(((?:[^()]+|\\([^)]*\\))*)\\)")
          .replace(s, [](const text::match& m, std::u32string& out) {
            out += U' ';
            out += m.str(1);
            out.append(m.end() - m.start() - 1 - m.str(1).size(), U' ');
          });
  s = text::regex("!\\[([^\\]]*)\\]\\(((?:[^()]+|\\([^)]*\\))*)\\)")
          .replace(s, [](const text::match& m, std::u32string& out) {
            out += U"  ";
            out += m.str(1);
            out.append(m.end() - m.start() - 2 - m.str(1).size(), U' ');
          });
  s = text::regex("<[^>]+>").replace(s, [](const text::match& m, std::u32string& out) {
    out.append(m.end() - m.start(), U' ');
  });
  return text::regex("[#>*_~|]").replace(s, U" ");
}

TEST(SpellingText, BlanksEverythingButProseAtTheSameOffsets) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"# Title\n\nSome *bold* and _it_ text", "  Title\n\nSome  bold  and  it  text"},
      {"a ```x\ny``` b", "a     \n     b"},
      {"a ~~~x~~~ b `c d` e ``", "a         b       e   "},
      // An unclosed fence: its first two backticks are inline code.
      {"```never closed\nwords `here` too", "  `never closed\nwords        too"},
      {"x <!-- c --> y <!--d--> z", "x            y          z"},
      {"see HTTPS://Ex.com/a(b) and MAILTO:me@x.org.", "see                   ) and                 "},
      {"a [Labl](http://x.org/y \"t\") b", "a  Labl                      b"},
      {"a [two\nlines](x) ![Alt](i.png) ![](e.png)", "a  two\nlines       Alt                   "},
      {"a ![x] [y] (z)", "a ![x] [y] (z)"},
      {"a < b\nand c > d", "a             d"},
      {"a <> b | c ~ d", "a <  b   c   d"},
      {"[link [inner](t)]", " link [inner    ]"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(S(strip_markdown_for_spelling(U(in))), want) << in;
    EXPECT_EQ(strip_markdown_for_spelling(U(in)), reference_strip(U(in))) << in;
  }
}

TEST(SpellingText, MatchesThePatternsOnRandomMarkup) {
  std::mt19937 rng(11);
  const std::u32string alphabet = U"ab \n[]()!`~<>-_*#|:/htpsmailo'é";
  for (int n = 0; n < 20000; ++n) {
    std::u32string s(rng() % 40, U' ');
    for (char32_t& c : s) c = alphabet[rng() % alphabet.size()];
    const std::u32string got = strip_markdown_for_spelling(s);
    ASSERT_EQ(got.size(), s.size());
    ASSERT_EQ(got, reference_strip(s)) << S(s);
  }
}

TEST(SpellingText, UnclosedLinksAndManyOpeningsStayLinear) {
  // Would take far longer than the test's time if matching were exponential
  // or quadratic in the length (these run in milliseconds).
  std::u32string tail(200000, U'a');
  for (const std::u32string& s :
       {U"[x](" + tail, U"![x](" + tail, std::u32string(200000, U'['), std::u32string(100000, U'<') + U"x",
        std::u32string(100000, U'`') + U"\n", U"<!--" + tail, U"```" + tail}) {
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(strip_markdown_for_spelling(s).size(), s.size());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  }
  EXPECT_EQ(strip_markdown_for_spelling(U"[x](" + tail).substr(0, 4), U"[x](");
}

TEST(SpellingText, WordsWithTheirOffsets) {
  const std::u32string s = U"Ça va, don't well-known rock’n’roll x-' 42 étéß";
  const auto words = spelling_words(s);
  std::vector<std::u32string> got;
  for (const auto& w : words) {
    EXPECT_EQ(s.substr(w.start, w.end - w.start), w.word);
    got.push_back(w.word);
  }
  EXPECT_EQ(got, (std::vector<std::u32string>{U"Ça", U"va", U"don't", U"well-known", U"rock’n’roll", U"x-'",
                                              U"étéß"}));
  // A link's label is found one character after its "[".
  const auto linked = spelling_words(strip_markdown_for_spelling(U"see [wrld](http://x)"));
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[1], (occurrence{U"wrld", 5, 9}));
}

TEST(SpellingText, DistinctWordsAndMisspeltOccurrences) {
  const auto occ = spelling_words(U"Wrld wrld wrld fine wrld Wrld");
  EXPECT_EQ(distinct_words(occ), (std::vector<std::u32string>{U"Wrld", U"wrld", U"fine"}));
  // Lines with blanks around them match no word.
  const auto wrong = misspelt_occurrences(occ, {U"wrld", U" Wrld"});
  ASSERT_EQ(wrong.size(), 3u);
  EXPECT_EQ(wrong[0], (occurrence{U"wrld", 5, 9}));
  EXPECT_EQ(wrong[2], (occurrence{U"wrld", 20, 24}));
}

// Replace all changes the word where the check offered it, in the prose, and
// nowhere the check passes over.
TEST(SpellingText, ReplaceOfferedLeavesCodeAddressesAndTagsAlone) {
  struct row {
    std::u32string text, want;
    std::size_t count;
  };
  const row cases[] = {
      {U"[teh link](https://teh.example/teh)", U"[the link](https://teh.example/teh)", 1},
      {U"`teh code` and teh", U"`teh code` and the", 1},
      {U"```\nteh\n```\nteh", U"```\nteh\n```\nthe", 1},
      {U"<span title=\"teh\">teh</span> <!-- teh -->", U"<span title=\"teh\">the</span> <!-- teh -->", 1},
      {U"see https://teh.example/teh or ![teh](teh.png)", U"see https://teh.example/teh or ![the](teh.png)", 1},
      // Only the word itself: not within longer words, nor with other capitals.
      {U"tehx teh-teh teh's Teh _teh_ teh", U"tehx teh-teh teh's Teh _the_ the", 2},
      {U"no such word", U"no such word", 0},
  };
  for (const auto& c : cases) {
    const auto offered = misspelt_occurrences(spelling_words(strip_markdown_for_spelling(c.text)), {U"teh"});
    const auto got = replace_offered(c.text, offered, U"teh", U"the");
    EXPECT_EQ(got.text, c.want) << S(c.text);
    EXPECT_EQ(got.count, c.count) << S(c.text);
  }
  // An offer whose word is no longer there, as it was, is passed over.
  const auto stale = replace_offered(U"tehx teh", {{U"teh", 0, 3}}, U"teh", U"the");
  EXPECT_EQ(stale.text, U"tehx teh");
  EXPECT_EQ(stale.count, 0u);
}

}  // namespace
}  // namespace velmora::spelling
