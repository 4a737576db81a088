/*
 * Checks the link scanner against the regular expressions it must agree with, for every link form.
 * by_scanner and by_regex flatten each match into six offsets: the whole span, the label and the
 * destination. That lets the two results compare as plain vectors. The random tests draw strings
 * from seeded generators, so every run is identical and a failure names its input. The last test
 * feeds long runs that would make a backtracking engine rescan, and it requires that no form finds
 * anything in them.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/link_scan.hpp"
#include "support/link_patterns.hpp"
#include "support/u.hpp"
#include "text/regex.hpp"

namespace velmora::detail {
namespace {

using testing::U;

using testing::link_pattern;

using spans = std::vector<std::array<std::size_t, 6>>;

// Records each scanner match as {start, end, label start, label end, destination start,
// destination end}, in the order the callback reports them.
spans by_scanner(std::u32string_view s, link_form f) {
  spans out;
  scan_links(s, f, [&](const link_match& m) {
    out.push_back({m.start, m.end, m.label_start, m.label_end, m.dest_start, m.dest_end});
  });
  return out;
}

// Gives the same six offsets from the expression. Group 1 is read as the label and group 2 as the
// destination, so link_pattern must number its groups that way for the comparison to hold.
spans by_regex(std::u32string_view s, const text::regex& r) {
  spans out;
  r.for_each(s, [&](const text::match& m) {
    out.push_back({m.start(), m.end(), m.start(1), m.end(1), m.start(2), m.end(2)});
  });
  return out;
}

TEST(LinkScan, FindsWhatThePatternsFindOnRandomText) {
  // Pieces rather than single characters, so that whole links are common.
  const std::u32string pieces[] = {U"[", U"]", U"(", U")", U"!", U"a", U" ", U"\n",
                                   U"](", U"][", U"![", U"[a]", U"(b)", U"[a](b)"};
  // The seed is fixed, so a failing string is the same on every run and is printed by the
  // assertion below.
  std::mt19937 rng(12345);
  for (const auto f : testing::ALL_LINK_FORMS) {
    const text::regex r(link_pattern(f));
    std::size_t total = 0;
    for (int round = 0; round < 20000; ++round) {
      std::u32string s;
      // rng() % 14 gives between 0 and 13 pieces, so the empty string is tried too; pieces[rng() %
      // 14] can pick any of the fourteen pieces.
      for (unsigned k = rng() % 14; k > 0; --k) s += pieces[rng() % 14];
      total += by_regex(s, r).size();
      // ASSERT stops the test at the first string that differs, so the output names one input
      // instead of thousands.
      ASSERT_EQ(by_scanner(s, f), by_regex(s, r))
          << "form " << static_cast<int>(f) << " on \"" << testing::S(s) << "\"";
    }
    // The alphabet is chosen so that every form matches often.
    EXPECT_GT(total, 500u) << "form " << static_cast<int>(f);
  }
}

TEST(LinkScan, FindsWhatThePatternsFindInTextsOfManyParentheses) {
  // Long enough that a destination's parentheses outgrow the few the
  // scanner keeps without the heap, and their count crosses that edge.
  const std::u32string pieces[] = {U"(", U")", U"[a](", U"(b)", U"x", U"]("};
  std::mt19937 rng(4242);
  // Only the forms with a parenthesised destination. Each string opens with its form's lead-in
  // ("![" for images) so a link can start at offset 0.
  for (const auto f : {link_form::image_inline, link_form::link_inline, link_form::link_target}) {
    const text::regex r(link_pattern(f));
    for (int round = 0; round < 3000; ++round) {
      std::u32string s = f == link_form::image_inline ? U"![" : U"[";
      // Adds 20 to 79 pieces, enough for "(" runs to nest deeply inside a destination.
      for (unsigned k = 20 + rng() % 60; k > 0; --k) s += pieces[rng() % 6];
      ASSERT_EQ(by_scanner(s, f), by_regex(s, r))
          << "form " << static_cast<int>(f) << " on \"" << testing::S(s) << "\"";
    }
  }
}

TEST(LinkScan, PossessiveDestinationMatchesWhatTheBacktrackingOneMatches) {
  // A backtracking spelling of the link_target pattern. The lookbehind rejects a "[" right after
  // "!", and the destination allows one level of nested parentheses. Equal results on random input
  // show that the possessive form loses no match that backtracking would find.
  const text::regex backtracking("(?<!!)\\[([^\\]]+)\\]\\(((?:[^()]+|\\([^)]*\\))*)\\)");
  const text::regex possessive(link_pattern(link_form::link_target));
  const std::u32string pieces[] = {U"[a]", U"(", U")", U"!", U"b", U"\n", U"](", U"(c)"};
  std::mt19937 rng(777);
  for (int round = 0; round < 20000; ++round) {
    std::u32string s;
    for (unsigned k = rng() % 12; k > 0; --k) s += pieces[rng() % 8];
    ASSERT_EQ(by_regex(s, backtracking), by_regex(s, possessive)) << testing::S(s);
  }
}

TEST(LinkScan, HostileRunsAreReadOnce) {
  // Each of these would make a backtracking engine rescan from every "[".
  const std::u32string hostile[] = {
      std::u32string(200000, U'['),
      std::u32string(200000, U'[') + U"]",
      [] {
        std::u32string s;
        // Each repetition opens a destination and a nested "(" without closing either; the single
        // ")" appended at the end is the only closer in the whole string.
        for (int i = 0; i < 40000; ++i) s += U"[a](x(y ";
        return s + U")";
      }(),
      // Every "[" shares one "](" with no ")" after it.
      std::u32string(100000, U'[') + U"](" + std::u32string(100000, U'x'),
      [] {
        std::u32string s;
        for (int i = 0; i < 50000; ++i) s += U"![";
        return s + U"](" + std::u32string(100000, U'x');
      }(),
  };
  // Every form, including link_reference, must find nothing in each of these strings; the checks
  // look at results only.
  for (const auto& s : hostile)
    for (const auto f : {link_form::image_inline, link_form::link_inline, link_form::link_target,
                         link_form::link_reference})
      EXPECT_TRUE(by_scanner(s, f).empty());
}

}  // namespace
}  // namespace velmora::detail
