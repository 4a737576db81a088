// UTF-32 to UTF-16 encoding.
#include "speech/utf16.hpp"

namespace velmora::speech {

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Surrogates and values past U+10FFFF become U+FFFD. For example, 0xD800 and 0x110000 both do,
    // while 0xE000 is kept.
    if (c >= 0xD800 && (c <= 0xDFFF || c > 0x10FFFF)) c = 0xFFFD;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair 0xD83D (0xD800 + 0x3D) and
      // 0xDE00 (0xDC00 + 0x200).
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
  }
  return out;
}

std::u32string from_utf16(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    const bool high = c >= 0xD800 && c < 0xDC00;
    // A high surrogate directly followed by a low one is combined, and both units are consumed.
    // Any other surrogate unit, including a high one at the very end, becomes U+FFFD.
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      c = 0xFFFD;
    out += c;
  }
  return out;
}

}  // namespace velmora::speech
