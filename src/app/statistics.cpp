// Counting words, characters and lines.
#include "app/statistics.hpp"

#include <utf8proc.h>

#include "text/whitespace.hpp"

namespace velmora::app {
namespace {

// Letters (L*), numbers (N*) and the underscore, as "\w" has them.
bool is_word_char(char32_t c) {
  if (c == U'_') return true;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO) ||
         (category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_NO);
}

bool joins_words(char32_t c) { return c == U'-' || c == U'\'' || c == U'\u2019'; }

std::u32string decimal(std::size_t n) {
  const std::string s = std::to_string(n);
  return std::u32string(s.begin(), s.end());
}

}  // namespace

document_counts count_document(std::u32string_view text) {
  document_counts c;
  c.characters = text.size();
  // Every maximal run of word characters, hyphens and apostrophes that holds
  // a word character is exactly one match of the pattern: the match starts at
  // the run's first word character and ends after its last.
  bool in_run = false, run_has_word = false;
  for (const char32_t ch : text) {
    if (!text::is_space(ch)) ++c.characters_without_spaces;
    if (ch == U'\n') ++c.lines;
    const bool word = is_word_char(ch);
    if (word || joins_words(ch)) {
      if (!in_run) run_has_word = false;
      in_run = true;
      if (word && !run_has_word) {
        run_has_word = true;
        ++c.words;
      }
    } else {
      in_run = false;
    }
  }
  c.lines = text.empty() ? 0 : c.lines + 1;
  return c;
}

std::u32string statistics_report(const document_counts& c) {
  return U"Word count: " + decimal(c.words) + U"\nCharacter count including spaces: " + decimal(c.characters) +
         U"\nCharacter count excluding spaces: " + decimal(c.characters_without_spaces) + U"\nLine count: " +
         decimal(c.lines);
}

}  // namespace velmora::app
