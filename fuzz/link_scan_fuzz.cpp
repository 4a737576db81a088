// The link scanner against PCRE2 running the possessive patterns it stands
// for: the same matches, with the same groups, in every form.
#include <array>
#include <memory>
#include <vector>

#include "engine/link_scan.hpp"
#include "fuzz_check.hpp"
#include "support/link_patterns.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once per process and kept across inputs; entry k is the pattern for ALL_LINK_FORMS[k],
  // the pairing the loop below relies on.
  static const auto patterns = [] {
    std::vector<std::unique_ptr<text::regex>> out;
    for (const auto f : testing::ALL_LINK_FORMS)
      out.push_back(std::make_unique<text::regex>(testing::link_pattern(f)));
    return out;
  }();
  // Lossy decoding lets any bytes through, and both the scanner and the pattern read this same
  // text.
  const std::u32string s = text::from_utf8_lossy({reinterpret_cast<const char*>(data), size});
  using spans = std::vector<std::array<std::size_t, 6>>;
  for (std::size_t k = 0; k < std::size(testing::ALL_LINK_FORMS); ++k) {
    spans scanned, matched;
    detail::scan_links(s, testing::ALL_LINK_FORMS[k], [&](const detail::link_match& m) {
      scanned.push_back({m.start, m.end, m.label_start, m.label_end, m.dest_start, m.dest_end});
    });
    patterns[k]->for_each(s, [&](const text::match& m) {
      // Group 1 lines up with the label span and group 2 with the destination, in the scanner's
      // field order.
      matched.push_back({m.start(), m.end(), m.start(1), m.end(1), m.start(2), m.end(2)});
    });
    // The vectors compare element by element, so the matches must also come in the same order.
    FUZZ_CHECK(scanned == matched);
  }
  return 0;
}
