// Small helpers that keep test tables readable: UTF-8 literals in, UTF-8 out.
#pragma once

#include <string>
#include <string_view>

#include "text/shared_text.hpp"
#include "text/utf8.hpp"

namespace velmora::testing {

inline std::u32string U(std::string_view utf8) { return text::from_utf8(utf8); }
inline std::string S(std::u32string_view text) { return text::to_utf8(text); }
inline std::string S(const std::u32string& text) { return text::to_utf8(text); }
inline std::string S(const char32_t* text) { return text::to_utf8(text); }
inline std::string S(const text::shared_text& text) { return std::string(text.utf8()); }

}  // namespace velmora::testing
