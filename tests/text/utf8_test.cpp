#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/u.hpp"
#include "text/utf8.hpp"

namespace velmora::text {
namespace {

TEST(Utf8, RoundTripsEveryPlane) {
  const std::string s = "a\xC3\xA9\xE2\x80\xA2\xF0\x9F\x98\x80z";  // a é • 😀 z
  const std::u32string u = from_utf8(s);
  EXPECT_EQ(u, (std::u32string{U'a', 0xE9, 0x2022, 0x1F600, U'z'}));
  EXPECT_EQ(to_utf8(u), s);
}

TEST(Utf8, StrictDecodingRejectsIllFormedInput) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t offset;
  };
  const Case cases[] = {
      {"lone continuation", "ab\x80", 2},
      {"overlong slash", "\xC0\xAF", 0},
      {"overlong three bytes", "x\xE0\x80\xAF", 1},
      {"surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"truncated at end", "ok\xE2\x82", 2},
      {"invalid lead byte", "\xFF", 0},
  };
  for (const auto& c : cases) {
    try {
      from_utf8(c.bytes);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const utf8_error& e) {
      EXPECT_EQ(e.offset(), c.offset) << c.name;
    }
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalBadSubpart) {
  // "\xE2\x82" is one truncated sequence (one U+FFFD); "\xFF" another.
  EXPECT_EQ(from_utf8_lossy("a\xE2\x82z\xFF"), (std::u32string{U'a', 0xFFFD, U'z', 0xFFFD}));
  EXPECT_EQ(from_utf8_lossy("\xED\xA0\x80"), (std::u32string{0xFFFD, 0xFFFD, 0xFFFD}));
}

// utf8_size counts four code units a step with vector compares. Over code
// units of every width and every kind that is no scalar value (surrogates,
// past U+10FFFF, with the top bit set), alone and mixed, from each start
// within a vector and at lengths around its steps, it must agree with a
// count one unit at a time and with what the encoder writes.
TEST(Utf8, SizeAgreesWithTheEncoderForEveryCodeUnit) {
  const char32_t units[] = {0,        0x7F,    0x80,     0x7FF,      0x800,      0xD7FF,
                            0xD800,   0xDBFF,  0xDC00,   0xDFFF,     0xE000,     0xFFFF,
                            0x10000,  0x10FFFF, 0x110000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  constexpr std::size_t kinds = std::size(units);
  const auto one_at_a_time = [](std::u32string_view s) {
    std::size_t n = 0;
    for (const char32_t c : s) n += c < 0x80 ? 1 : c < 0x800 ? 2 : c >= 0x10000 && c <= 0x10FFFF ? 4 : 3;
    return n;
  };
  const auto check = [&](const std::u32string& held, std::size_t start, const char* what) {
    const std::u32string_view s = std::u32string_view(held).substr(start);
    const std::size_t want = one_at_a_time(s);
    ASSERT_EQ(utf8_size(s), want) << what << " start " << start << " length " << s.size();
    ASSERT_EQ(to_utf8(s).size(), want) << what << " start " << start << " length " << s.size();
  };
  for (std::size_t start = 0; start < 4; ++start) {
    for (std::size_t length = 0; length <= 40; ++length) {
      for (std::size_t k = 0; k < kinds; ++k) {
        std::u32string same(start, U'x'), mixed(start, U'x');
        for (std::size_t i = 0; i < length; ++i) {
          same += units[k];
          mixed += units[(i * 7 + k) % kinds];
        }
        check(same, start, "same");
        check(mixed, start, "mixed");
      }
    }
  }
  // Sixteen code units with the top bit set are sixteen U+FFFD.
  EXPECT_EQ(to_utf8(std::u32string(16, 0x80000000)), [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "\xEF\xBF\xBD";
    return s;
  }());
}

TEST(Utf8, InvalidCodeUnitsAreReplacedKeepingOffsets) {
  std::u32string s{U'a', 0xD800, U'b', 0x110000};
  EXPECT_FALSE(is_valid(s));
  EXPECT_EQ(to_utf8(s), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  sanitize(s);
  EXPECT_EQ(s, (std::u32string{U'a', 0xFFFD, U'b', 0xFFFD}));
  EXPECT_TRUE(is_valid(s));
}

}  // namespace
}  // namespace velmora::text

namespace velmora::text {
namespace {

// The encoder takes runs of ASCII sixteen and four at a time: a character of
// every width (and code units that are no scalar value) at every place of a
// text around those lengths must come out as the one-at-a-time decoder reads
// it, at the size utf8_size foretold, and decode back from the program's own
// bytes.
TEST(Utf8, EncodingAtEveryPlaceOfTheWideAndNarrowRuns) {
  const char32_t odd[] = {U'\u00E9', U'\u65E5', U'\U0001F600', 0xD800, 0x110000, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000};
  for (std::size_t length : {1u, 3u, 4u, 5u, 15u, 16u, 17u, 33u, 70u}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const char32_t c : odd) {
        std::u32string s(length, U'a');
        s[at] = c;
        std::u32string want = s;
        for (char32_t& x : want)
          if (!is_scalar(x)) x = 0xFFFD;
        std::u32string cleaned = s;
        sanitize(cleaned);
        ASSERT_EQ(cleaned, want) << length << " " << at;
        const std::string bytes = to_utf8(s);
        ASSERT_EQ(bytes.size(), utf8_size(s)) << length << " " << at;
        ASSERT_EQ(from_utf8(bytes), want) << length << " " << at;
        std::u32string back;
        append_utf32(bytes, back);
        ASSERT_EQ(back, want) << length << " " << at;
      }
    }
  }
}

}  // namespace
}  // namespace velmora::text

namespace velmora::text {
namespace {

// The counter against the decoder, over every slice between two sequence
// starts of a text of every width: the reader counts slices of its text so,
// and a count off by one moves every later offset.
TEST(Utf8, CountsTheCodePointsOfEverySlice) {
  const std::string bytes = "ab\xC3\xA9" "cdefghijklmnop\xE6\x97\xA5\xF0\x9F\x98\x80q\xC2\x85rstuvwxyz0123456789"
                            "\xE2\x80\xA8\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xC3\xA9" "ABCDEFGHIJKLMNOP";
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i <= bytes.size(); ++i)
    if (i == bytes.size() || !is_continuation(bytes[i])) starts.push_back(i);
  for (const std::size_t a : starts)
    for (const std::size_t b : starts) {
      if (b < a) continue;
      const std::string_view slice = std::string_view(bytes).substr(a, b - a);
      ASSERT_EQ(count_code_points(slice), from_utf8(slice).size()) << a << ".." << b;
      ASSERT_EQ(count_code_points(bytes, a, b), from_utf8(slice).size()) << a << ".." << b << " in place";
    }
  // Past the 255 blocks of sixteen bytes that one round of the vector count
  // sums at a time.
  std::string many;
  while (many.size() < 20000) many += bytes;
  EXPECT_EQ(count_code_points(many), from_utf8(many).size());
}

// Long runs of one width, where every byte a lane of the vector count meets
// starts a character: a lane counts at most 255 blocks of sixteen bytes
// before the lanes are summed, and a 256th start would wrap it to 0.
TEST(Utf8, CountsLongRunsWhereEveryLaneMeetsOnlyStarts) {
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t k = 0; k < times; ++k) out += unit;
    return out;
  };
  const struct {
    const char* name;
    std::string text;
    std::size_t code_points;
  } cases[] = {
      {"255 blocks of ASCII", std::string(255 * 16, 'a'), 255 * 16},
      {"4,096 bytes of ASCII", std::string(4096, 'a'), 4096},
      {"4,096 bytes of ASCII and a few", std::string(4096 + 7, 'a'), 4096 + 7},
      {"several rounds of ASCII", std::string(3 * 4096 + 9, 'a'), 3 * 4096 + 9},
      {"2,048 two-byte characters", repeat("\xC3\xA9", 2048), 2048},
      {"ASCII after one emoji", "\xF0\x9F\x98\x80" + std::string(4096, 'a'), 1 + 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_code_points(c.text), c.code_points);
    EXPECT_EQ(from_utf8(c.text).size(), c.code_points);
    // The same run counted in place, inside a longer text.
    const std::string around = "\xC3\xA9" + c.text + "z";
    EXPECT_EQ(count_code_points(around, 2, 2 + c.text.size()), c.code_points);
  }
}

// The strict decoder works through a buffer of a few thousand characters:
// a sequence split by the buffer's end, a long text of runs of every width,
// and an error far into the text (its offset in bytes of the whole text).
TEST(Utf8, DecodingALongTextAcrossTheDecodersBuffer) {
  std::string bytes;
  for (int k = 0; bytes.size() < 20000; ++k) {
    bytes.append(static_cast<std::size_t>(k % 37), 'x');
    bytes += k % 3 == 0 ? "\xC3\xA9" : k % 3 == 1 ? "\xE6\x97\xA5" : "\xF0\x9F\x98\x80";
  }
  for (std::size_t pad = 4090; pad < 4100; ++pad) {
    const std::string s = std::string(pad, 'a') + bytes;
    ASSERT_EQ(from_utf8(s), from_utf8_lossy(s)) << pad;
  }
  std::string bad = bytes;
  bad[15001] = '\xFF';
  const std::size_t first_bad = from_utf8_lossy(bad).find(0xFFFD);
  ASSERT_NE(first_bad, std::u32string::npos);
  try {
    from_utf8(bad);
    ADD_FAILURE() << "accepted";
  } catch (const utf8_error& e) {
    EXPECT_EQ(to_utf8(from_utf8_lossy(bad).substr(0, first_bad)).size(), e.offset());
  }
}

}  // namespace
}  // namespace velmora::text
