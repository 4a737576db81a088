// The reader's rendering and the one span a new rendering changes.
#include <gtest/gtest.h>

#include <random>

#include "panel/reader_render.hpp"
#include "text/utf8.hpp"

using namespace velmora;
using namespace velmora::panel;

namespace {

// `before` with the change applied, counted in code points as the control counts.
std::u32string applied(std::string_view before, std::string_view after, const utf8_change& c) {
  // Pos and removed count code points in `before`, while byte_pos and byte_inserted index the
  // UTF-8 bytes of `after`, so the rebuilt text matches only when the byte piece starts and ends
  // on character boundaries.
  std::u32string text = text::from_utf8(before);
  return text.replace(c.pos, c.removed, text::from_utf8(after.substr(c.byte_pos, c.byte_inserted)));
}

}  // namespace

// Byte and code point counts part as soon as a multibyte character comes before or inside the
// span: "aéb" to "aèb" removes one code point at 1 but replaces two bytes, since é and è take two
// bytes each.
TEST(ReaderRender, ChangedSpanNeverSplitsACharacter) {
  struct row {
    const char* before;
    const char* after;
    utf8_change want;
  };
  const row rows[] = {
      {"abc", "abXc", {2, 0, 2, 0, 1}},
      {"hello world", "hello", {5, 6, 5, 6, 0}},
      {"", "abc", {0, 0, 0, 0, 3}},
      {"abc", "", {0, 3, 0, 3, 0}},
      // é (C3 A9) and è (C3 A8) share their first byte; so do the emoji.
      {"aéb", "aèb", {1, 1, 1, 2, 2}},
      {"x😀y", "x😃y", {1, 1, 1, 4, 4}},
      // The common end would start inside the new character.
      {"é", "éé", {1, 0, 2, 0, 2}},
      {"ab", "aéb", {1, 0, 1, 0, 2}},
  };
  // Each row is checked twice: the exact fields, and that applying them to `before` rebuilds
  // `after`.
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.before) + " -> " + r.after);
    const auto c = changed_span(r.before, r.after);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, r.want);
    EXPECT_EQ(applied(r.before, r.after, *c), text::from_utf8(r.after));
  }
  // Equal texts give no change at all, not an empty span.
  EXPECT_EQ(changed_span("same é", "same é"), std::nullopt);
}

// The fixed seed keeps runs repeatable; the alphabet mixes one-, two- and four-byte characters and
// a newline.
TEST(ReaderRender, ChangedSpanTurnsAnyTextIntoAnyOther) {
  std::mt19937 rng(16);
  const std::u32string alphabet = U"ab\né😀ü";
  auto random_text = [&] {
    std::u32string s;
    // Lengths run from 0 to 11 code points, so empty texts and equal pairs both come up.
    for (int n = static_cast<int>(rng() % 12); n > 0; --n) s += alphabet[rng() % alphabet.size()];
    return text::to_utf8(s);
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string before = random_text();
    const std::string after = random_text();
    const auto c = changed_span(before, after);
    if (before == after) {
      EXPECT_FALSE(c);
      continue;
    }
    ASSERT_TRUE(c) << before << " -> " << after;
    EXPECT_EQ(applied(before, after, *c), text::from_utf8(after)) << before << " -> " << after;
  }
}

// Render_reader must equal the pieces built by hand: the parser's reader document, and its block
// spans placed in that view.
TEST(ReaderRender, RenderingIsWhatTheParserGives) {
  const std::u32string source = U"# Title\n\nSome **bold** text.\n\n- one\n- two\n";
  // Both settings are tried, so the options are shown to reach the rendering.
  for (const bool headings : {true, false}) {
    ReaderOptions options;
    options.show_headings = headings;
    const reader_rendering r = render_reader(source, options);
    const mdparser parser(source, options);
    const auto [text, view] = parser.reader_document();
    EXPECT_EQ(r.text, text.utf8());
    ASSERT_EQ(r.view.objects.size(), view.objects.size());
    for (std::size_t i = 0; i < view.objects.size(); ++i) {
      EXPECT_EQ(r.view.objects[i].text, view.objects[i].text);
      EXPECT_EQ(r.view.objects[i].start, view.objects[i].start);
    }
    auto blocks = block_spans(parser);
    EXPECT_TRUE(place_in_reader(blocks, view));
    EXPECT_EQ(r.blocks, blocks);
  }
}
