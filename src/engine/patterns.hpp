// The engine's compiled regular expressions, built once per process, and the
// small matching helpers shared by the parser, the cleanup and the renderer.
#pragma once

#include "text/function_ref.hpp"
#include <string>
#include <string_view>

#include "text/regex.hpp"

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
