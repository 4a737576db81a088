// Find with structure filters on any document and query: the matches lie in
// the text, are sorted by start then end, hold one match per span and kind,
// and a find-next step from any position lands on one of them.
#include <fuzzer/FuzzedDataProvider.h>

#include <set>
#include <tuple>

#include "engine/mdparser.hpp"
#include "fuzz_check.hpp"
#include "panel/find_match.hpp"
#include "text/utf8.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto chosen = in.ConsumeIntegral<std::uint16_t>();
  std::set<std::u32string> filters;
  for (std::size_t k = 0; k < panel::FIND_FILTER_LABELS.size(); ++k)
    if (chosen & (1u << k)) filters.emplace(panel::FIND_FILTER_LABELS[k]);
  const std::u32string query = text::from_utf8_lossy(in.ConsumeRandomLengthString(16));
  const std::size_t position = in.ConsumeIntegral<std::uint16_t>();
  const bool backwards = in.ConsumeBool(), first = in.ConsumeBool();
  const mdparser parser(text::from_utf8_lossy(in.ConsumeRemainingBytesAsString()));

  const auto matches = panel::source_matches(parser, query, filters);
  if (query.empty()) FUZZ_CHECK(matches.empty());
  std::set<std::tuple<std::size_t, std::size_t, std::string>> keys;
  for (std::size_t k = 0; k < matches.size(); ++k) {
    const DocumentMatch& m = matches[k];
    FUZZ_CHECK(m.start <= m.end && m.end <= parser.text.size());
    FUZZ_CHECK(keys.emplace(m.start, m.end, m.type).second);
    if (k > 0) {
      const DocumentMatch& p = matches[k - 1];
      FUZZ_CHECK(p.start < m.start || (p.start == m.start && p.end <= m.end));
    }
  }
  const auto step = panel::choose_match(matches, position, backwards, first);
  FUZZ_CHECK(step.has_value() == !matches.empty());
  if (step) FUZZ_CHECK(step->index < matches.size());
  return 0;
}
