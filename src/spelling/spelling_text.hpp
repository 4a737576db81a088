// The text that goes to the spell check: the Markdown source with code,
// comments, addresses, link targets, tags and Markdown punctuation blanked
// out, so that only prose can be found as words. The result has exactly the
// source's length and every surviving character stands at its source offset,
// so a word found in it is the same word at the same offsets in the editor.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::spelling {

// Linear in the source on every input. Never fails.
std::u32string strip_markdown_for_spelling(std::u32string_view source);

// One occurrence of a word: the word and its offsets (end exclusive).
struct occurrence {
  std::u32string word;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const occurrence&) const = default;
};

// The words of a spell-checkable text, in order: a Latin-1 letter (A-Z, a-z,
// U+00C0-U+00D6, U+00D8-U+00F6, U+00F8-U+00FF), then any such letters,
// apostrophes, right single quotation marks and hyphens, longest first.
std::vector<occurrence> spelling_words(std::u32string_view checkable);

// The distinct words in the order of their first occurrence; letter case counts.
std::vector<std::u32string> distinct_words(const std::vector<occurrence>& occurrences);

// The occurrences whose word Aspell listed, in document order.
std::vector<occurrence> misspelt_occurrences(const std::vector<occurrence>& occurrences,
                                             const std::vector<std::u32string>& listed);

// `text` with `replacement` (taken literally) in place of each occurrence of
// `word` that the check offered (`offered`) and that still stands in the text
// as a word of its prose; the word within code, an address, a tag or another
// word stays as it is. With the count replaced.
struct replaced_words {
  std::u32string text;
  std::size_t count = 0;
};
replaced_words replace_offered(std::u32string_view text, const std::vector<occurrence>& offered,
                               std::u32string_view word, std::u32string_view replacement);

}  // namespace velmora::spelling
