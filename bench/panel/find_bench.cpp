// Find and outline timing: the filtered search (headings, links, lists,
// tables, quotes, code, bold and italic at once), the plain search and the
// outline entries, each from a fresh parse as the tab runs them, over the
// mixed corpus and over hostile shapes at two sizes. Prints each figure with
// PASS or FAIL against its target and always exits 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "engine/best_time.hpp"
#include "engine/corpus.hpp"
#include "panel/find_match.hpp"
#include "panel/outline_tree.hpp"
#include "text/system_memory_policy.hpp"
#include "text/utf8.hpp"

namespace {

using namespace velmora;
constexpr std::size_t MB = 1000000;
using bench::best_seconds;

const std::set<std::u32string> STRUCTURE{U"Headings", U"Links", U"Lists", U"Tables",
                                         U"Block quotes", U"Code blocks", U"Bold", U"Italic"};

struct job {
  const char* name;
  std::function<void(const std::u32string&)> run;
};

const job JOBS[] = {
    {"filtered find", [](const std::u32string& s) { panel::source_matches(mdparser(s), U"a", STRUCTURE); }},
    {"plain find", [](const std::u32string& s) { panel::source_matches(mdparser(s), U"a", {}); }},
    {"outline", [](const std::u32string& s) { panel::outline_items(mdparser(s)); }},
};

}  // namespace

int main() {
  // The program's memory policy, so that the figures are the program's.
  velmora::text::install_system_memory_policy();
  // Target: a search or an outline of a 1 MB document within half a second.
  const std::u32string corpus = text::from_utf8(bench::mixed_corpus(MB));
  std::printf("== mixed corpus, 1 MB (target: at most 0.5 s each)\n");
  for (const job& j : JOBS) {
    const double s = best_seconds([&] { j.run(corpus); });
    std::printf("%-16s %8.3f s  %s\n", j.name, s, s <= 0.5 ? "PASS" : "FAIL");
  }

  // Target: 4 times the input takes at most 6 times as long (4 is linear, 16 quadratic).
  std::printf("\n== hostile shapes, 100 KB and 400 KB (target: ratio at most 6)\n");
  std::printf("%-34s %-14s %9s %9s %6s\n", "shape", "job", "small", "large", "ratio");
  for (const auto& shape : bench::hostile_shapes()) {
    const std::u32string small = text::from_utf8(shape.make(MB / 10));
    const std::u32string large = text::from_utf8(shape.make(4 * MB / 10));
    for (const job& j : JOBS) {
      const double a = best_seconds([&] { j.run(small); });
      const double b = best_seconds([&] { j.run(large); });
      // Below a few milliseconds the ratio is noise; count it as linear.
      const double ratio = b < 0.005 ? 4.0 : b / std::max(a, 1e-9);
      std::printf("%-34s %-14s %8.4fs %8.4fs %6.1f  %s\n", shape.name.c_str(), j.name, a, b, ratio,
                  ratio <= 6 ? "PASS" : "FAIL");
    }
  }
  return 0;
}
