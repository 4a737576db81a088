// Statistics counts and the report text.
#include "app/statistics.hpp"

#include <gtest/gtest.h>

#include "text/utf8.hpp"

namespace velmora {
namespace {

// Each row gives the text, then the words, characters, characters without spaces and lines
// expected. In U"\n", the newline counts as a character and a space and makes two lines, while
// empty text has none. In "well-known don’t rock'n'roll", hyphens and apostrophes inside a word
// keep it whole: 3 words, 28 characters, 26 without the two spaces.
TEST(statistics, counts_words_characters_and_lines) {
  struct row {
    std::u32string text;
    std::size_t words, chars, no_spaces, lines;
  } rows[] = {
      {U"", 0, 0, 0, 0},
      {U"\n", 0, 1, 0, 2},
      {U"well-known don’t rock'n'roll", 3, 28, 26, 1},
      {U"-lead trail- 'quoted' ab--cd -- '", 4, 33, 28, 1},
      {U"42 foo_bar\n# Title\n* item\n> quote", 5, 33, 26, 4},
      {U"[link](https://example.com/a.md)", 6, 32, 32, 1},
      {U"日本語 😀 x", 2, 7, 5, 1},
      {U"a\u00A0b\u2028c\td\u200Be", 5, 9, 6, 1},  // U+200B is neither space nor word
  };
  for (const auto& r : rows) {
    const auto s = count_statistics(r.text);
    // The row's text, as UTF-8, names which row failed.
    EXPECT_EQ(s.words, r.words) << text::to_utf8(r.text);
    EXPECT_EQ(s.characters, r.chars) << text::to_utf8(r.text);
    EXPECT_EQ(s.characters_no_spaces, r.no_spaces) << text::to_utf8(r.text);
    EXPECT_EQ(s.lines, r.lines) << text::to_utf8(r.text);
  }
}

TEST(statistics, report_text) {
  // The fields go in the order words, characters, characters without spaces and lines, one per
  // line, with no newline after the last.
  EXPECT_EQ(statistics_report({3, 20, 17, 2}),
            U"Word count: 3\nCharacter count including spaces: 20\n"
            U"Character count excluding spaces: 17\nLine count: 2");
}

}  // namespace
}  // namespace velmora
