// White space, trimming and line breaks as the whole program means them.
// White space is Unicode Zs plus the bidirectional classes WS, B and S:
// 29 code points. This is not PCRE2's \s set; the regex wrapper rewrites \s
// to this set.
#pragma once

#include <string_view>
#include <vector>

namespace velmora::text {

bool is_space(char32_t c) noexcept;

// The body of a character class (without brackets) that matches exactly the
// white-space set, in PCRE2 syntax.
extern const std::string_view SPACE_CLASS_BODY;

std::u32string_view trim(std::u32string_view s) noexcept;
std::u32string_view trim_left(std::u32string_view s) noexcept;
std::u32string_view trim_right(std::u32string_view s) noexcept;

// One-character line breaks: LF, CR, VT, FF, FS, GS, RS, NEL, LS, PS.
bool is_line_break(char32_t c) noexcept;

// Splits at every one-character line break. No empty piece follows a break at
// the very end; the empty text gives no piece.
std::vector<std::u32string_view> split_lines(std::u32string_view s);

}  // namespace velmora::text
