// Find matching: plain, block-filtered, link and emphasis searches, and the
// choice of the next match.
#include "panel/find_match.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include <utf8proc.h>

#include "engine/link_scan.hpp"
#include "engine/patterns.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velmora::panel {
namespace {

// Ties a parsed block's type to the find filter label that selects its blocks.
struct kind_filter {
  std::string_view kind;
  std::u32string_view label;
};

// "list" and "olist" share one label, so choosing Lists finds text in both kinds of list; types
// with no entry here are never searched by a block filter.
constexpr std::array<kind_filter, 9> KIND_FILTERS{{
    {"heading", U"Headings"},
    {"link", U"Links"},
    {"list", U"Lists"},
    {"olist", U"Lists"},
    {"table", U"Tables"},
    {"quote", U"Block quotes"},
    {"code", U"Code blocks"},
    {"bold", U"Bold"},
    {"italic", U"Italic"},
}};

// The emphasis patterns, each with the opening that every match begins with.
// A failure at one opening means failure at every later one (the closing
// part can only lie further on), so walking the openings keeps a text full
// of unclosed markers linear.
struct emphasis_patterns {
  // Each short pattern finds only where a match may open, and its full pattern is then tried from
  // there. The full patterns take the shortest run up to the closing marker, across line breaks,
  // and capture the emphasised text as group 1.
  text::regex bold_star{"\\*\\*", text::regex::none};
  text::regex bold_star_full{"\\*\\*(.+?)\\*\\*", text::regex::dotall};
  text::regex bold_under{"__"};
  text::regex bold_under_full{"__(.+?)__", text::regex::dotall};
  // The lookarounds keep a single star from matching half of a double one, which the bold patterns
  // handle.
  text::regex italic_star{"(?<!\\*)\\*(?!\\*)"};
  text::regex italic_star_full{"(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)", text::regex::dotall};
  text::regex italic_under{"(?<!_)_(?!_)"};
  text::regex italic_under_full{"(?<!_)_(?!_)(.+?)(?<!_)_(?!_)", text::regex::dotall};
};

// Built once, on first use, and shared by every later search.
const emphasis_patterns& emphasis() {
  static const emphasis_patterns p;
  return p;
}

// Folds the haystack on every call; `folded_query` must already be folded.
bool folded_contains(std::u32string_view haystack, const std::u32string& folded_query) {
  return case_fold(haystack).find(folded_query) != std::u32string::npos;
}

}  // namespace

const std::array<std::u32string_view, 9> FIND_FILTER_LABELS{
    U"All text", U"Headings", U"Links", U"Lists", U"Tables",
    U"Block quotes", U"Code blocks", U"Bold", U"Italic"};

// A linear walk of the table; an empty view for any type without a filter, which `source_matches`
// takes as "skip this block".
std::u32string_view filter_for_kind(std::string_view kind) {
  for (const auto& kf : KIND_FILTERS)
    if (kf.kind == kind) return kf.label;
  return {};
}

// Folding can lengthen text, so offsets in the result do not line up with the source. That is why
// folded text is only tested for containment and never used for positions.
std::u32string case_fold(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  utf8proc_int32_t buf[8];
  for (char32_t c : s) {
    int boundclass = 0;
    const auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 8,
                                           UTF8PROC_CASEFOLD, &boundclass);
    // A negative count is an error for that value, and a count above 8 means the buffer was too
    // small; either way the character is kept as it stands.
    if (n < 0 || n > 8) {  // not a scalar value: it folds to itself
      out.push_back(c);
      continue;
    }
    for (utf8proc_ssize_t i = 0; i < n; ++i) out.push_back(static_cast<char32_t>(buf[i]));
  }
  return out;
}

// Backslashes every printable ASCII character that is not a letter or digit, so the query matches
// literally: "a.b" becomes "a\.b". Characters from 128 up and control characters pass unchanged.
std::string literal_pattern(std::u32string_view s) {
  std::u32string escaped;
  escaped.reserve(s.size() * 2);
  for (char32_t c : s) {
    const bool plain = c >= 128 || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') ||
                       (c >= U'A' && c <= U'Z');
    if (!plain && c >= 32 && c < 127) escaped.push_back(U'\\');
    escaped.push_back(c);
  }
  return text::to_utf8(escaped);
}

bool is_plain_search(const std::set<std::u32string>& filters) {
  return filters.empty() || filters.contains(std::u32string(ALL_TEXT));
}

// A caseless literal search of the whole text; the matches carry type "text" and no object.
std::vector<DocumentMatch> text_matches(std::u32string_view source, std::u32string_view query) {
  std::vector<DocumentMatch> found;
  if (query.empty()) return found;
  const text::regex literal(literal_pattern(query), text::regex::caseless);
  literal.for_each(source, [&](const text::match& m) {
    found.push_back({m.start(), m.end(), "text", std::u32string(m.str()), nullptr});
  });
  return found;
}

// A filtered search joins three sources: literal matches inside each selected kind of block, links
// whose label or target holds the query, and emphasis whose inner text holds it. Duplicates are
// then merged and the result is ordered by position.
std::vector<DocumentMatch> source_matches(const mdparser& parser, std::u32string_view query,
                                          const std::set<std::u32string>& filters) {
  if (is_plain_search(filters)) return text_matches(parser.text, query);
  std::vector<DocumentMatch> found;
  if (query.empty()) return found;
  const std::u32string_view source = parser.text;
  const text::regex literal(literal_pattern(query), text::regex::caseless);

  const std::u32string folded = case_fold(query);
  for (const mdobject& block : parser.objects) {
    const std::u32string_view label = filter_for_kind(block.type);
    if (label.empty() || !filters.contains(std::u32string(label))) continue;
    // Block bounds are clamped to the text, so `substr` cannot throw when the parse has run past
    // the text's end.
    const std::size_t from = std::min<std::size_t>(block.start, source.size());
    const std::u32string_view slice = source.substr(from, std::min<std::size_t>(block.end, source.size()) - from);
    // The block is copied only once it has a match, and that one copy is shared by all of its
    // matches.
    std::shared_ptr<const mdobject> shared;
    literal.for_each(slice, [&](const text::match& m) {
      if (!shared) shared = std::make_shared<const mdobject>(block);
      found.push_back({from + m.start(), from + m.end(), block.type, std::u32string(m.str()), shared});
    });
  }

  // The link search covers the whole link, but it is chosen by a folded test of its label and
  // target, not by the regex.
  if (filters.contains(U"Links")) {
    detail::scan_links(source, detail::link_form::link_target, [&](const detail::link_match& m) {
      const auto text = source.substr(m.label_start, m.label_end - m.label_start);
      const auto dest = source.substr(m.dest_start, m.dest_end - m.dest_start);
      if (folded_contains(text, folded) || folded_contains(dest, folded))
        found.push_back({m.start, m.end, "link", std::u32string(text), nullptr});
    });
  }

  const auto& p = emphasis();
  struct pass {
    const text::regex* opening;
    const text::regex* full;
    const char* type;
  };
  std::vector<pass> passes;
  if (filters.contains(U"Bold")) {
    passes.push_back({&p.bold_star, &p.bold_star_full, "bold"});
    passes.push_back({&p.bold_under, &p.bold_under_full, "bold"});
  }
  if (filters.contains(U"Italic")) {
    passes.push_back({&p.italic_star, &p.italic_star_full, "italic"});
    passes.push_back({&p.italic_under, &p.italic_under_full, "italic"});
  }
  for (const pass& ps : passes) {
    detail::for_each_from_prefix(source, *ps.opening, *ps.full, [&](const text::match& m) {
      if (folded_contains(m.str(1), folded))
        found.push_back({m.start(), m.end(), ps.type, std::u32string(m.str(1)), nullptr});
    });
  }

  // The stable sort keeps the first-seen order among matches of one span with different types.
  std::vector<DocumentMatch> unique = dedupe_matches(std::move(found));
  std::stable_sort(unique.begin(), unique.end(), [](const DocumentMatch& a, const DocumentMatch& b) {
    return std::tie(a.start, a.end) < std::tie(b.start, b.end);
  });
  return unique;
}

// The key is the start, end and type. A later duplicate takes the earlier one's slot, so the order
// is that of first appearance and the content is that of the last one seen.
std::vector<DocumentMatch> dedupe_matches(std::vector<DocumentMatch> found) {
  std::vector<DocumentMatch> unique;
  std::map<std::tuple<std::size_t, std::size_t, std::string>, std::size_t> slot;
  for (DocumentMatch& m : found) {
    auto [it, fresh] = slot.try_emplace({m.start, m.end, m.type}, unique.size());
    if (fresh)
      unique.push_back(std::move(m));
    else
      unique[it->second] = std::move(m);
  }
  return unique;
}

// Expects `matches` ordered by start. With starts {3, 10, 20} and position 10, going forward gives
// index 2, or index 1 on a first search; going backwards gives index 0. Going forward from 25
// wraps to index 0.
std::optional<find_step> choose_match(const std::vector<DocumentMatch>& matches, std::size_t position,
                                      bool backwards, bool first_search) {
  if (matches.empty()) return std::nullopt;
  if (backwards) {
    for (std::size_t i = matches.size(); i-- > 0;)
      if (matches[i].start < position) return find_step{i, false};
    return find_step{matches.size() - 1, true};
  }
  for (std::size_t i = 0; i < matches.size(); ++i)
    if (matches[i].start > position || (first_search && matches[i].start == position))
      return find_step{i, false};
  return find_step{0, true};
}

// With the label "Intro" and a wrap, this gives "Wrapped. Found Intro."
std::u32string find_announcement(const DocumentMatch& match, bool wrapped) {
  return (wrapped ? U"Wrapped. Found " : U"Found ") + match.label + U".";
}

// Among the reader objects whose source range holds the position (both ends included), it picks
// the shortest rendered one, which is the innermost. On a tie, the first stays. An object without
// `source_end` reads -1 there and never matches.
std::optional<std::size_t> reader_offset_for_source(const mdview& view, std::size_t source_pos) {
  const mdobject* best = nullptr;
  const auto pos = static_cast<std::int64_t>(source_pos);
  for (const mdobject& o : view.objects) {
    const std::int64_t from = o.extra.integer(extra_key::source_start).value_or(-1);
    const std::int64_t to = o.extra.integer(extra_key::source_end).value_or(-1);
    if (from > pos || pos > to) continue;
    if (!best || o.end - o.start < best->end - best->start) best = &o;
  }
  if (!best) return std::nullopt;
  return best->start;
}

}  // namespace velmora::panel
