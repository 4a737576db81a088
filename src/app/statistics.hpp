// Counting a document's words, characters and lines for the statistics
// command. Plain functions over the Markdown source, no window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

struct document_statistics {
  std::size_t words = 0;
  std::size_t characters = 0;             // code points, white space included
  std::size_t characters_no_spaces = 0;  // the same without text::is_space
  std::size_t lines = 0;                  // 0 for the empty text, else LFs + 1
};

// A word is a run of letters, numbers, underscores, hyphens and apostrophes
// (' and U+2019) that holds at least one letter, number or underscore; the
// hyphens and apostrophes at its ends do not make a second word.
document_statistics count_statistics(std::u32string_view text);

// The four lines the statistics dialog shows, joined by LF, none at the end.
std::u32string statistics_report(const document_statistics& stats);

}  // namespace velmora
