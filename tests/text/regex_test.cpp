#include <gtest/gtest.h>

#include "support/u.hpp"
#include "text/regex.hpp"

namespace velmora::text {
namespace {

using velmora::testing::S;
using velmora::testing::U;

TEST(Regex, MatchAtIsAnchoredAndSearchIsNot) {
  const regex r("b+");
  match m;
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
  EXPECT_FALSE(regex("\\bx").search(U("\u00e9x")));
  EXPECT_TRUE(regex("<sup>", regex::caseless).search(U"<SUP>"));
  EXPECT_FALSE(regex("a.b").search(U"a\nb"));
  EXPECT_TRUE(regex("a.b", regex::dotall).search(U"a\nb"));
  // Outside the Basic Multilingual Plane one character is one position.
  match m;
  ASSERT_TRUE(regex("x").search(U("\U0001F600x"), 0, &m));
  EXPECT_EQ(m.start(), 1u);
}

TEST(Regex, ReplaceWithTemplateAndAbsentGroups) {
  const regex r("(a)|(b)");
  EXPECT_EQ(S(r.replace(U"abc", U"[\\1\\2]")), "[a][b]c");
  EXPECT_EQ(S(regex("z").replace(U"abc", U"y")), "abc");
}

TEST(Regex, BadPatternIsAnError) {
  EXPECT_THROW(regex("(unclosed"), regex_error);
  EXPECT_THROW(regex("[^\\S]"), regex_error);
  EXPECT_THROW(regex("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)"), regex_error);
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
  EXPECT_NO_THROW(regex("^(\\((?:[^()]|(?1))*\\))").match_at(nested));
}

}  // namespace
}  // namespace velmora::text
