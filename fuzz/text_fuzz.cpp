// The text foundation: UTF-8 decoding both ways and counting, the vector
// scan against the plain loop, trimming and line splitting,
// and the regex wrapper against PCRE2 running the pattern as written (the
// wrapper rewrites \s and \S alone, so on subjects where PCRE2's own \s and
// the program's set agree, both compile alike and match alike).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "support/regex_oracle.hpp"
#include "text/scan.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int job = in.ConsumeIntegralInRange(0, 2);
  if (job == 2) {
    // A set of a few values and maybe a range at each end, then the text, as
    // bytes and as UTF-32 code units; every hit walked from one to the next.
    text::unit_set set;
    for (unsigned k = in.ConsumeIntegralInRange<unsigned>(0, text::unit_set::MAX_VALUES); k > 0; --k)
      set.values[set.count++] = in.ConsumeBool() ? in.ConsumeIntegral<std::uint8_t>() : in.ConsumeIntegral<std::uint32_t>();
    if (in.ConsumeBool()) set = set.or_at_most(in.ConsumeBool() ? in.ConsumeIntegral<std::uint8_t>() : in.ConsumeIntegral<std::uint32_t>());
    if (in.ConsumeBool()) set = set.or_at_least(in.ConsumeBool() ? in.ConsumeIntegral<std::uint8_t>() : in.ConsumeIntegral<std::uint32_t>());
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    std::u32string units(bytes.size() / 4, U'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 4);
    const std::string_view b = bytes;
    const std::u32string_view u = units;
    for (std::size_t from = 0; from <= b.size(); from = text::find_in_set_plain(b, from, set) + 1) {
      FUZZ_CHECK(text::find_in_set(b, from, set) == text::find_in_set_plain(b, from, set));
      if (text::find_in_set_plain(b, from, set) == std::string_view::npos) break;
    }
    for (std::size_t from = 0; from <= u.size(); from = text::find_in_set_plain(u, from, set) + 1) {
      FUZZ_CHECK(text::find_in_set(u, from, set) == text::find_in_set_plain(u, from, set));
      if (text::find_in_set_plain(u, from, set) == std::u32string_view::npos) break;
    }
    return 0;
  }
  if (job == 0) {
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const std::u32string lossy = text::from_utf8_lossy(bytes);
    FUZZ_CHECK(text::is_valid(lossy));
    FUZZ_CHECK(text::from_utf8(text::to_utf8(lossy)) == lossy);
    FUZZ_CHECK(text::count_code_points(text::to_utf8(lossy)) == lossy.size());
    try {
      const std::u32string strict = text::from_utf8(bytes);
      FUZZ_CHECK(strict == lossy && text::to_utf8(strict) == bytes);
    } catch (const text::utf8_error& e) {
      FUZZ_CHECK(e.offset() < bytes.size());
    }
    // The same bytes read as code units of any value: the encoder's size
    // (counted with vector compares) is what it writes, every unit that is
    // no scalar value coming back as U+FFFD.
    std::u32string units(bytes.size() / 4, U'\0');
    std::memcpy(units.data(), bytes.data(), units.size() * 4);
    const std::string encoded = text::to_utf8(units);
    FUZZ_CHECK(text::utf8_size(units) == encoded.size());
    std::u32string clean = units;
    text::sanitize(clean);
    FUZZ_CHECK(text::from_utf8(encoded) == clean);
    const std::u32string_view t = text::trim(lossy);
    FUZZ_CHECK(text::trim(t) == t);
    FUZZ_CHECK(t.empty() || (!text::is_space(t.front()) && !text::is_space(t.back())));
    std::size_t total = 0;
    for (const auto line : text::split_lines(lossy)) {
      for (const char32_t c : line) FUZZ_CHECK(!text::is_line_break(c));
      total += line.size() + 1;
    }
    FUZZ_CHECK(total == lossy.size() + (lossy.empty() || text::is_line_break(lossy.back()) ? 0 : 1));
    return 0;
  }
  const std::uint32_t flags = in.ConsumeIntegralInRange<std::uint32_t>(0, 7);
  const std::string pattern = in.ConsumeRandomLengthString(48);
  std::vector<std::u32string> subjects;
  while (in.remaining_bytes() > 0 && subjects.size() < 6) {
    std::u32string s;
    for (std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, 10); k > 0; --k)
      s += testing::AGREED_CHARACTERS[in.ConsumeIntegralInRange<std::size_t>(
          0, testing::AGREED_CHARACTERS.size() - 1)];
    subjects.push_back(std::move(s));
  }
  const std::string difference = testing::differs_from_native(pattern, flags, subjects);
  if (!difference.empty()) std::fprintf(stderr, "pattern \"%s\": %s\n", pattern.c_str(), difference.c_str());
  FUZZ_CHECK(difference.empty());
  return 0;
}
