// The program's one vector scan: the first unit of a text that belongs to a
// small set (a few exact values, everything up to one value, everything from
// another), sixteen units at a time where SSE2 is there, one at a time
// elsewhere. Texts are UTF-8 bytes (read as unsigned) or UTF-32 code units.
// Every search of the engine and the text code for a few units goes through
// here, so there is one vector loop to test and fuzz against the plain loop
// (find_in_set_plain) instead of one per caller. Two other loops keep vector
// code of their own, each where the engine benchmark shows it pays: the
// code-point counter (text/utf8.cpp) and the inline-text survey
// (engine/inline.cpp, step_chars), which asks which of a dozen characters
// occur at all, not where the first one is.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::text {

struct unit_set {
  static constexpr unsigned MAX_VALUES = 8;
  char32_t values[MAX_VALUES] = {};
  unsigned count = 0;
  bool has_at_most = false, has_at_least = false;
  char32_t at_most = 0, at_least = 0;

  // Exactly these values (at most eight).
  static constexpr unit_set of(std::initializer_list<char32_t> vs) noexcept {
    unit_set s;
    for (const char32_t v : vs)
      if (s.count < MAX_VALUES) s.values[s.count++] = v;
    return s;
  }
  // Also every unit <= `v` / >= `v` (unsigned).
  constexpr unit_set or_at_most(char32_t v) const noexcept {
    unit_set s = *this;
    s.has_at_most = true;
    s.at_most = v;
    return s;
  }
  constexpr unit_set or_at_least(char32_t v) const noexcept {
    unit_set s = *this;
    s.has_at_least = true;
    s.at_least = v;
    return s;
  }
  constexpr bool holds(char32_t u) const noexcept {
    if ((has_at_most && u <= at_most) || (has_at_least && u >= at_least)) return true;
    for (unsigned k = 0; k < count; ++k)
      if (values[k] == u) return true;
    return false;
  }
};

// Every byte at 0x80 or above: what is not ASCII, in UTF-8 or in UTF-32.
inline constexpr unit_set NOT_ASCII = unit_set{}.or_at_least(0x80);

namespace scan_detail {

inline char32_t unit(char c) noexcept { return static_cast<unsigned char>(c); }
inline char32_t unit(char32_t c) noexcept { return c; }

#if defined(__SSE2__)
// The set as vectors, made once per scan.
template <class Unit>
struct prepared {
  __m128i values[unit_set::MAX_VALUES];
  __m128i at_most, at_least;
  unsigned count = 0;
  bool has_at_most, has_at_least;
  // UTF-32 looked for by values in 1..0xFE alone: the units are narrowed to
  // bytes first (with saturation: above 0xFF to 0xFF, above 0x7FFFFFFF to
  // 0), which keeps every such value apart, and compared a byte each.
  bool narrow = false;

  explicit prepared(const unit_set& s) noexcept : has_at_most(s.has_at_most), has_at_least(s.has_at_least) {
    // A byte is never above 0xFF: such values and bounds are left out, or
    // taken as 0xFF, as the plain loop reads them.
    constexpr char32_t TOP = sizeof(Unit) == 1 ? 0xFF : 0xFFFFFFFF;
    for (unsigned k = 0; k < s.count; ++k)
      if (s.values[k] <= TOP) values[count++] = broadcast(s.values[k]);
    if (s.at_least > TOP) has_at_least = false;
    if constexpr (sizeof(Unit) == 4) {
      narrow = !has_at_most && !has_at_least;
      for (unsigned k = 0; k < s.count; ++k) narrow = narrow && s.values[k] >= 1 && s.values[k] <= 0xFE;
      if (narrow)
        for (unsigned k = 0; k < count; ++k) values[k] = _mm_set1_epi8(static_cast<char>(s.values[k]));
    }
    // UTF-32 units are compared as signed numbers with their top bit turned
    // over, whose order is that of the units read as unsigned.
    at_most = broadcast(s.at_most < TOP ? s.at_most : TOP);
    at_least = broadcast(s.at_least);
  }
  static __m128i broadcast(char32_t v) noexcept {
    if constexpr (sizeof(Unit) == 1) return _mm_set1_epi8(static_cast<char>(v));
    else return _mm_set1_epi32(static_cast<int>(v ^ 0x80000000u));
  }
  // All ones in the lanes of `v` that hold a unit of the set.
  __m128i lanes(__m128i v) const noexcept {
    __m128i hit = _mm_setzero_si128();
    if constexpr (sizeof(Unit) == 1) {
      for (unsigned k = 0; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, values[k]));
      if (has_at_most) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(v, at_most), v));
      if (has_at_least) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_max_epu8(v, at_least), v));
    } else {
      const __m128i flipped = _mm_xor_si128(v, sign());
      for (unsigned k = 0; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi32(flipped, values[k]));
      const __m128i ones = _mm_cmpeq_epi32(v, v);
      if (has_at_most) hit = _mm_or_si128(hit, _mm_andnot_si128(_mm_cmpgt_epi32(flipped, at_most), ones));
      if (has_at_least) hit = _mm_or_si128(hit, _mm_andnot_si128(_mm_cmpgt_epi32(at_least, flipped), ones));
    }
    return hit;
  }
  static __m128i sign() noexcept { return _mm_set1_epi32(static_cast<int>(0x80000000u)); }
  // Bit k set where unit p[k] is in the set, for the sixteen units at `p`.
  unsigned mask16(const Unit* p) const noexcept {
    const auto* q = reinterpret_cast<const __m128i*>(p);
    if constexpr (sizeof(Unit) == 1) {
      return static_cast<unsigned>(_mm_movemask_epi8(lanes(_mm_loadu_si128(q))));
    } else if (narrow) {
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                                             _mm_packs_epi32(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
      __m128i hit = _mm_setzero_si128();
      for (unsigned k = 0; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, values[k]));
      return static_cast<unsigned>(_mm_movemask_epi8(hit));
    } else {
      // Compare results are 0 or -1, which the saturating packs keep as they are.
      const __m128i a = lanes(_mm_loadu_si128(q)), b = lanes(_mm_loadu_si128(q + 1)),
                    c = lanes(_mm_loadu_si128(q + 2)), d = lanes(_mm_loadu_si128(q + 3));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d))));
    }
  }
};
#endif

template <class Unit>
std::size_t find_plain(const Unit* p, std::size_t from, std::size_t n, const unit_set& s) noexcept {
  for (std::size_t i = from; i < n; ++i)
    if (s.holds(unit(p[i]))) return i;
  return std::basic_string_view<Unit>::npos;
}

template <class Unit>
inline std::size_t find(const Unit* p, std::size_t from, std::size_t n, const unit_set& s) noexcept {
  std::size_t i = from;
#if defined(__SSE2__)
  if (n >= 16 && i <= n - 16) {
    const prepared<Unit> vec(s);
    for (; i <= n - 16; i += 16)
      if (const unsigned bits = vec.mask16(p + i)) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    // The last few: the sixteen that end the text, those before `i` masked off.
    if (i < n) {
      const std::size_t last = n - 16;
      if (const unsigned bits = vec.mask16(p + last) >> (i - last))
        return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
    return std::basic_string_view<Unit>::npos;
  }
#endif
  return find_plain(p, i, n, s);
}

template <class Unit, class Fn>
inline std::size_t find_each(const Unit* p, std::size_t from, std::size_t n, const unit_set& s, Fn& fn) {
  std::size_t i = from;
#if defined(__SSE2__)
  if (n >= 16 && i <= n - 16) {
    const prepared<Unit> vec(s);
    for (; i <= n - 16; i += 16)
      for (unsigned bits = vec.mask16(p + i); bits != 0; bits &= bits - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
        if (fn(at)) return at;
      }
    // The last few: the sixteen that end the text, those before `i` masked off.
    if (i < n) {
      const std::size_t last = n - 16;
      for (unsigned bits = vec.mask16(p + last) >> (i - last); bits != 0; bits &= bits - 1) {
        const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
        if (fn(at)) return at;
      }
    }
    return std::basic_string_view<Unit>::npos;
  }
#endif
  for (; i < n; ++i)
    if (s.holds(unit(p[i])) && fn(i)) return i;
  return std::basic_string_view<Unit>::npos;
}

}  // namespace scan_detail

// The first index >= `from` whose unit is in `s`, npos when none.
inline std::size_t find_in_set(std::string_view t, std::size_t from, const unit_set& s) noexcept {
  return scan_detail::find(t.data(), from, t.size(), s);
}
inline std::size_t find_in_set(std::u32string_view t, std::size_t from, const unit_set& s) noexcept {
  return scan_detail::find(t.data(), from, t.size(), s);
}

// Calls fn(i) for each index >= `from` whose unit is in `s`, in order, until
// fn returns true; returns that index, or npos. A frequent unit costs no
// scan of its own.
template <class Fn>
std::size_t find_each_in_set(std::string_view t, std::size_t from, const unit_set& s, Fn&& fn) {
  return scan_detail::find_each(t.data(), from, t.size(), s, fn);
}
template <class Fn>
std::size_t find_each_in_set(std::u32string_view t, std::size_t from, const unit_set& s, Fn&& fn) {
  return scan_detail::find_each(t.data(), from, t.size(), s, fn);
}

// The same, one unit at a time: what the scan above must find.
inline std::size_t find_in_set_plain(std::string_view t, std::size_t from, const unit_set& s) noexcept {
  return scan_detail::find_plain(t.data(), from, t.size(), s);
}
inline std::size_t find_in_set_plain(std::u32string_view t, std::size_t from, const unit_set& s) noexcept {
  return scan_detail::find_plain(t.data(), from, t.size(), s);
}

}  // namespace velmora::text
