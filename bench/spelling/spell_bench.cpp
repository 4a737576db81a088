// Spell-check timing: making a 1 MB document spell-checkable and finding its
// words, then the whole check through the real Aspell (each distinct word
// once), as a check of a tab runs it; and the stripping over hostile shapes
// at two sizes. Prints each figure with PASS or FAIL against its target and
// always exits 0. Needs aspell and aspell-en.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/best_time.hpp"
#include "engine/corpus.hpp"
#include "spelling/aspell_exchanges.hpp"
#include "spelling/aspell_location.hpp"
#include "spelling/spelling_text.hpp"
#include "text/utf8.hpp"

namespace {

using namespace velmora;
constexpr std::size_t MB = 1000000;
using bench::best_cpu_seconds;
using bench::best_seconds;

}  // namespace

int main() {
  const std::u32string corpus = text::from_utf8(bench::mixed_corpus(MB));
  std::vector<spelling::occurrence> words;
  const double strip = best_seconds([&] { words = spelling::spelling_words(spelling::strip_markdown_for_spelling(corpus)); });
  const std::vector<std::u32string> distinct = spelling::distinct_words(words);
  std::printf("== mixed corpus, 1 MB: %zu words, %zu distinct\n", words.size(), distinct.size());
  std::printf("%-28s %8.3f s  %s\n", "strip and find words", strip, strip <= 0.5 ? "PASS" : "FAIL");

  spelling::aspell_setup setup;  // the search path's Aspell, no per-user folders
  const auto cmd = spelling::aspell_command(setup, {"--lang=en", "list"});
  if (!cmd) {
    std::printf("aspell not found on the search path; install aspell and aspell-en\n");
    return 0;
  }
  std::size_t found = 0;
  const double check = best_seconds([&] {
    found = spelling::misspelt_occurrences(words, spelling::misspelt_words(*cmd, distinct)).size();
  });
  std::printf("%-28s %8.3f s  %s  (%zu misspelt occurrences)\n", "Aspell check (target 3 s)", check,
              check <= 3 ? "PASS" : "FAIL", found);
  const double whole = best_seconds([&] {
    const auto w = spelling::spelling_words(spelling::strip_markdown_for_spelling(corpus));
    spelling::misspelt_occurrences(w, spelling::misspelt_words(*cmd, spelling::distinct_words(w)));
  });
  std::printf("%-28s %8.3f s  %s\n", "whole check (target 3 s)", whole, whole <= 3 ? "PASS" : "FAIL");

  // The corpus repeats its vocabulary; a document of 1 MB in which nearly
  // every word is new is Aspell's hardest case.
  std::string varied;
  for (unsigned n = 0; varied.size() < MB; ++n) {
    for (unsigned k = n * 2654435761u, i = 0; i < 7; ++i, k /= 26) varied += static_cast<char>('a' + k % 26);
    varied += n % 12 == 11 ? ".\n" : " ";
  }
  const std::u32string many = text::from_utf8(varied);
  std::size_t distinct_many = 0;
  const double varied_check = best_seconds([&] {
    const auto w = spelling::spelling_words(spelling::strip_markdown_for_spelling(many));
    const auto d = spelling::distinct_words(w);
    distinct_many = d.size();
    spelling::misspelt_occurrences(w, spelling::misspelt_words(*cmd, d));
  });
  std::printf("%-28s %8.3f s  %s  (%zu distinct words)\n", "1 MB of new words (3 s)", varied_check,
              varied_check <= 3 ? "PASS" : "FAIL", distinct_many);

  // Target: 4 times the input takes at most 6 times as long (4 is linear, 16 quadratic).
  std::printf("\n== stripping hostile shapes, 1 MB and 4 MB, processor time (target: ratio at most 6)\n");
  auto shapes = bench::hostile_shapes();
  for (const auto& [name, unit] : std::vector<std::pair<std::string, std::string>>{
           {"unclosed link targets", "[a](b "}, {"unclosed image targets", "![a](b "},
           {"open brackets", "["}, {"unclosed fences", "``` a "}, {"backticks over lines", "`a\n"},
           {"unclosed comments", "<!-- a "}, {"unclosed tags", "< a "}, {"bare addresses", "http://"}})
    shapes.push_back({name, "", unit});
  for (const auto& shape : shapes) {
    const std::u32string small = text::from_utf8(shape.make(MB));
    const std::u32string large = text::from_utf8(shape.make(4 * MB));
    // One run first: the allocator's first large blocks come fresh from the
    // kernel, which costs more than the work itself.
    spelling::strip_markdown_for_spelling(large);
    const double a = best_cpu_seconds([&] { spelling::strip_markdown_for_spelling(small); });
    const double b = best_cpu_seconds([&] { spelling::strip_markdown_for_spelling(large); });
    // Below a few milliseconds the ratio is noise; count it as linear.
    const double ratio = b < 0.005 ? 4.0 : b / std::max(a, 1e-9);
    std::printf("%-34s %8.4fs %8.4fs %6.1f  %s\n", shape.name.c_str(), a, b, ratio, ratio <= 6 ? "PASS" : "FAIL");
  }
  return 0;
}
