/*
 * Classifies white space and one-character line breaks in UTF-32 text and cuts texts by them.
 * Trimming and splitting return views into the caller's text, so they are valid only while that
 * text lives.
 */
#include "text/whitespace.hpp"

namespace velmora::text {

const std::string_view SPACE_CLASS_BODY =
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}"
    "\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}";

bool is_space(char32_t c) noexcept {
  // Up to U+0020, tab through CR and U+001C through space count: U+000A is space, U+001B is not.
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c >= 0x1C;
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u32string_view trim_left(std::u32string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return s.substr(i);
}

std::u32string_view trim_right(std::u32string_view s) noexcept {
  std::size_t n = s.size();
  while (n > 0 && is_space(s[n - 1])) --n;
  return s.substr(0, n);
}

std::u32string_view trim(std::u32string_view s) noexcept {
  // Most texts begin and end with a character from "!" to U+0084, none of
  // them white space.
  if (!s.empty() && s.front() - 0x21u < 0x64u && s.back() - 0x21u < 0x64u) return s;
  return trim_right(trim_left(s));
}

bool is_line_break(char32_t c) noexcept {
  return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

std::vector<std::u32string_view> split_lines(std::u32string_view s) {
  std::vector<std::u32string_view> out;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (is_line_break(s[i])) {
      out.push_back(s.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  // A break at the very end leaves begin equal to the size, so no empty piece follows. "a\n\nb"
  // gives "a", "", "b".
  if (begin < s.size()) out.push_back(s.substr(begin));
  return out;
}

}  // namespace velmora::text
