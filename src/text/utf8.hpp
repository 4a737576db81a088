// The boundary between UTF-8 (files, JSON, the network, and the texts the
// engine keeps, see shared_text) and the program's UTF-32 text, which is
// worked on as std::u32string, indexed by code point.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::text {

// Thrown by the strict decoder; `offset` is the byte offset of the first bad byte.
class utf8_error : public std::runtime_error {
 public:
  utf8_error(const std::string& what, std::size_t offset)
      : std::runtime_error(what), offset_(offset) {}
  std::size_t offset() const noexcept { return offset_; }

 private:
  std::size_t offset_;
};

// Strict decoding: overlong forms, surrogates, code points above U+10FFFF and
// truncated sequences are errors.
std::u32string from_utf8(std::string_view bytes);

// Lenient decoding: every maximal ill-formed subsequence becomes U+FFFD.
std::u32string from_utf8_lossy(std::string_view bytes);

// Encodes; a code unit that is no Unicode scalar value is written as U+FFFD.
std::string to_utf8(std::u32string_view text);

// to_utf8, appended to `out`.
void append_utf8(std::u32string_view text, std::string& out);

// The bytes `text` takes in UTF-8 (as to_utf8 writes it).
std::size_t utf8_size(std::u32string_view text) noexcept;

// Writes `text` in UTF-8 at `w`, which has room for utf8_size(text) bytes;
// returns the end of what it wrote.
char* encode_utf8(std::u32string_view text, char* w) noexcept;

// Decodes UTF-8 that this program wrote itself (valid by construction, as
// append_utf8 writes it), appending to `out`. No checks.
void append_utf32(std::string_view valid, std::u32string& out);

// The bytes a code point takes in UTF-8 (U+FFFD's three for a code unit that
// is no scalar value).
constexpr std::size_t utf8_length(char32_t c) noexcept {
  // Without branches, so that a loop over a text is vectorised.
  return std::size_t{1} + (c >= 0x80) + (c >= 0x800) + (c - 0x10000u < 0x100000u);
}

// A code unit that is a Unicode scalar value (not a surrogate, at most U+10FFFF).
constexpr bool is_scalar(char32_t c) noexcept {
  return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Writes one code point in UTF-8 at `w` (U+FFFD for a code unit that is no
// scalar value) and returns the end.
inline char* put_utf8(char32_t c, char* w) noexcept {
  if (c < 0x80) {
    *w++ = static_cast<char>(c);
    return w;
  }
  if (!is_scalar(c)) c = 0xFFFD;
  if (c < 0x800) {
    *w++ = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (c >> 12));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (c >> 18));
    *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *w++ = static_cast<char>(0x80 | (c & 0x3F));
  return w;
}

// What decode_utf8 returns for an ill-formed sequence (no code unit of a text).
inline constexpr char32_t ILL_FORMED = 0xFFFFFFFF;

namespace detail {
char32_t decode_utf8_checked(const unsigned char* p, const unsigned char* end, std::size_t& size) noexcept;
}

// The program's one UTF-8 decoder: the sequence that starts at `p` (< end).
// Returns its code point and sets `size` to its length in bytes; for an
// ill-formed sequence (overlong, a surrogate, above U+10FFFF, truncated)
// returns ILL_FORMED and sets `size` to the length of its maximal ill-formed
// subpart (at least 1), as the Unicode standard recommends. Text the program
// wrote itself is well-formed, so there the result is always a code point.
inline char32_t decode_utf8(const char* at, const char* end, std::size_t& size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(at);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    size = 1;
    return b0;
  }
  // The common well-formed two- and three-byte sequences at once; the rest
  // (and every error) through the full check.
  if (b0 >= 0xC2 && b0 <= 0xDF && e - p >= 2 && (p[1] & 0xC0) == 0x80) {
    size = 2;
    return (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && e - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    size = 3;
    return (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  return detail::decode_utf8_checked(p, e, size);
}

// A byte inside a sequence, not at its start.
constexpr bool is_continuation(char b) noexcept { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// The program's one code-point counter: the code points of well-formed UTF-8
// (the bytes that start a sequence).
std::size_t count_code_points(std::string_view valid) noexcept;
// Those of bytes [from, to) of `s`. Faster than counting the slice on its own
// where the slice is short: it may read (never count) the bytes of `s`
// around the slice.
std::size_t count_code_points(std::string_view s, std::size_t from, std::size_t to) noexcept;

// True when every code unit is a scalar value.
bool is_valid(std::u32string_view text) noexcept;

// Replaces every code unit that is no scalar value with U+FFFD, in place.
// Lengths and offsets stay as they are.
void sanitize(std::u32string& text) noexcept;

// Widens an ASCII (or UTF-8) literal; for the program's own fixed texts.
inline std::u32string u32(std::string_view utf8) { return from_utf8(utf8); }

}  // namespace velmora::text
