// Statistics counts. Words: every maximal run of word characters, hyphens and
// apostrophes that holds a word character is one word, which is what matching
// "\b[\w’'-]+\b" from left to right counts, in one pass.
#include "app/statistics.hpp"

#include <utf8proc.h>

#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

bool is_word_char(char32_t c) {
  if (c == U'_') return true;
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND: case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

bool is_joiner(char32_t c) { return c == U'-' || c == U'\'' || c == U'\u2019'; }

}  // namespace

document_statistics count_statistics(std::u32string_view text) {
  document_statistics s;
  s.characters = text.size();
  bool in_run = false;
  bool run_has_word_char = false;
  for (const char32_t c : text) {
    if (!text::is_space(c)) ++s.characters_no_spaces;
    if (c == U'\n') ++s.lines;
    const bool word = is_word_char(c);
    if (word || is_joiner(c)) {
      in_run = true;
      run_has_word_char = run_has_word_char || word;
    } else {
      if (in_run && run_has_word_char) ++s.words;
      in_run = run_has_word_char = false;
    }
  }
  if (in_run && run_has_word_char) ++s.words;
  if (!text.empty()) ++s.lines;
  return s;
}

std::u32string statistics_report(const document_statistics& s) {
  const std::string report = "Word count: " + std::to_string(s.words) +
                             "\nCharacter count including spaces: " + std::to_string(s.characters) +
                             "\nCharacter count excluding spaces: " + std::to_string(s.characters_no_spaces) +
                             "\nLine count: " + std::to_string(s.lines);
  return text::from_utf8(report);
}

}  // namespace velmora
