/*
 * Checks that is_space accepts exactly a fixed set of 29 code points, tested over every
 * non-surrogate code point. Below U+3100 it also checks that the regex classes \s and \S, and a
 * bracket class containing \s, agree with that set. It then checks that trim, trim_left,
 * trim_right and split_lines follow the same set.
 */
#include <gtest/gtest.h>

#include <set>

#include "support/u.hpp"
#include "text/regex.hpp"
#include "text/whitespace.hpp"

namespace velmora::text {
namespace {

using velmora::testing::S;
using velmora::testing::U;

const std::set<char32_t> SPACES = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                   0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                   0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(WhiteSpace, IsExactlyTheTwentyNineCodePointsAndTheRegexAgrees) {
  ASSERT_EQ(SPACES.size(), 29u);
  const regex space("^\\s$");
  const regex not_space("^\\S$");
  // A bracket class mixing a literal with \s must match x or any member of the set, and nothing
  // else.
  const regex in_class("^[x\\s]$");
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values, so they are left out of the sweep.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool expected = SPACES.count(c) > 0;
    ASSERT_EQ(is_space(c), expected) << std::hex << static_cast<unsigned>(c);
    // The regex checks stop just past the largest member, 0x3000, keeping them to a smaller range
    // than the full sweep.
    if (c < 0x3100) {
      const std::u32string one(1, c);
      ASSERT_EQ(space.match_at(one), expected) << std::hex << static_cast<unsigned>(c);
      ASSERT_EQ(not_space.match_at(one), !expected) << std::hex << static_cast<unsigned>(c);
      ASSERT_EQ(in_class.match_at(one), expected || c == U'x');
    }
  }
  // U+180E and U+200B are white space to some libraries, not to us.
  EXPECT_FALSE(is_space(0x180E));
  EXPECT_FALSE(is_space(0x200B));
}

TEST(WhiteSpace, TrimRemovesTheSetAtBothEndsOnly) {
  EXPECT_EQ(S(trim(U("\u3000\t a b \u00a0\n"))), "a b");
  // Input made only of set members trims to an empty string.
  EXPECT_EQ(S(trim(U(" \u2028 "))), "");
  // A leading character outside the set blocks trimming, so the string comes back whole.
  EXPECT_EQ(S(trim(U("\u200bx"))), "\u200bx");
  EXPECT_EQ(S(trim_left(U("  x "))), "x ");
  EXPECT_EQ(S(trim_right(U("  x "))), "  x");
}

TEST(LineBreaks, SplitLinesBreaksAtEveryOneCharacterSeparator) {
  // The trailing separator ends line h without adding a ninth, empty part.
  const std::u32string text = U("a\nb\vc\fd\x1c" "e\u0085f\u2028g\u2029h\x1e");
  const auto parts = split_lines(text);
  std::vector<std::string> got;
  for (auto p : parts) got.push_back(S(p));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_TRUE(split_lines(U"").empty());
  // Two adjacent separators leave an empty line between them: a, empty, b.
  EXPECT_EQ(split_lines(U"a\n\nb").size(), 3u);
  // The unit separator is white space but no line break.
  EXPECT_EQ(split_lines(U"a\x1f" U"b").size(), 1u);
}

}  // namespace
}  // namespace velmora::text
