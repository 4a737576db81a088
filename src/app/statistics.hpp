// Document statistics: words, characters with and without white space, and
// lines of a Markdown source.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::app {

struct document_counts {
  std::size_t words = 0;
  std::size_t characters = 0;
  std::size_t characters_without_spaces = 0;
  std::size_t lines = 0;
};

// A word is what "\b[\w’'-]+\b" matches with Unicode word characters
// (letters, numbers, the underscore): a run of word characters, hyphens and
// apostrophes that begins and ends with a word character. White space is the
// program's set (Unicode Zs and the bidirectional classes WS, B and S).
// Characters are code points; lines are line feeds plus one, 0 when empty.
document_counts count_document(std::u32string_view text);

// The four report lines, joined by line feeds, no line feed at the end.
std::u32string statistics_report(const document_counts& counts);

}  // namespace velmora::app
