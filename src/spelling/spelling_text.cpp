#include "spelling/spelling_text.hpp"

#include <algorithm>
#include <unordered_set>

#include "engine/link_scan.hpp"
#include "text/regex.hpp"

namespace velmora::spelling {

namespace {

// Every character of [start, end) becomes a space, except line feeds.
void blank_keeping_lines(std::u32string& s, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i)
    if (s[i] != U'\n') s[i] = U' ';
}

void blank(std::u32string& s, std::size_t start, std::size_t end) {
  for (std::size_t i = start; i < end; ++i) s[i] = U' ';
}

// An opening mark, the shortest run of anything, a closing mark
// ("```[\s\S]*?```" and the comment patterns). When an opening has no
// closing after it, no later opening has one either, so the scan stops.
void blank_delimited(std::u32string& s, std::u32string_view open, std::u32string_view close) {
  std::size_t from = 0;
  while (true) {
    const std::size_t start = s.find(open, from);
    if (start == std::u32string::npos) return;
    const std::size_t stop = s.find(close, start + open.size());
    if (stop == std::u32string::npos) return;
    blank_keeping_lines(s, start, stop + close.size());
    from = stop + close.size();
  }
}

// "`[^`\n]*`": the run after a backtick ends at the next backtick or line feed.
void blank_inline_code(std::u32string& s) {
  std::size_t from = 0;
  while (true) {
    const std::size_t start = s.find(U'`', from);
    if (start == std::u32string::npos) return;
    const std::size_t stop = s.find_first_of(U"`\n", start + 1);
    if (stop == std::u32string::npos) return;
    if (s[stop] == U'\n') {
      from = stop + 1;
      continue;
    }
    blank_keeping_lines(s, start, stop + 1);
    from = stop + 1;
  }
}

// "https?://[^\s)]+" and "mailto:[^\s)]+", without regard to letter case.
void blank_addresses(std::u32string& s) {
  static const text::regex web{"https?://[^\\s)]+", text::regex::caseless};
  static const text::regex mail{"mailto:[^\\s)]+", text::regex::caseless};
  for (const text::regex* re : {&web, &mail}) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    re->for_each(s, [&](const text::match& m) { found.emplace_back(m.start(), m.end()); });
    for (const auto& [start, end] : found) blank_keeping_lines(s, start, end);
  }
}

// Links keep their label one character after where the "[" was; images keep
// their alt text two characters after the "!".
void keep_labels(std::u32string& s, detail::link_form form, std::size_t lead) {
  std::vector<detail::link_match> found;
  detail::scan_links(s, form, [&](const detail::link_match& m) { found.push_back(m); });
  for (const detail::link_match& m : found) {
    blank(s, m.start, m.start + lead);
    blank(s, m.label_end, m.end);
  }
}

// "<[^>]+>": a "<" whose next ">" is not right after it. With no ">" after
// one "<", none after a later one either.
void blank_tags(std::u32string& s) {
  std::size_t from = 0;
  while (true) {
    const std::size_t start = s.find(U'<', from);
    if (start == std::u32string::npos) return;
    const std::size_t stop = s.find(U'>', start + 1);
    if (stop == std::u32string::npos) return;
    if (stop == start + 1) {
      from = start + 1;
      continue;
    }
    blank(s, start, stop + 1);
    from = stop + 1;
  }
}

bool is_word_letter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}

bool is_word_char(char32_t c) { return is_word_letter(c) || c == U'\'' || c == U'\u2019' || c == U'-'; }

}  // namespace

std::u32string strip_markdown_for_spelling(std::u32string_view source) {
  std::u32string s(source);
  blank_delimited(s, U"```", U"```");
  blank_delimited(s, U"~~~", U"~~~");
  blank_inline_code(s);
  blank_delimited(s, U"<!-- ", U" -->");
  blank_delimited(s, U"<!--", U"-->");
  blank_addresses(s);
  keep_labels(s, detail::link_form::link_target, 1);
  keep_labels(s, detail::link_form::image_inline, 2);
  blank_tags(s);
  for (char32_t& c : s)
    if (c == U'#' || c == U'>' || c == U'*' || c == U'_' || c == U'~' || c == U'|') c = U' ';
  return s;
}

std::vector<occurrence> spelling_words(std::u32string_view s) {
  std::vector<occurrence> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_word_letter(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && is_word_char(s[j])) ++j;
    out.push_back({std::u32string(s.substr(i, j - i)), i, j});
    i = j;
  }
  return out;
}

std::vector<std::u32string> distinct_words(const std::vector<occurrence>& occurrences) {
  std::unordered_set<std::u32string> seen;
  std::vector<std::u32string> out;
  for (const occurrence& o : occurrences)
    if (seen.insert(o.word).second) out.push_back(o.word);
  return out;
}

std::vector<occurrence> misspelt_occurrences(const std::vector<occurrence>& occurrences,
                                             const std::vector<std::u32string>& listed) {
  const std::unordered_set<std::u32string> wrong(listed.begin(), listed.end());
  std::vector<occurrence> out;
  for (const occurrence& o : occurrences)
    if (wrong.count(o.word)) out.push_back(o);
  return out;
}

replaced_words replace_offered(std::u32string_view text, const std::vector<occurrence>& offered,
                               std::u32string_view word, std::u32string_view replacement) {
  std::vector<std::size_t> starts;
  for (const occurrence& o : offered)
    if (o.word == word) starts.push_back(o.start);
  std::sort(starts.begin(), starts.end());
  replaced_words out;
  std::size_t done = 0;
  for (const occurrence& o : spelling_words(strip_markdown_for_spelling(text))) {
    if (o.word != word || !std::binary_search(starts.begin(), starts.end(), o.start)) continue;
    out.text += text.substr(done, o.start - done);
    out.text += replacement;
    done = o.end;
    ++out.count;
  }
  out.text += text.substr(done);
  return out;
}

}  // namespace velmora::spelling
