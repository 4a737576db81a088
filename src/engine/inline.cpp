// Inline cleanup: inline Markdown and HTML to speakable wording. Each step
// reads the whole output of the step before it. A step runs only when the
// character every one of its matches needs is present, which leaves the
// result unchanged and keeps plain lines cheap.
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/link_scan.hpp"
#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "text/scan.hpp"
#include "text/splice.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

using namespace std::string_view_literals;

bool replace_links(std::u32string_view s, detail::link_form form, std::u32string_view lead,
                   std::u32string& out) {
  text::splice result(s, out);
  detail::scan_links(s, form, [&](const detail::link_match& m) {
    result.replace(m.start, m.end)
        .append(lead)
        .append(s.substr(m.label_start, m.label_end - m.label_start));
  });
  return std::move(result).finish_into();
}

// "<[^>]+>" removed: from each "<" to the next ">" with at least one
// character between them.
bool remove_tags(std::u32string_view s, std::u32string& out) {
  text::splice result(s, out);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = detail::find_char(s, U'<', pos);
    if (open == std::u32string_view::npos) break;
    const std::size_t close = detail::find_char(s, U'>', open + 1);
    if (close == std::u32string_view::npos) break;
    if (close == open + 1) {
      pos = open + 1;
      continue;
    }
    result.replace(open, close + 1);
    pos = close + 1;
  }
  return std::move(result).finish_into();
}

// One emphasis pattern, `mark` doubled or single, read by a direct scan:
//   doubled: (?<!m)mm(.+?)mm(?!m)
//   single:  (?<!m)m(?!m)(.+?)(?<!m)m(?!m)
// The enclosed run does not cross a line feed. Each match is written as
// `word(run)`, or the bare run when `wrap` is false. An opening with no
// closing before the end of its line means no later opening on that line
// has one either (its closings are among the first one's), so the scan
// moves on to the next line and reads each character a bounded number of
// times.
bool replace_emphasis(std::u32string_view s, char32_t mark, bool doubled, bool wrap,
                      std::u32string_view word, std::u32string& out) {
  text::splice result(s, out);
  const std::size_t n = s.size();
  const std::size_t width = doubled ? 2 : 1;
  auto is = [&](std::size_t k) { return k < n && s[k] == mark; };
  std::size_t i = 0;
  while (i < n) {
    const std::size_t open = detail::find_char(s, mark, i);
    if (open == std::u32string_view::npos) break;
    // Where the opening must be: not after a mark, and either two marks or
    // one mark not followed by another.
    const bool opens = (open == 0 || s[open - 1] != mark) &&
                       (doubled ? is(open + 1) : !is(open + 1));
    if (!opens) {
      i = open + 1;
      continue;
    }
    const std::size_t body = open + width;
    std::size_t close = std::u32string_view::npos;
    for (std::size_t j = body + 1; j < n && s[j - 1] != U'\n'; ++j) {
      // The run ends at a line feed.
      j = detail::find_either(s, mark, U'\n', j);
      if (j == std::u32string_view::npos || s[j] == U'\n') break;
      if (doubled) {
        if (is(j + 1) && !is(j + 2)) {
          close = j;
          break;
        }
      } else if (s[j - 1] != mark && !is(j + 1)) {
        close = j;
        break;
      }
    }
    if (close == std::u32string_view::npos) {
      const std::size_t lf = detail::find_char(s, U'\n', body);
      if (lf == std::u32string_view::npos) break;
      i = lf + 1;
      continue;
    }
    std::u32string& o = result.replace(open, close + width);
    if (wrap) {
      o += word;
      o += U'(';
    }
    o.append(s.substr(body, close - body));
    if (wrap) o += U')';
    i = close + width;
  }
  return std::move(result).finish_into();
}

// What some step needs that `s` holds, as bits: the characters "<" 1,
// "[" 2, "!" 4, "*" 8, "_" 16, "`" 32; the pairs "](" 64, "][" 128 and
// "![" 256; and a "<" followed by the first letters of a tag name that a
// tag step looks for: "su" 512 ("sup"), "st" or "b" 1024 ("strong", "b"),
// "e" or "i" 2048 ("em", "i"), caselessly as the tag scans read them. One
// pass: sixteen characters at a time are narrowed to bytes (anything beyond
// 0xFF becomes 0xFF) and compared at once; only a block with a hit is read
// character by character.
constexpr unsigned LT = 1, BRACKET = 2, BANG = 4, STAR = 8, UNDER = 16, TICK = 32, CLOSE_PAREN = 64,
                   CLOSE_SQUARE = 128, BANG_SQUARE = 256, SUP_TAG = 512, BOLD_TAG = 1024, ITALIC_TAG = 2048;
unsigned step_chars(std::u32string_view s) {
  constexpr unsigned ALL = 4095;
  const std::size_t n = s.size();
  // A letter in lower case, as a caseless match reads it (U+017F LATIN
  // SMALL LETTER LONG S is an "s"); 0 for anything else.
  const auto letter = [s, n](std::size_t k) -> char32_t {
    if (k >= n) return 0;
    const char32_t c = s[k];
    if (c < 0x80) return c | 0x20;
    return c == 0x17F ? U's' : 0;
  };
  const auto bits = [s, n, letter](std::size_t k) -> unsigned {
    const char32_t next = k + 1 < n ? s[k + 1] : 0;
    switch (s[k]) {
      case U'<':
        switch (letter(k + 1)) {
          case U's': {
            const char32_t second = letter(k + 2);
            return second == U'u' ? LT | SUP_TAG : second == U't' ? LT | BOLD_TAG : LT;
          }
          case U'b': return LT | BOLD_TAG;
          case U'e': case U'i': return LT | ITALIC_TAG;
          default: return LT;
        }
      case U'[': return BRACKET;
      case U'!': return next == U'[' ? BANG | BANG_SQUARE : BANG;
      case U'*': return STAR;
      case U'_': return UNDER;
      case U'`': return TICK;
      case U']': return next == U'(' ? CLOSE_PAREN : next == U'[' ? CLOSE_SQUARE : 0;
      default: return 0;
    }
  };
  unsigned found = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Hand-written: this runs on every inline text, and through the shared
  // scan (one search per character still wanted) it was a tenth of the
  // engine benchmark. A block's characters are told apart by one mask each. "[", "*", "_" and
  // "`" set their bits by being there at all; "]", "!" and "<" are read one
  // by one, and only while a bit that their neighbours decide is missing.
  constexpr unsigned CLOSE_PAIRS = CLOSE_PAREN | CLOSE_SQUARE, TAGS = SUP_TAG | BOLD_TAG | ITALIC_TAG;
  const auto each = [&](unsigned mask, std::size_t at) {
    for (; mask != 0; mask &= mask - 1) found |= bits(at + static_cast<std::size_t>(__builtin_ctz(mask)));
  };
  const auto mask_of = [](__m128i bytes, char c) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
  };
  // The last block may overlap the one before: a character read twice
  // sets the same bits.
  for (bool last = false; !last && n >= 16; i += 16) {
    if (i + 16 >= n) {
      i = n - 16;
      last = true;
    }
    const auto* p = reinterpret_cast<const __m128i*>(s.data() + i);
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)),
                         _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)));
    if (mask_of(bytes, '[')) found |= BRACKET;
    if (mask_of(bytes, '*')) found |= STAR;
    if (mask_of(bytes, '_')) found |= UNDER;
    if (mask_of(bytes, '`')) found |= TICK;
    if (const unsigned bang = mask_of(bytes, '!')) {
      found |= BANG;
      if (!(found & BANG_SQUARE)) each(bang, i);
    }
    if (const unsigned close = mask_of(bytes, ']'); close && (found & CLOSE_PAIRS) != CLOSE_PAIRS) each(close, i);
    if (const unsigned lt = mask_of(bytes, '<')) {
      found |= LT;
      if ((found & TAGS) != TAGS) each(lt, i);
    }
    if (found == ALL) return found;
    if (last) return found;
  }
#endif
  for (; i < n; ++i) found |= bits(i);
  return found;
}

// The text as the steps rewrite it: each step writes into the buffer that
// does not hold the current text, and the two buffers keep their memory from
// line to line, so a step costs no allocation once they have grown.
class rewrite {
 public:
  explicit rewrite(std::u32string_view input) : current_(input) {}
  // A buffer grown by one very long line is given back, so a thread does not
  // keep that memory for good.
  ~rewrite() {
    constexpr std::size_t KEEP = std::size_t{1} << 16;
    auto& [a, b] = buffers();
    if (a.capacity() > KEEP) std::u32string().swap(a);
    if (b.capacity() > KEEP) std::u32string().swap(b);
  }
  rewrite(const rewrite&) = delete;
  rewrite& operator=(const rewrite&) = delete;
  std::u32string_view current() const { return current_; }
  // Runs a step that writes into its output and says whether it changed anything.
  template <class Step>
  void step(Step&& run) {
    std::u32string& target = spare();
    if (run(current_, target)) current_ = target;
  }
  // Every `c` removed.
  void drop(char32_t c) {
    std::u32string& target = spare();
    target.clear();
    for (char32_t ch : current_)
      if (ch != c) target.push_back(ch);
    current_ = target;
  }

 private:
  std::u32string& spare() {
    // The buffer that the current text is not in.
    auto& [a, b] = buffers();
    return current_.data() == a.data() && !a.empty() ? b : a;
  }
  static std::pair<std::u32string, std::u32string>& buffers() {
    thread_local std::pair<std::u32string, std::u32string> both;
    return both;
  }
  std::u32string_view current_;
};

}  // namespace

std::u32string mdparser::clean_inline(std::u32string_view input) const {
  std::u32string out;
  append_clean_inline(input, out);
  return out;
}

void mdparser::append_clean_inline(std::u32string_view input, std::u32string& out) const {
  // The characters that some step needs. No step brings one of them in, so
  // what is missing from the input stays missing and its steps are skipped.
  const unsigned present = step_chars(input);
  const bool lt = present & LT, bracket = present & BRACKET, bang = present & BANG, star = present & STAR,
             under = present & UNDER, tick = present & TICK;
  if (!(lt || bracket || star || under || tick)) {
    out += text::trim(input);
    return;
  }

  const bool f = reader_options.show_formatting;

  auto wrap = [f](std::u32string_view word) {
    return [f, word](std::u32string_view inner, std::u32string& o) {
      if (f) {
        o += word;
        o += U'(';
      }
      o += inner;
      if (f) o += U')';
    };
  };
  auto superscript = [](std::u32string_view inner, std::u32string& o) {
    o += U" superscript("sv;
    o += inner;
    o += U')';
  };
  auto tags = [](detail::tag_pair which, auto&& fn) {
    return [which, fn](std::u32string_view s, std::u32string& o) {
      text::splice result(s, o);
      detail::for_each_tag_pair(s, which, [&](const detail::span_match& m) {
        fn(s.substr(m.inner_start, m.inner_end - m.inner_start), result.replace(m.start, m.end));
      });
      return std::move(result).finish_into();
    };
  };
  auto links = [](detail::link_form form, std::u32string_view lead) {
    return [form, lead](std::u32string_view s, std::u32string& o) { return replace_links(s, form, lead, o); };
  };

  rewrite r(input);
  if (lt) {
    // A tag step runs only where a "<" begins one of its names. The tag
    // steps bring no such "<" in, except that bold tags unwrapped without a
    // word may leave a "<" before what they held ("<<b>i</b>").
    if (present & SUP_TAG) r.step(tags(detail::tag_pair::sup, superscript));
    const std::u32string_view before_bold = r.current();
    if (present & BOLD_TAG) r.step(tags(detail::tag_pair::bold, wrap(U"bold"sv)));
    if ((present & ITALIC_TAG) || (!f && r.current().data() != before_bold.data()))
      r.step(tags(detail::tag_pair::italic, wrap(U"italic"sv)));
  }
  if (bracket) {
    // Each link form needs two characters side by side. A link step writes
    // a label after "Link: " or "Image: ", and a label holds no "]": no new
    // "](" or "][" comes of it. A label that ends in "!" may bring a "![" in,
    // so the image reference step runs wherever a "!" is. The tag steps
    // bring no pair in either, unless they leave what a pair of tags held
    // without a word around it.
    const unsigned pairs = lt && !f && r.current().data() != input.data() ? step_chars(r.current()) : present;
    const bool paren = pairs & CLOSE_PAREN, square = pairs & CLOSE_SQUARE, image = pairs & BANG_SQUARE;
    if (image && paren) r.step(links(detail::link_form::image_inline, U"Image: "sv));
    if (paren) r.step(links(detail::link_form::link_inline, U"Link: "sv));
    if (bang && square) r.step(links(detail::link_form::image_reference, U"Image: "sv));
    if (square) r.step(links(detail::link_form::link_reference, U"Link: "sv));
  }
  auto emphasis = [f](char32_t mark, bool doubled, std::u32string_view word) {
    return [=](std::u32string_view s, std::u32string& o) {
      return replace_emphasis(s, mark, doubled, f, word, o);
    };
  };
  if (star) r.step(emphasis(U'*', true, U"bold"sv));
  if (under) r.step(emphasis(U'_', true, U"bold"sv));
  if (star) r.step(emphasis(U'*', false, U"italic"sv));
  if (under) r.step(emphasis(U'_', false, U"italic"sv));
  if (lt) r.step(remove_tags);
  if (tick) r.drop(U'`');
  out += text::trim(r.current());
}

}  // namespace velmora
