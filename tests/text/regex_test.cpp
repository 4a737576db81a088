/*
 * Checks the regex wrapper over UTF-32 subjects: anchored match_at against unanchored search,
 * Unicode-aware classes and flags, replacement templates, rejection of bad patterns, agreement
 * with PCRE2 run natively, and very long subjects. Offsets in a match count char32_t positions,
 * and end is one past the last matched character.
 */
#include <gtest/gtest.h>

#include "support/regex_oracle.hpp"
#include "support/u.hpp"
#include "text/regex.hpp"

namespace velmora::text {
namespace {

using velmora::testing::S;
using velmora::testing::U;

TEST(Regex, MatchAtIsAnchoredAndSearchIsNot) {
  const regex r("b+");
  match m;
  // At position 0 the anchor meets 'a', so this fails; from position 1 "bb" matches, giving start
  // 1 and end 3.
  EXPECT_FALSE(r.match_at(U"abb"));
  ASSERT_TRUE(r.match_at(U"abb", 1, &m));
  EXPECT_EQ(m.start(), 1u);
  EXPECT_EQ(m.end(), 3u);
  ASSERT_TRUE(r.search(U"aabb", 0, &m));
  EXPECT_EQ(S(m.str()), "bb");
}

TEST(Regex, UnicodeDigitsWordBoundariesAndCaseless) {
  EXPECT_TRUE(regex("^\\d+$").match_at(U("\u0663\u0664")));  // Arabic-Indic digits
  EXPECT_TRUE(regex("\\bx\\b").search(U("\u00e9 x \u00e9")));
  // The é counts as a word character, so there is no boundary between it and x.
  EXPECT_FALSE(regex("\\bx").search(U("\u00e9x")));
  EXPECT_TRUE(regex("<sup>", regex::caseless).search(U"<SUP>"));
  EXPECT_FALSE(regex("a.b").search(U"a\nb"));
  EXPECT_TRUE(regex("a.b", regex::dotall).search(U"a\nb"));
  // Outside the Basic Multilingual Plane one character is one position.
  match m;
  // The emoji is a single char32_t, so x lands at position 1.
  ASSERT_TRUE(regex("x").search(U("\U0001F600x"), 0, &m));
  EXPECT_EQ(m.start(), 1u);
}

TEST(Regex, ReplaceWithTemplateAndAbsentGroups) {
  const regex r("(a)|(b)");
  // Only one alternative takes part in each match, and the absent group expands to nothing: "a"
  // gives "[a]", "b" gives "[b]", and "c" is copied through unchanged.
  EXPECT_EQ(S(r.replace(U"abc", U"[\\1\\2]")), "[a][b]c");
  EXPECT_EQ(S(regex("z").replace(U"abc", U"y")), "abc");
}

TEST(Regex, BadPatternIsAnError) {
  EXPECT_THROW(regex("(unclosed"), regex_error);
  EXPECT_THROW(regex("a\xff"), regex_error);          // not UTF-8
  EXPECT_THROW(regex("[\xc3\xa9\x80]"), regex_error);  // a stray continuation byte
  EXPECT_THROW(regex("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)"), regex_error);
}

TEST(Regex, WhiteSpaceRewritingKeepsWhatPcre2ReadsInThePattern) {
  // Each pattern compiles, or fails, and matches as PCRE2 itself has it,
  // \s and \S aside.
  const char* patterns[] = {
      "[^\\c\\s^\\s]", "\\c\\s+", "[\\s-a]", "[a\\s-z]", "[a-\\s]", "[%-\\s]",
      "[\\s-\\x{4000}]", "[\\S-a]", "[\\s-]", "[-\\s]", "[a-z-\\s]+", "[a\\S]+",
      "[^a\\S]+", "[^\\S]", "[\\S\\s]+", "\\S+\\s", "\\Q\\s\\E", "[\\Q]\\E\\s]+",
      "[\\Q\\E]\\s]+", "[\\E]\\s]+", "(?#[)\\s", "(?#\\s)a", "[[:alpha:]\\s]+",
      "[[:^alpha:]\\S]+", "[[:a\\]\\s:]]", "(?x) a # [ \\s\n \\s", "(?x)[#]\\s",
      "(?x: a # [\n ) \\s", "(?x)(?-x)a#[\\s]", "(?^x)a#[\n\\s", "(?C'[)'\\s)", "(?C{]})\\s",
      "\\\\s", "[\\]\\s]+", "(?<=\\s)b", "\\s{2}", "[]\\s]+", "[^]\\s]+", "(a)(?1)\\s",
  };
  std::vector<std::u32string> subjects;
  for (const char* s : {"a b", " ", "a\tb  c", "-", "s", "S", "^", "ab", "\\s", "[]", "]", "#",
                        "\u00e9\u00a0x", "\u3000", "a\n b", "x  y"})
    subjects.push_back(U(s));
  // The test passes only when differs_from_native returns an empty string; the pattern is streamed
  // out to name any failing case.
  for (const char* pattern : patterns)
    EXPECT_EQ(testing::differs_from_native(pattern, regex::none, subjects), "") << pattern;
  EXPECT_EQ(testing::differs_from_native("[\\s-a]", regex::caseless, subjects), "");
}

TEST(Regex, LongSubjectsNeverHitALimit) {
  // A lazy run over a long subject and a backtracking-heavy pattern both
  // finish with an answer instead of an error.
  std::u32string big(2'000'000, U'a');
  big += U"b";
  match m;
  ASSERT_TRUE(regex("a(.*?)b").search(big, 0, &m));
  EXPECT_EQ(m.end(), big.size());
  std::u32string nested(200'000, U'(');
  // The two hundred thousand open parentheses never close, so only the absence of a throw is
  // checked, not the result.
  EXPECT_NO_THROW(regex("^(\\((?:[^()]|(?1))*\\))").match_at(nested));
}

}  // namespace
}  // namespace velmora::text
