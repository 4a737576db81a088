// The engine's compiled regular expressions, built once per process, and the
// small matching helpers shared by the parser, the cleanup and the renderer.
#pragma once

#include "text/function_ref.hpp"
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>

#include "text/regex.hpp"
#include "text/scan.hpp"
#include "text/utf8.hpp"

namespace velmora::detail {

struct patterns {
  // Block parser: a list item whose number is not in ASCII digits.
  text::regex list_item{"^(\\s*)([-+*]|(\\d+)[.)])\\s+(.*)$"};

  // Inline cleanup. Each tag pattern has a prefix that a match must begin
  // with (see for_each_from_prefix).
  text::regex sup{"<sup\\b[^>]*>(.*?)</sup>", text::regex::caseless | text::regex::dotall};
  text::regex sup_prefix{"<sup\\b", text::regex::caseless};
  text::regex html_bold{"<(?:strong|b)\\b[^>]*>(.*?)</(?:strong|b)>",
                        text::regex::caseless | text::regex::dotall};
  text::regex html_bold_prefix{"<(?:strong|b)\\b", text::regex::caseless};
  text::regex html_italic{"<(?:em|i)\\b[^>]*>(.*?)</(?:em|i)>",
                          text::regex::caseless | text::regex::dotall};
  text::regex html_italic_prefix{"<(?:em|i)\\b", text::regex::caseless};

  // Reader document.
  text::regex link_wording{"\\bLink:\\s*([^\\n]+)"};
  text::regex emphasis{"\\b(bold|italic)\\((.*?)\\)", text::regex::dotall};
  text::regex emphasis_prefix{"\\b(?:bold|italic)\\("};
};

const patterns& pats();

// The first index >= `from` that holds `c`, npos when none. The standard
// search for char32_t compares one character at a time; where wchar_t is as
// wide as char32_t, the C library's wide search reads many at once.
inline std::size_t find_char(std::u32string_view s, char32_t c, std::size_t from = 0) noexcept {
  if (from >= s.size()) return std::u32string_view::npos;
  if constexpr (sizeof(wchar_t) == sizeof(char32_t)) {
    const auto* base = reinterpret_cast<const wchar_t*>(s.data());
    const wchar_t* hit = std::wmemchr(base + from, static_cast<wchar_t>(c), s.size() - from);
    return hit ? static_cast<std::size_t>(hit - base) : std::u32string_view::npos;
  } else {
    return s.find(c, from);
  }
}

// The first index >= `from` where `needle` (not empty) begins, npos when none.
inline std::size_t find_text(std::u32string_view s, std::u32string_view needle,
                             std::size_t from = 0) noexcept {
  for (std::size_t at = find_char(s, needle[0], from); at != std::u32string_view::npos;
       at = find_char(s, needle[0], at + 1)) {
    if (s.size() - at < needle.size()) break;
    if (s.substr(at + 1, needle.size() - 1) == needle.substr(1)) return at;
  }
  return std::u32string_view::npos;
}

// The first index >= `from` that holds `a` or `b`, npos when none.
inline std::size_t find_either(std::u32string_view s, char32_t a, char32_t b,
                               std::size_t from = 0) noexcept {
  return text::find_in_set(s, from, text::unit_set::of({a, b}));
}

// Reading UTF-8 the program wrote itself (well-formed: the reader text, whose
// every piece comes from a shared text or a wording encoded by the program).
using text::is_continuation;

// The code point whose encoding starts at byte `at`, and its size in bytes.
inline char32_t decode_at(std::string_view s, std::size_t at, std::size_t& size) {
  return text::decode_utf8(s.data() + at, s.data() + s.size(), size);
}

// Where the code point before byte `at` (> 0) starts.
inline std::size_t start_before(std::string_view s, std::size_t at) {
  --at;
  while (at > 0 && is_continuation(s[at])) --at;
  return at;
}

// One match of a direct scan below: the whole match and its one group.
struct span_match {
  std::size_t start, end;              // the whole match
  std::size_t inner_start, inner_end;  // the group
};

// Direct scans that find exactly what the walk of for_each_from_prefix (or
// regex::for_each) finds with the expressions above, without calling PCRE2
// for most candidates. Letters match caselessly as PCRE2 matches them with
// Unicode properties (U+017F LATIN SMALL LETTER LONG S is an "s"). A word
// boundary next to a character beyond ASCII is left to the expression, at
// that one spot, so that what counts as a letter or digit stays PCRE2's
// decision.
enum class tag_pair { sup, bold, italic };
// `sup`, `html_bold` or `html_italic`, walked as for_each_from_prefix walks
// them; the group is what stands between the tags.
void for_each_tag_pair(std::u32string_view s, tag_pair which,
                       text::function_ref<void(const span_match&)> fn);
// `link_wording`, as regex::for_each finds it, in the program's own UTF-8
// (the reader text), in byte offsets.
void for_each_link_wording(std::string_view s, text::function_ref<void(const span_match&)> fn);
// `emphasis`, walked as for_each_from_prefix walks it, in the program's own
// UTF-8, in byte offsets; the group is the enclosed text (group 2), and the
// word before "(" is group 1.
void for_each_emphasis_wording(std::string_view s, text::function_ref<void(const span_match&)> fn);

// Calls `fn` for each non-overlapping match of `full`, left to right, for
// patterns whose failure at one start means failure at every later start
// (an opening part, then a lazy run to a closing part that can only lie
// further on). Candidate starts are found with `prefix`; the first start
// where `full` fails ends the walk, so a long text with many unclosed
// openings is read once instead of once per opening.
void for_each_from_prefix(std::u32string_view s, const text::regex& prefix,
                          const text::regex& full,
                          text::function_ref<void(const text::match&)> fn);

// Each match of the walk above replaced by what `fn` writes, the result
// written into `out` (see text::splice); false when nothing matched.
bool replace_from_prefix_into(
    std::u32string_view s, const text::regex& prefix, const text::regex& full,
    text::function_ref<void(const text::match&, std::u32string&)> fn, std::u32string& out);

}  // namespace velmora::detail
