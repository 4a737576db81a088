#include "text/utf8.hpp"

#include "text/huge_pages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::text {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// Decodes one sequence at `i`. Returns the code point and sets `len`; on an
// ill-formed sequence returns -1 and sets `len` to the length of the maximal
// ill-formed subpart (at least 1), as the Unicode standard recommends.
long decode_one(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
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
    len = 1;
    return -1;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      len = j - i;
      return -1;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) {
      len = j - i;
      return -1;
    }
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  len = j - i;
  return static_cast<long>(cp);
}

#if defined(__SSE2__)
// Writes the sixteen bytes of `v` at `w` as sixteen code points.
inline void widen16(__m128i v, char32_t* w) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
  auto* q = reinterpret_cast<__m128i*>(w);
  _mm_storeu_si128(q, _mm_unpacklo_epi16(lo, zero));
  _mm_storeu_si128(q + 1, _mm_unpackhi_epi16(lo, zero));
  _mm_storeu_si128(q + 2, _mm_unpacklo_epi16(hi, zero));
  _mm_storeu_si128(q + 3, _mm_unpackhi_epi16(hi, zero));
}
#endif

}  // namespace

std::u32string from_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  prefer_huge_pages_for(out);
  // Decoded into a small buffer a few thousand characters at a time and
  // appended from there: resizing the text first would write it twice.
  constexpr std::size_t CHUNK = 4096;
  char32_t buffer[CHUNK + 16];
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    char32_t* w = buffer;
    char32_t* const stop = buffer + CHUNK;
    while (i < n && w < stop) {
#if defined(__SSE2__)
      // Plain ASCII sixteen bytes at a time, widened to code points.
      if (n - i >= 16) {
        // All sixteen are widened; only the ASCII ones before the first
        // other byte are kept (the rest is written over).
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        const std::size_t ascii = high == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(high));
        if (ascii > 0) {
          widen16(v, w);
          w += ascii;
          i += ascii;
          continue;
        }
      }
#endif
      const unsigned char b0 = p[i];
      if (b0 < 0x80) {
        *w++ = b0;
        ++i;
        continue;
      }
      // The common well-formed two- and three-byte sequences at once; the
      // rest (and every error) through the full check.
      if (b0 >= 0xC2 && b0 <= 0xDF && n - i >= 2 && (p[i + 1] & 0xC0) == 0x80) {
        *w++ = (static_cast<char32_t>(b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
        i += 2;
        continue;
      }
      if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
          (p[i + 2] & 0xC0) == 0x80) {
        *w++ = (static_cast<char32_t>(b0 & 0x0F) << 12) | (static_cast<char32_t>(p[i + 1] & 0x3F) << 6) |
               (p[i + 2] & 0x3F);
        i += 3;
        continue;
      }
      std::size_t len = 0;
      const long cp = decode_one(bytes, i, len);
      if (cp < 0) throw utf8_error("invalid UTF-8 at byte " + std::to_string(i), i);
      *w++ = static_cast<char32_t>(cp);
      i += len;
    }
    out.append(buffer, static_cast<std::size_t>(w - buffer));
  }
  return out;
}

std::u32string from_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t len = 0;
    const long cp = decode_one(bytes, i, len);
    out.push_back(cp < 0 ? REPLACEMENT : static_cast<char32_t>(cp));
    i += len;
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
  std::size_t n = text.size();
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
#if defined(__SSE2__)
  // Four at a time: each lane counts the bytes beyond the first (a compare
  // gives -1 where it holds), added up every so often before it could overflow.
  // SSE2 compares only signed: with the sign bit of both sides turned over,
  // the order of the signed numbers is that of the code units (0x80000000
  // and above take U+FFFD's three bytes, not one).
  const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
  const auto bound = [](std::uint32_t c) { return _mm_set1_epi32(static_cast<int>(c ^ 0x80000000u)); };
  const __m128i over_7f = bound(0x7F), over_7ff = bound(0x7FF), over_ffff = bound(0xFFFF),
                under_110000 = bound(0x110000);
  while (end - p >= 4) {
    __m128i extra = _mm_setzero_si128();
    const char32_t* const stop = p + std::min<std::ptrdiff_t>((end - p) / 4, 1 << 20) * 4;
    for (; p != stop; p += 4) {
      const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), sign);
      extra = _mm_sub_epi32(extra, _mm_cmpgt_epi32(v, over_7f));
      extra = _mm_sub_epi32(extra, _mm_cmpgt_epi32(v, over_7ff));
      extra = _mm_sub_epi32(extra, _mm_and_si128(_mm_cmpgt_epi32(v, over_ffff), _mm_cmplt_epi32(v, under_110000)));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), extra);
    n += std::size_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; p != end; ++p) n += utf8_length(*p) - 1;
  return n;
}

char* encode_utf8(std::u32string_view text, char* w) noexcept {
  const char32_t* p = text.data();
  const char32_t* const end = p + text.size();
  while (p != end) {
#if defined(__SSE2__)
    // Sixteen ASCII characters at a time, narrowed to bytes.
    if (end - p >= 16) {
      const auto* q = reinterpret_cast<const __m128i*>(p);
      const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2),
                    d = _mm_loadu_si128(q + 3);
      const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(any, 7), _mm_setzero_si128())) == 0xFFFF) {
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes);
        p += 16;
        w += 16;
        continue;
      }
      // Mixed: these sixteen four at a time, without testing them again.
      const __m128i quads[4] = {a, b, c, d};
      for (int g = 0; g < 4; ++g, p += 4) {
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(quads[g], 7), _mm_setzero_si128())) == 0xFFFF) {
          const __m128i narrow = _mm_packus_epi16(_mm_packs_epi32(quads[g], quads[g]), quads[g]);
          const int four = _mm_cvtsi128_si32(narrow);
          std::memcpy(w, &four, 4);
          w += 4;
        } else {
          for (int k = 0; k < 4; ++k) w = put_utf8(p[k], w);
        }
      }
      continue;
    }
#endif
    // Four ASCII characters at a time.
    if (end - p >= 4 && (p[0] | p[1] | p[2] | p[3]) < 0x80) {
      w[0] = static_cast<char>(p[0]);
      w[1] = static_cast<char>(p[1]);
      w[2] = static_cast<char>(p[2]);
      w[3] = static_cast<char>(p[3]);
      p += 4;
      w += 4;
      continue;
    }
    w = put_utf8(*p++, w);
  }
  return w;
}

void append_utf32(std::string_view valid, std::u32string& out) {
  const std::size_t at = out.size();
  out.resize(at + valid.size());  // never more code points than bytes
  char32_t* w = out.data() + at;
  const auto* p = reinterpret_cast<const unsigned char*>(valid.data());
  const auto* const end = p + valid.size();
  const auto one = [&] {
    const unsigned char b = *p;
    if (b < 0x80) {
      *w++ = b;
      ++p;
    } else if (b < 0xE0) {
      *w++ = (static_cast<char32_t>(b & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if (b < 0xF0) {
      *w++ = (static_cast<char32_t>(b & 0x0F) << 12) | (static_cast<char32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
    } else {
      *w++ = (static_cast<char32_t>(b & 0x07) << 18) | (static_cast<char32_t>(p[1] & 0x3F) << 12) |
             (static_cast<char32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
      p += 4;
    }
  };
  while (p != end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
      // Plain ASCII sixteen bytes at a time, widened to code points.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(v) == 0) {
        widen16(v, w);
        w += 16;
        p += 16;
        continue;
      }
      // Mixed: decoded one by one past these sixteen bytes before testing again.
      for (const unsigned char* const stop = p + 16; p < stop;) one();
      continue;
    }
#endif
    one();
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
}

bool is_valid(std::u32string_view text) noexcept {
  for (char32_t c : text)
    if (!is_scalar(c)) return false;
  return true;
}

void sanitize(std::u32string& text) noexcept {
  char32_t* p = text.data();
  char32_t* const end = p + text.size();
#if defined(__SSE2__)
  // Read-only where nothing needs a change (the usual case): sixteen code
  // units at a time are checked for any at U+D800 or above, read as unsigned.
  const __m128i below_d800 = _mm_set1_epi32(0xD7FF);
  const __m128i zero = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    __m128i high = zero;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(q + k);
      high = _mm_or_si128(high, _mm_or_si128(_mm_cmpgt_epi32(v, below_d800), _mm_cmplt_epi32(v, zero)));
    }
    if (_mm_movemask_epi8(high) == 0) continue;
    for (int k = 0; k < 16; ++k)
      if (!is_scalar(p[k])) p[k] = REPLACEMENT;
  }
#endif
  for (; p != end; ++p)
    if (!is_scalar(*p)) *p = REPLACEMENT;
}

}  // namespace velmora::text
