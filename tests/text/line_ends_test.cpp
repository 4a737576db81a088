#include <gtest/gtest.h>

#include "support/u.hpp"
#include "text/line_ends.hpp"

namespace velmora::text {
namespace {

using velmora::testing::S;
using velmora::testing::U;

// Every line break stays one break, whatever its form, on UTF-32 text and on
// UTF-8 bytes alike.
TEST(LineEnds, EveryBreakBecomesOneLineFeed) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"no break", "no break"},
      {"a\r\nb\rc\nd", "a\nb\nc\nd"},
      {"\r\r\n", "\n\n"},       // a lone CR, then CR LF: two breaks
      {"\n\r", "\n\n"},         // LF CR is two breaks, not one
      {"\r\n\r\n", "\n\n"},
      {"end\r", "end\n"},       // a CR as the last character
      {"😀\r\n é\r", "😀\n é\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(S(lf_only(U(c.in))), c.out) << c.in;
    EXPECT_EQ(lf_only(std::string_view(c.in)), c.out) << c.in;
  }
  EXPECT_GE(lf_only(U"a\r\nb", 100).capacity(), 102u);
}

// A one-line field's text: each break, whatever its form, is one space.
TEST(LineEnds, OneLineTurnsEachBreakIntoOneSpace) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"no break", "no break"},
      {"x\ny", "x y"},
      {"a\r\nb\rc\nd", "a b c d"},
      {"\r\r\n\n", "   "},
      {"😀\r\n é", "😀  é"},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmora::text
