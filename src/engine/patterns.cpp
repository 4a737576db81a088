#include "engine/patterns.hpp"

#include "text/splice.hpp"
#include "text/whitespace.hpp"

namespace velmora::detail {

const patterns& pats() {
  static const patterns p;
  return p;
}

namespace {

constexpr std::size_t npos = std::u32string_view::npos;

bool is_ascii_word(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'_';
}

// Whether `c` matches the lowercase ASCII letter `letter` caselessly, as
// PCRE2 decides it with Unicode properties: its other case, and beyond ASCII
// only LATIN SMALL LETTER LONG S for "s" and KELVIN SIGN for "k".
bool same_letter(char32_t c, char32_t letter) {
  if (c < 0x80) return (c | 0x20) == letter;
  return (letter == U's' && c == 0x17F) || (letter == U'k' && c == 0x212A);
}

// Whether `name` (lowercase ASCII letters) stands at `at`, caselessly.
bool name_at(std::u32string_view s, std::size_t at, std::u32string_view name) {
  if (at > s.size() || s.size() - at < name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k)
    if (!same_letter(s[at + k], name[k])) return false;
  return true;
}

struct tag_spec {
  std::u32string_view names[2];  // in the order the alternation tries them
  const text::regex* prefix;
};

tag_spec spec_of(tag_pair which) {
  const auto& P = pats();
  switch (which) {
    case tag_pair::sup: return {{U"sup", U""}, &P.sup_prefix};
    case tag_pair::bold: return {{U"strong", U"b"}, &P.html_bold_prefix};
    case tag_pair::italic: break;
  }
  return {{U"em", U"i"}, &P.html_italic_prefix};
}

enum class decision { yes, no, ask };

// Whether "<" at `lt` opens the tag: one of the names, then a word
// boundary (the name ends in a letter, so what follows must not be a
// letter, digit or "_").
decision opens_at(std::u32string_view s, std::size_t lt, const tag_spec& spec) {
  for (const std::u32string_view name : spec.names) {
    if (name.empty() || !name_at(s, lt + 1, name)) continue;
    const std::size_t after = lt + 1 + name.size();
    if (after == s.size()) return decision::yes;
    if (s[after] >= 0x80) return decision::ask;
    if (!is_ascii_word(s[after])) return decision::yes;
  }
  return decision::no;
}

// The first closing tag "</name>" at or after `from`: its start and end.
bool find_closing(std::u32string_view s, std::size_t from, const tag_spec& spec,
                  std::size_t& start, std::size_t& end) {
  for (std::size_t lt = find_char(s, U'<', from); lt != npos; lt = find_char(s, U'<', lt + 1)) {
    if (lt + 1 >= s.size() || s[lt + 1] != U'/') continue;
    for (const std::u32string_view name : spec.names) {
      if (name.empty() || !name_at(s, lt + 2, name)) continue;
      const std::size_t gt = lt + 2 + name.size();
      if (gt < s.size() && s[gt] == U'>') {
        start = lt;
        end = gt + 1;
        return true;
      }
    }
  }
  return false;
}

// Whether the word boundary before a word character at `at` holds: yes or
// no when the character before is in ASCII (or there is none).
decision boundary_before(std::u32string_view s, std::size_t at) {
  if (at == 0) return decision::yes;
  if (s[at - 1] >= 0x80) return decision::ask;
  return is_ascii_word(s[at - 1]) ? decision::no : decision::yes;
}

}  // namespace

void for_each_tag_pair(std::u32string_view s, tag_pair which,
                       text::function_ref<void(const span_match&)> fn) {
  const tag_spec spec = spec_of(which);
  for (std::size_t lt = find_char(s, U'<'); lt != npos; lt = find_char(s, U'<', lt + 1)) {
    decision d = opens_at(s, lt, spec);
    if (d == decision::ask) d = spec.prefix->match_at(s, lt) ? decision::yes : decision::no;
    if (d == decision::no) continue;
    // The opening tag runs to the first ">"; the content, lazily, to the
    // first closing tag after it. Without either, no later opening can
    // match: the walk ends.
    const std::size_t gt = find_char(s, U'>', lt + 1);
    if (gt == npos) return;
    std::size_t close_start = 0, close_end = 0;
    if (!find_closing(s, gt + 1, spec, close_start, close_end)) return;
    fn(span_match{lt, close_end, gt + 1, close_start});
    lt = close_end - 1;
  }
}

void for_each_link_wording(std::u32string_view s, text::function_ref<void(const span_match&)> fn) {
  const std::u32string_view lead = U"Link:";
  const std::size_t n = s.size();
  for (std::size_t at = find_char(s, U'L'); at != npos; at = find_char(s, U'L', at + 1)) {
    if (s.substr(at, lead.size()) != lead) continue;
    const decision d = boundary_before(s, at);
    if (d == decision::no) continue;
    if (d == decision::ask) {
      text::match m;
      if (pats().link_wording.match_at(s, at, &m)) {
        fn(span_match{m.start(), m.end(), m.start(1), m.end(1)});
        at = m.end() - 1;
      }
      continue;
    }
    // \s*([^\n]+): the white space, then the rest of the line. White space
    // includes the line feed, so the run may cross lines; when it reaches the
    // end of the text, it gives back its last character that is no line feed.
    std::size_t g = at + lead.size();
    while (g < n && text::is_space(s[g])) ++g;
    if (g == n) {
      while (g > at + lead.size() && s[g - 1] == U'\n') --g;
      if (g == at + lead.size()) continue;
      --g;
    }
    const std::size_t lf = find_char(s, U'\n', g);
    const std::size_t end = lf == npos ? n : lf;
    fn(span_match{at, end, g, end});
    at = end - 1;
  }
}

void for_each_emphasis_wording(std::u32string_view s,
                               text::function_ref<void(const span_match&)> fn) {
  std::size_t pos = 0;  // where the walk goes on
  for (std::size_t paren = find_char(s, U'('); paren != npos; paren = find_char(s, U'(', paren + 1)) {
    std::size_t at;
    if (paren >= 4 && s.substr(paren - 4, 4) == U"bold")
      at = paren - 4;
    else if (paren >= 6 && s.substr(paren - 6, 6) == U"italic")
      at = paren - 6;
    else
      continue;
    if (at < pos) continue;
    const decision d = boundary_before(s, at);
    if (d == decision::no) continue;
    if (d == decision::ask && !pats().emphasis_prefix.match_at(s, at)) continue;
    // The enclosed text runs lazily to the first ")"; without one, no later
    // opening has one either.
    const std::size_t close = find_char(s, U')', paren + 1);
    if (close == npos) return;
    fn(span_match{at, close + 1, paren + 1, close});
    pos = close + 1;
    paren = close;
  }
}

void for_each_from_prefix(std::u32string_view s, const text::regex& prefix,
                          const text::regex& full,
                          text::function_ref<void(const text::match&)> fn) {
  text::match pm, m;
  std::size_t pos = 0;
  while (pos <= s.size() && prefix.search(s, pos, &pm)) {
    if (!full.match_at(s, pm.start(), &m)) return;
    fn(m);
    pos = m.end() > m.start() ? m.end() : m.end() + 1;
  }
}

bool replace_from_prefix_into(
    std::u32string_view s, const text::regex& prefix, const text::regex& full,
    text::function_ref<void(const text::match&, std::u32string&)> fn, std::u32string& out) {
  text::splice result(s, out);
  for_each_from_prefix(s, prefix, full,
                       [&](const text::match& m) { fn(m, result.replace(m.start(), m.end())); });
  return std::move(result).finish_into();
}

}  // namespace velmora::detail
