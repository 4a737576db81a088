// The Markdown that the insert commands write, as plain functions of what the
// user typed: heading lines, lists, links, block quotes and fenced code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::panel {

struct text_range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const text_range&) const = default;
};

// The line that holds `caret`, without its line feed.
text_range caret_line(std::u32string_view text, std::size_t caret);

// The line with a leading "#" heading marker (1 to 6 '#' and white space) removed.
std::u32string strip_heading_marker(std::u32string_view line);

// `level` '#', a space and the trimmed answer.
std::u32string heading_line(int level, std::u32string_view answer);

// One item per non-blank line, indented by whole pairs of leading spaces;
// absent when no item is left.
std::optional<std::u32string> list_markdown(std::u32string_view field, bool ordered);

// An inline link; absent when the URL is blank.
std::optional<std::u32string> link_markdown(std::u32string_view label, std::u32string_view url,
                                            std::u32string_view title);

// "> " before every line.
std::u32string quote_markdown(std::u32string_view answer);

// The answer between two bare "```" fences.
std::u32string code_block_markdown(std::u32string_view answer);

}  // namespace velmora::panel
