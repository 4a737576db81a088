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
  using namespace std::string_view_literals;
  const auto& P = pats();
  switch (which) {
    case tag_pair::sup: return {{U"sup"sv, U""sv}, &P.sup_prefix};
    case tag_pair::bold: return {{U"strong"sv, U"b"sv}, &P.html_bold_prefix};
    case tag_pair::italic: break;
  }
  return {{U"em"sv, U"i"sv}, &P.html_italic_prefix};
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

// Whether a word boundary stands before byte `at`, where `word` (ASCII,
// a word character first) begins. Next to a character beyond ASCII the
// expression decides, on that character followed by `word`.
bool boundary_before(std::string_view s, std::size_t at, std::u32string_view word,
                     const text::regex& expression) {
  if (at == 0) return true;
  if (static_cast<unsigned char>(s[at - 1]) < 0x80) return !is_ascii_word(static_cast<unsigned char>(s[at - 1]));
  std::size_t size = 0;
  std::u32string probe(1, decode_at(s, start_before(s, at), size));
  probe += word;
  return expression.match_at(probe, 1);
}

// The first "(" at or after `from` that follows a "d" or "c", as the "(" of
// "bold(" and "italic(" do; npos when none.
std::size_t next_wording_paren(std::string_view s, std::size_t from) {
  static constexpr text::unit_set PAREN = text::unit_set::of({'('});
  std::size_t i = text::find_in_set(s, std::max<std::size_t>(from, 1), PAREN);
  while (i != npos && s[i - 1] != 'd' && s[i - 1] != 'c') i = text::find_in_set(s, i + 1, PAREN);
  return i;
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

void for_each_link_wording(std::string_view s, text::function_ref<void(const span_match&)> fn) {
  constexpr std::string_view lead = "Link:";
  constexpr std::size_t npos = std::string_view::npos;
  const std::size_t n = s.size();
  const text::regex& expression = pats().link_wording;
  for (std::size_t at = s.find('L'); at != npos; at = s.find('L', at + 1)) {
    if (s.substr(at, lead.size()) != lead) continue;
    // The expression needs one character of the rest of its line to match.
    if (!boundary_before(s, at, U"Link:x", expression)) continue;
    // \s*([^\n]+): the white space, then the rest of the line. White space
    // includes the line feed, so the run may cross lines; when it reaches the
    // end of the text, it gives back its last character that is no line feed.
    std::size_t g = at + lead.size();
    std::size_t size = 0;
    while (g < n && text::is_space(decode_at(s, g, size))) g += size;
    if (g == n) {
      while (g > at + lead.size() && s[g - 1] == '\n') --g;
      if (g == at + lead.size()) continue;
      g = start_before(s, g);
    }
    const std::size_t lf = s.find('\n', g);
    const std::size_t end = lf == npos ? n : lf;
    fn(span_match{at, end, g, end});
    at = end - 1;
  }
}

void for_each_emphasis_wording(std::string_view s, text::function_ref<void(const span_match&)> fn) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t pos = 0;  // where the walk goes on
  const text::regex& expression = pats().emphasis_prefix;
  for (std::size_t paren = next_wording_paren(s, 0); paren != npos; paren = next_wording_paren(s, paren + 1)) {
    std::size_t at;
    std::u32string_view word;
    if (paren >= 4 && s.substr(paren - 4, 4) == "bold") {
      at = paren - 4;
      word = U"bold(";
    } else if (paren >= 6 && s.substr(paren - 6, 6) == "italic") {
      at = paren - 6;
      word = U"italic(";
    } else {
      continue;
    }
    if (at < pos) continue;
    if (!boundary_before(s, at, word, expression)) continue;
    // The enclosed text runs lazily to the first ")"; without one, no later
    // opening has one either.
    const std::size_t close = s.find(')', paren + 1);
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
