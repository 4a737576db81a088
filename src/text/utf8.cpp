#include "text/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/memory_policy.hpp"
#include "text/scan.hpp"

namespace velmora::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Widens the ASCII bytes [p, p + n) to code points at `w`; returns the end.
// A plain loop, which the compiler turns into vector code.
inline char32_t* widen_ascii(const char* p, std::size_t n, char32_t* w) noexcept {
  for (std::size_t k = 0; k < n; ++k) w[k] = static_cast<unsigned char>(p[k]);
  return w + n;
}

}  // namespace

namespace detail {

char32_t decode_utf8_checked(const unsigned char* p, const unsigned char* end, std::size_t& size) noexcept {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    size = 1;
    return b0;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    size = 1;
    return ILL_FORMED;
  }
  const unsigned char* q = p + 1;
  for (int k = 0; k < need; ++k, ++q) {
    if (q >= end || *q < lo || *q > hi) {
      size = static_cast<std::size_t>(q - p);
      return ILL_FORMED;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (*q & 0x3F);
  }
  size = static_cast<std::size_t>(q - p);
  return cp;
}

}  // namespace detail

std::u32string from_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  note_fresh_buffer_for(out);
  // Decoded into a small buffer a few thousand characters at a time and
  // appended from there: resizing the text first would write it twice.
  constexpr std::size_t CHUNK = 4096;
  char32_t buffer[CHUNK];
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    char32_t* w = buffer;
    char32_t* const stop = buffer + CHUNK;
    while (i < n && w < stop) {
      // A run of ASCII at once, as far as the buffer has room.
      const std::size_t room = std::min<std::size_t>(n, i + static_cast<std::size_t>(stop - w));
      const std::size_t other = std::min(find_in_set(bytes.substr(0, room), i, NOT_ASCII), room);
      w = widen_ascii(p + i, other - i, w);
      i = other;
      if (i == room) continue;
      // Text beyond ASCII mostly runs on: the next sixteen bytes are decoded
      // one by one before the next scan.
      for (const std::size_t mixed = std::min(room, i + 16); i < mixed;) {
        std::size_t len = 0;
        const char32_t cp = decode_utf8(p + i, p + n, len);
        if (cp == ILL_FORMED) throw utf8_error("invalid UTF-8 at byte " + std::to_string(i), i);
        *w++ = cp;
        i += len;
      }
    }
    out.append(buffer, static_cast<std::size_t>(w - buffer));
  }
  return out;
}

std::u32string from_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  const char* const end = bytes.data() + bytes.size();
  for (const char* p = bytes.data(); p != end;) {
    std::size_t len = 0;
    const char32_t cp = decode_utf8(p, end, len);
    out.push_back(cp == ILL_FORMED ? REPLACEMENT : cp);
    p += len;
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  append_utf8(text, out);
  return out;
}

void append_utf8(std::u32string_view text, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + utf8_size(text));
  encode_utf8(text, out.data() + at);
}

std::size_t utf8_size(std::u32string_view text) noexcept {
  // A plain loop over a branch-free length, which the compiler turns into vector code.
  std::size_t n = 0;
  for (const char32_t c : text) n += utf8_length(c);
  return n;
}

char* encode_utf8(std::u32string_view text, char* w) noexcept {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // A run of ASCII at once, narrowed to bytes.
    const std::size_t other = std::min(find_in_set(text, i, NOT_ASCII), n);
    for (; i < other; ++i) *w++ = static_cast<char>(text[i]);
    // Text beyond ASCII mostly runs on: the next sixteen one by one.
    for (const std::size_t mixed = std::min(n, i + 16); i < mixed; ++i) w = put_utf8(text[i], w);
  }
  return w;
}

void append_utf32(std::string_view valid, std::u32string& out) {
  const std::size_t at = out.size();
  out.resize(at + valid.size());  // never more code points than bytes
  char32_t* w = out.data() + at;
  const char* const p = valid.data();
  const std::size_t n = valid.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t other = std::min(find_in_set(valid, i, NOT_ASCII), n);
    w = widen_ascii(p + i, other - i, w);
    i = other;
    // Text beyond ASCII mostly runs on: the next sixteen bytes one by one.
    for (const std::size_t mixed = std::min(n, i + 16); i < mixed;) {
      std::size_t len = 0;
      *w++ = decode_utf8(p + i, p + n, len);
      i += len;
    }
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

std::size_t count_code_points(std::string_view s, std::size_t from, std::size_t to) noexcept {
  std::size_t n = 0;
  std::size_t k = from;
#if defined(__SSE2__)
  // Hand-written: the reader counts the code points of every piece of every
  // line it maps, and this is a tenth of the engine benchmark as a plain loop.
  // Sixteen bytes at a time: those above 0xBF or below 0x80 (as signed
  // bytes, above -65) start a code point. Each lane counts its own (a
  // compare gives -1) for up to 255 steps, then the lanes are summed.
  const __m128i last_continuation = _mm_set1_epi8(static_cast<char>(0xBF));
  const __m128i zero = _mm_setzero_si128();
  const auto sum = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  };
  while (to - k >= 16) {
    const std::size_t steps = std::min<std::size_t>((to - k) / 16, 255);
    __m128i lanes = zero;
    for (std::size_t i = 0; i < steps; ++i, k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + k));
      lanes = _mm_sub_epi8(lanes, _mm_cmpgt_epi8(v, last_continuation));
    }
    n += sum(lanes);
  }
  // The last one to fifteen bytes: the sixteen bytes from there or the
  // sixteen up to there, as the text allows, with those outside [k, to)
  // masked off by a window of sixteen bytes into zeros, ones, zeros.
  if (const std::size_t rest = to - k; rest > 0 && (k + 16 <= s.size() || to >= 16)) {
    static constexpr signed char window[48] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                               0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
    const bool ahead = k + 16 <= s.size();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + (ahead ? k : to - 16)));
    // The first `rest` bytes of the window, or its last `rest`.
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + (ahead ? 32 - rest : rest)));
    return n + sum(_mm_sub_epi8(zero, _mm_and_si128(_mm_cmpgt_epi8(v, last_continuation), keep)));
  }
#endif
  // Eight bytes at a time: a continuation byte has its top bit set and the
  // next one clear; the flags, one a byte, are summed by one multiplication.
  constexpr std::uint64_t TOP = 0x8080808080808080u, ONES = 0x0101010101010101u;
  for (; k + 8 <= to; k += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + k, 8);
    const std::uint64_t continuation = (x & ~(x << 1) & TOP) >> 7;
    n += 8 - static_cast<std::size_t>((continuation * ONES) >> 56);
  }
  // The last one to seven bytes: the eight bytes from there or the eight up
  // to there, as the text allows, with the bytes outside [k, to) masked off.
  if (const std::size_t rest = to - k; rest > 0) {
    std::uint64_t x, keep;
    // The masks take the first byte in memory as the lowest.
    constexpr bool little = std::endian::native == std::endian::little;
    if (little && k + 8 <= s.size()) {
      std::memcpy(&x, s.data() + k, 8);
      keep = (std::uint64_t{1} << (8 * rest)) - 1;
    } else if (little && to >= 8) {
      std::memcpy(&x, s.data() + to - 8, 8);
      keep = ~((std::uint64_t{1} << (8 * (8 - rest))) - 1);
    } else {
      for (; k < to; ++k) n += is_continuation(s[k]) ? 0 : 1;
      return n;
    }
    const std::uint64_t continuation = (x & ~(x << 1) & TOP & keep) >> 7;
    n += rest - static_cast<std::size_t>((continuation * ONES) >> 56);
  }
  return n;
}

std::size_t count_code_points(std::string_view valid) noexcept {
  return count_code_points(valid, 0, valid.size());
}

bool is_valid(std::u32string_view text) noexcept {
  for (char32_t c : text)
    if (!is_scalar(c)) return false;
  return true;
}

void sanitize(std::u32string& text) noexcept {
  // Read-only where nothing needs a change (the usual case): only a unit at
  // U+D800 or above can be a surrogate or beyond U+10FFFF.
  static constexpr unit_set SUSPECT = unit_set{}.or_at_least(0xD800);
  const std::u32string_view view = text;
  for (std::size_t i = find_in_set(view, 0, SUSPECT); i != std::u32string_view::npos;
       i = find_in_set(view, i + 1, SUSPECT))
    if (!is_scalar(text[i])) text[i] = REPLACEMENT;
}

}  // namespace velmora::text
