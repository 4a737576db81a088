// The block parser: one pass over the lines, each step consuming at least one.
#include <utf8proc.h>

#include <cstring>
#include <iterator>

#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "engine/splice.hpp"
#include "text/memory_policy.hpp"
#include "text/scan.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora {

using detail::pats;
using text::trim;
using namespace std::string_view_literals;

const ReaderOptions mdparser::DEFAULT_READER_OPTIONS{};

namespace {

// CR LF and lone CR become LF, in place: the text only ever gets shorter.
void normalise_line_ends(std::u32string& s) {
  const std::size_t first = detail::find_char(s, U'\r');
  if (first == std::u32string::npos) return;
  std::size_t w = first;
  for (std::size_t i = first; i < s.size(); ++i) {
    if (s[i] == U'\r') {
      s[w++] = U'\n';
      if (i + 1 < s.size() && s[i + 1] == U'\n') ++i;
    } else {
      s[w++] = s[i];
    }
  }
  s.resize(w);
}

// Calls fn(i) for each index >= `from` that holds `c`, in order, until fn
// returns true; returns that index, or npos. A frequent character costs no
// scan of its own.
template <class F>
std::size_t find_each(std::u32string_view s, char32_t c, std::size_t from, F&& fn) {
  return text::find_each_in_set(s, from, text::unit_set::of({c}), fn);
}

// The first index >= `from` where `needle` (not empty) begins, npos when none.
std::size_t find_short(std::u32string_view s, std::u32string_view needle, std::size_t from) {
  return find_each(s, needle[0], from, [&](std::size_t at) { return s.substr(at, needle.size()) == needle; });
}

// Calls fn(i) for the index of each line feed, in order.
template <class F>
void for_each_line_feed(std::u32string_view s, F&& fn) {
  find_each(s, U'\n', 0, [&](std::size_t at) {
    fn(at);
    return false;
  });
}

// Ranges of "<!--" to the nearest following "-->". An opening without a
// closing ends the search: no later opening can close either.
std::vector<std::pair<std::size_t, std::size_t>> find_comments(std::u32string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = find_short(s, U"<!--", pos);
    if (open == std::u32string_view::npos) break;
    const std::size_t close = find_short(s, U"-->", open + 4);
    if (close == std::u32string_view::npos) break;
    out.emplace_back(open, close + 3);
    pos = close + 3;
  }
  return out;
}

bool contains(std::u32string_view s, char32_t c) { return detail::find_char(s, c) != std::u32string_view::npos; }

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The value of a Unicode decimal digit (category Nd). Nd digits come in
// contiguous runs of ten, zero first.
int digit_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  char32_t first = c;
  while (first > 0 &&
         utf8proc_category(static_cast<utf8proc_int32_t>(first - 1)) == UTF8PROC_CATEGORY_ND)
    --first;
  return static_cast<int>((c - first) % 10);
}

// An item number of any length, in any script's digits, as ASCII decimal
// without leading zeros.
std::u32string decimal_number(std::u32string_view digits) {
  std::u32string out;
  for (char32_t c : digits) {
    const int v = digit_value(c);
    if (out.empty() && v == 0) continue;
    out.push_back(static_cast<char32_t>(U'0' + v));
  }
  if (out.empty()) out.push_back(U'0');
  return out;
}

// Width of a list indent: a tab counts two columns, anything else one.
std::int64_t indent_width(std::u32string_view indent) {
  std::int64_t w = 0;
  for (char32_t c : indent) w += c == U'\t' ? 2 : 1;
  return w;
}

bool is_fence_line(std::u32string_view trimmed) {
  return trimmed.starts_with(U"```"sv) || trimmed.starts_with(U"~~~"sv);
}

// A list item's line: white space, a marker ("-", "+", "*", or digits and
// "." or ")"), white space, then the item's text.
struct item_parts {
  std::size_t indent_end = 0;  // end of the leading white space
  std::size_t digits_start = 0, digits_end = 0;  // the number; empty for a bullet
  std::size_t body = 0;  // where the item's text begins
  bool numbered() const { return digits_end > digits_start; }
};

// Reads an item line by a direct scan. A number is read here only in ASCII
// digits; a line whose marker has any other character where a digit could
// be is left to the regular expression, whose Unicode tables decide what a
// digit is.
bool match_item(std::u32string_view line, item_parts& p) {
  const std::size_t n = line.size();
  std::size_t k = 0;
  while (k < n && text::is_space(line[k])) ++k;
  if (k == n) return false;
  p.indent_end = k;
  const char32_t c = line[k];
  bool unsure = false;
  if (c == U'-' || c == U'+' || c == U'*') {
    p.digits_start = p.digits_end = k;
    ++k;
  } else if (is_ascii_digit(c)) {
    p.digits_start = k;
    while (k < n && is_ascii_digit(line[k])) ++k;
    p.digits_end = k;
    if (k < n && line[k] > 0x7F) unsure = true;
    else if (k == n || (line[k] != U'.' && line[k] != U')')) return false;
    else ++k;
  } else if (c > 0x7F) {
    unsure = true;
  } else {
    return false;
  }
  if (unsure) {
    text::match m;
    if (!pats().list_item.match_at(line, 0, &m)) return false;
    p.indent_end = m.end(1);
    p.digits_start = m.has(3) ? m.start(3) : m.end(1);
    p.digits_end = m.has(3) ? m.end(3) : m.end(1);
    p.body = m.start(4);
    return true;
  }
  if (k == n || !text::is_space(line[k])) return false;
  while (k < n && text::is_space(line[k])) ++k;
  p.body = k;
  return true;
}

// "#" to "######", white space, then the heading's text; the number of "#"
// is the level, 0 when the line is no heading.
int heading_level(std::u32string_view line, std::size_t* body = nullptr) {
  std::size_t k = 0;
  while (k < line.size() && k < 7 && line[k] == U'#') ++k;
  if (k == 0 || k > 6 || k == line.size() || !text::is_space(line[k])) return 0;
  if (body) {
    std::size_t b = k;
    while (b < line.size() && text::is_space(line[b])) ++b;
    *body = b;
  }
  return static_cast<int>(k);
}

// A thematic break: up to three spaces, then "-", "*" or "_" three times or
// more, with only white space between them.
bool is_rule(std::u32string_view line) {
  std::size_t k = 0;
  while (k < line.size() && text::is_space(line[k])) ++k;
  if (k > 3 || k == line.size()) return false;
  const char32_t mark = line[k];
  if (mark != U'-' && mark != U'*' && mark != U'_') return false;
  int marks = 0;
  for (++k; k < line.size(); ++k) {
    if (line[k] == mark) ++marks;
    else if (!text::is_space(line[k])) return false;
  }
  return marks >= 2;
}

// Where a quote line's text begins (after white space, ">" and at most one
// white space), or npos when the line is no quote line.
std::size_t quote_body(std::u32string_view line) {
  std::size_t k = 0;
  while (k < line.size() && text::is_space(line[k])) ++k;
  if (k == line.size() || line[k] != U'>') return std::u32string_view::npos;
  ++k;
  if (k < line.size() && text::is_space(line[k])) ++k;
  return k;
}

}  // namespace

bool is_table_separator_cell(std::u32string_view cell) {
  std::size_t k = 0;
  if (k < cell.size() && cell[k] == U':') ++k;
  const std::size_t dashes = k;
  while (k < cell.size() && cell[k] == U'-') ++k;
  if (k - dashes < 3) return false;
  if (k < cell.size() && cell[k] == U':') ++k;
  return k == cell.size();
}

void split_table_row(std::u32string_view line, std::vector<std::pair<std::size_t, std::size_t>>& cells) {
  cells.clear();
  const std::u32string_view trimmed = trim(line);
  if (trimmed.empty()) {
    cells.emplace_back(line.size(), line.size());
    return;
  }
  std::size_t from = static_cast<std::size_t>(trimmed.data() - line.data());
  std::size_t to = from + trimmed.size();
  while (from < to && line[from] == U'|') ++from;
  while (to > from && line[to - 1] == U'|') --to;
  const std::u32string_view body = line.substr(0, to);
  for (;;) {
    const std::size_t bar = detail::find_char(body, U'|', from);
    if (bar == std::u32string_view::npos) {
      cells.emplace_back(from, to);
      return;
    }
    cells.emplace_back(from, bar);
    from = bar + 1;
  }
}

namespace {

bool is_heading_start(std::u32string_view line) { return heading_level(line) > 0; }

bool is_quote_line(std::u32string_view line) {
  return quote_body(line) != std::u32string_view::npos;
}

bool is_item_line(std::u32string_view line) {
  item_parts p;
  return match_item(line, p);
}

bool is_table_start(const mdparser::lines_t& lines, std::size_t k) {
  return k + 1 < lines.size() && contains(lines[k], U'|') && contains(lines[k + 1], U'|') &&
         detail::find_text(lines[k + 1], U"---"sv) != std::u32string_view::npos;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> comment_ranges(std::u32string_view text) {
  return find_comments(text);
}

namespace {

std::u32string copy_of(std::u32string_view source) {
  std::u32string out;
  out.reserve(source.size());
  text::note_fresh_buffer_for(out);
  out.assign(source);
  return out;
}

}  // namespace

mdparser::mdparser(std::u32string_view source, const ReaderOptions& options)
    : mdparser(copy_of(source), options) {}

mdparser::mdparser(std::u32string&& source, const ReaderOptions& options)
    : text(std::move(source)),
      reader_options(options),
      // A megabyte a buffer: taking the reader document frees a buffer once
      // its last block is rendered, so the reader text outgrows what is
      // freed by up to one buffer.
      arena_(std::clamp<std::size_t>(text.size(), 1024, std::size_t{1} << 18)),
      list_arena_(std::clamp<std::size_t>(text.size() / 3, 1024, std::size_t{1} << 21)) {
  normalise_line_ends(text);
  // Offsets are held in 32 bits; a text that long (16 GB of UTF-32) is refused.
  if (text.size() >= UINT32_MAX) throw std::length_error("text too long");
  text::sanitize(text);
  comments_ = find_comments(text);
  parse();
}

std::u32string mdparser::parse_text() const {
  std::u32string out = text;
  for (const auto& [a, b] : comments_)
    for (std::size_t k = a; k < b; ++k)
      if (out[k] != U'\n') out[k] = U' ';
  return out;
}

mdparser::lines_t::lines_t(std::u32string_view text) : text_(text) {
  // Room for a line every sixteen characters, in one read of the text: pages
  // reserved and never written cost nothing, and only a text of shorter
  // lines grows the list.
  starts_.reserve(text.size() / 16 + 64);
  starts_.push_back(0);
  for_each_line_feed(text, [&](std::size_t nl) { starts_.push_back(static_cast<std::uint32_t>(nl + 1)); });
}

void mdparser::parse() {
  // The lines of the comment-blanked text: views into `text`, whose comments
  // are blanked in place for the parse and put back after it (a copy of the
  // commented characters is far smaller than a blanked copy of their lines).
  struct blanked_comments {
    std::u32string& text;
    const std::vector<std::pair<std::size_t, std::size_t>>& comments;
    std::u32string commented;
    blanked_comments(std::u32string& t, const std::vector<std::pair<std::size_t, std::size_t>>& c)
        : text(t), comments(c) {
      for (const auto& [a, b] : comments) commented.append(text, a, b - a);
      for (const auto& [a, b] : comments)
        for (std::size_t x = a; x < b; ++x)
          if (text[x] != U'\n') text[x] = U' ';
    }
    ~blanked_comments() {
      std::size_t at = 0;
      for (const auto& [a, b] : comments) {
        text.replace(a, b - a, commented, at, b - a);
        at += b - a;
      }
    }
    blanked_comments(const blanked_comments&) = delete;
    blanked_comments& operator=(const blanked_comments&) = delete;
  } const blanked(text, comments_);

  const lines_t lines(text);

  const std::size_t n = lines.size();
  objects.reserve(objects.size() + n + 1);
  text::note_fresh_buffer_for(objects);
  std::size_t i = 0, pos = 0;
  // Lines before this index start no table: they lie in a run of separator
  // rows that parse_table has already read without finding a data row.
  std::size_t no_table_until = 0;
  auto advance = [&] {
    pos += lines[i].size() + 1;
    ++i;
  };
  // Where a block's text is put together; it keeps its memory from block to block.
  std::u32string scratch;

  while (i < n) {
    const std::u32string_view line = lines[i];
    const std::size_t start = pos;
    const std::u32string_view trimmed = trim(line);

    if (trimmed.empty()) {
      objects.emplace_back("blank", U"", start, start + line.size());
      advance();
      continue;
    }

    if (is_fence_line(trimmed)) {
      const std::u32string_view fence = trimmed.substr(0, 3);
      advance();
      std::u32string& code = scratch;
      code.clear();
      bool first = true;
      while (i < n && !trim(lines[i]).starts_with(fence)) {
        if (!first) code += U'\n';
        code += lines[i];
        first = false;
        advance();
      }
      if (i < n) advance();
      objects.emplace_back("code", arena_.keep(code), start, pos);
      continue;
    }

    if (i >= no_table_until && is_table_start(lines, i)) {
      step r = parse_table(lines, i, pos);
      if (r.object) {
        objects.push_back(std::move(*r.object));
        i = r.index;
        pos = r.pos;
        continue;
      }
      // Only separator rows: the line is judged by the tests below.
      if (r.index != i) no_table_until = r.index;
    }

    std::size_t heading_body = 0;
    if (const int level = heading_level(line, &heading_body); level > 0) {
      const std::u32string_view body = line.substr(heading_body);
      std::u32string& cleaned = scratch;
      cleaned.clear();
      append_clean_inline(body, cleaned);
      objects.emplace_back("heading", arena_.keep(cleaned), start, start + line.size(),
                           level, extra_map{{extra_key::raw, std::u32string(body)}});
      advance();
      continue;
    }

    const char32_t c0 = trimmed[0];
    if ((c0 == U'-' || c0 == U'*' || c0 == U'_') && is_rule(trimmed)) {
      objects.emplace_back("rule", U"", start, start + line.size());
      advance();
      continue;
    }

    if (c0 == U'>') {
      std::u32string& collected = scratch;
      collected.clear();
      bool first = true;
      std::size_t body = 0;
      while (i < n && (body = quote_body(lines[i])) != std::u32string_view::npos) {
        if (!first) collected += U'\n';
        first = false;
        append_clean_inline(lines[i].substr(body), collected);
        advance();
      }
      objects.emplace_back("quote", arena_.keep(collected), start, pos);
      continue;
    }

    if (item_parts item; match_item(line, item)) {
      step r = parse_list(lines, i, pos, item.numbered());
      objects.push_back(std::move(*r.object));
      i = r.index;
      pos = r.pos;
      continue;
    }

    std::u32string& joined = scratch;
    joined.clear();
    append_clean_inline(line, joined);
    advance();
    while (i < n) {
      const std::u32string_view l = lines[i];
      if (trim(l).empty() || is_table_start(lines, i) || is_heading_start(l) || is_item_line(l) ||
          is_quote_line(l))
        break;
      joined += U' ';  // also for a line that cleans to nothing
      append_clean_inline(l, joined);
      advance();
    }
    objects.emplace_back("paragraph", arena_.keep(trim(joined)), start, pos);
  }
}

mdparser::step mdparser::parse_table(const lines_t& lines, std::size_t i, std::size_t pos) const {
  // The cleaned cells are written as the table's text (cells joined by " | ",
  // rows by line feeds) and read as slices of it; the source cells follow in
  // the same storage, unless every one of them reads as its cleaned form.
  shared_rows::builder cleaned(" | ", "\n"), raw;
  bool raw_is_cleaned = true;
  // Reused from row to row, and from table to table on a thread.
  thread_local std::vector<std::u32string_view> sources;  // the row's cells as written
  thread_local std::vector<std::pair<std::size_t, std::size_t>> spans;  // where they stand
  thread_local std::u32string cell;                       // a cleaned cell
  thread_local std::u32string squeezed;                   // a cell without its spaces
  struct release {
    ~release() {
      // The views point into this parser's text; a cell grown by a very
      // long line is given back.
      constexpr std::size_t KEEP = std::size_t{1} << 16;
      sources.clear();
      if (sources.capacity() > KEEP) std::vector<std::u32string_view>().swap(sources);
      if (spans.capacity() > KEEP) std::vector<std::pair<std::size_t, std::size_t>>().swap(spans);
      if (cell.capacity() > KEEP) std::u32string().swap(cell);
      if (squeezed.capacity() > KEEP) std::u32string().swap(squeezed);
    }
  } const done;
  const std::size_t start = pos;  // a table may begin with separator rows
  const std::size_t n = lines.size();
  while (i < n) {
    const std::u32string_view line = lines[i];
    if (!contains(line, U'|')) break;
    split_table_row(line, spans);
    sources.clear();
    for (const auto& [a, b] : spans) sources.push_back(trim(line.substr(a, b - a)));
    if (sources.size() < 2) break;

    bool separator = true;
    bool same = true;
    for (const std::u32string_view source : sources) {
      cell.clear();
      append_clean_inline(source, cell);
      // Compared as bytes: the character-wise compare of UTF-32 texts
      // orders them, which an equality test does not need.
      same = same && cell.size() == source.size() &&
             std::memcmp(cell.data(), source.data(), cell.size() * sizeof(char32_t)) == 0;
      if (separator) {
        squeezed.clear();
        for (char32_t ch : cell)
          if (ch != U' ') squeezed.push_back(ch);
        separator = is_table_separator_cell(squeezed);
      }
      cleaned.add(cell);
    }
    pos += line.size() + 1;
    ++i;
    if (separator) {
      cleaned.drop_row();
      continue;
    }
    cleaned.end_row();
    raw_is_cleaned = raw_is_cleaned && same;
    for (const std::u32string_view source : sources) raw.add(source);
    raw.end_row();
  }
  if (cleaned.rows() == 0) return {std::nullopt, i, pos};

  const std::size_t text_bytes = cleaned.bytes().size();
  auto store = std::make_shared<std::string>();
  store->reserve(text_bytes + (raw_is_cleaned ? 0 : raw.bytes().size()));
  *store += cleaned.bytes();
  if (!raw_is_cleaned) *store += raw.bytes();
  const text::shared_text::storage shared = std::move(store);
  text::shared_text table_text =
      text_bytes == 0 ? text::shared_text() : text::shared_text::of_bytes(shared, 0, text_bytes, cleaned.points());
  auto rows = std::make_shared<const shared_rows>(std::move(cleaned).finish(shared, 0));
  std::shared_ptr<const shared_rows> raw_rows =
      raw_is_cleaned ? rows : std::make_shared<const shared_rows>(std::move(raw).finish(shared, text_bytes));
  mdobject table("table", std::move(table_text), start, pos, 0,
                 extra_map{{extra_key::rows, rows},
                           {extra_key::raw_rows, raw_rows},
                           {extra_key::source_start, static_cast<std::int64_t>(start)},
                           {extra_key::source_end, static_cast<std::int64_t>(pos)}});
  return {std::move(table), i, pos};
}

mdparser::step mdparser::parse_list(const lines_t& lines, std::size_t i, std::size_t pos,
                                    bool ordered) const {
  const std::size_t start = pos;
  const std::size_t n = lines.size();
  // The items joined by line feeds, as the list's text; each item is then a
  // slice of it. `bounds` holds where each one starts and its length. These
  // and the item being read keep their memory from list to list on a thread;
  // what a very long list grew is given back when it is done.
  struct buffers {
    std::u32string joined, item;
    std::vector<std::pair<std::size_t, std::size_t>> bounds;
    std::vector<item_meta> meta;
    std::vector<std::size_t> byte_ends;  // where each item's bytes end
  };
  thread_local buffers kept;
  struct release {
    buffers& b;
    ~release() {
      constexpr std::size_t KEEP = std::size_t{1} << 16;
      b.joined.clear();
      b.item.clear();
      b.bounds.clear();
      b.meta.clear();
      b.byte_ends.clear();
      if (b.joined.capacity() > KEEP) std::u32string().swap(b.joined);
      if (b.item.capacity() > KEEP) std::u32string().swap(b.item);
      if (b.bounds.capacity() > KEEP) decltype(b.bounds)().swap(b.bounds);
      if (b.meta.capacity() > KEEP) decltype(b.meta)().swap(b.meta);
      if (b.byte_ends.capacity() > KEEP) decltype(b.byte_ends)().swap(b.byte_ends);
    }
  } const done{kept};
  std::u32string& joined = kept.joined;
  std::u32string& item = kept.item;
  auto& bounds = kept.bounds;
  auto& meta = kept.meta;

  std::int64_t base = 0;
  item_parts p;
  // Whether `p` already holds the parts of lines[i], read by a test before.
  bool matched = i < n && match_item(lines[i], p);
  if (matched) base = indent_width(lines[i].substr(0, p.indent_end));

  auto advance = [&] {
    pos += lines[i].size() + 1;
    ++i;
  };

  while (i < n) {
    const std::u32string_view line = lines[i];
    if (!matched && !match_item(line, p)) break;
    matched = false;
    const std::int64_t width = indent_width(line.substr(0, p.indent_end));
    const std::int64_t level = width < base ? 0 : (width - base) / 2;
    item_meta entry{level, p.numbered(), std::nullopt};
    if (p.numbered())
      entry.number = decimal_number(line.substr(p.digits_start, p.digits_end - p.digits_start));
    // The non-empty parts joined by one space.
    item.clear();
    append_clean_inline(line.substr(p.body), item);
    advance();

    while (i < n) {
      const std::u32string_view l = lines[i];
      const std::u32string_view t = trim(l);
      if (t.empty()) break;
      if (match_item(l, p)) {
        matched = true;
        break;
      }
      if (is_heading_start(l) || is_quote_line(l) || is_fence_line(t) || is_table_start(lines, i)) break;
      // Only a part that cleans to some text is added, after one space.
      const std::size_t before = item.size();
      if (!item.empty()) item += U' ';
      const std::size_t mark = item.size();
      append_clean_inline(l, item);
      if (item.size() == mark) item.resize(before);
      advance();
    }
    const std::u32string_view kept = trim(item);
    if (!bounds.empty()) joined += U'\n';
    bounds.emplace_back(joined.size(), kept.size());
    joined += kept;
    meta.push_back(std::move(entry));

    if (i < n && trim(lines[i]).empty()) {
      std::size_t k = i;
      while (k < n && trim(lines[k]).empty()) ++k;
      if (k < n && match_item(lines[k], p)) {
        matched = true;
        while (i < k) advance();
        continue;
      }
      break;
    }
  }

  const text::shared_text all = list_arena_.keep(joined);
  list_items items;
  items.reserve(bounds.size());
  // Where each item's bytes lie. An ASCII list's bytes are its characters.
  // Otherwise the items are told apart by the line feeds between them (an
  // item is read from one line and holds none); should the count of line
  // feeds not agree, the bytes are counted item by item.
  const std::string_view bytes = all.utf8();
  std::vector<std::size_t>& byte_ends = kept.byte_ends;
  const auto split = [&] {
    if (all.ascii()) {
      for (const auto& [at, length] : bounds) byte_ends.push_back(at + length);
      return;
    }
    std::size_t from = 0;
    for (std::size_t k = 0; k < bounds.size(); ++k) {
      const char* lf = from < bytes.size()
                           ? static_cast<const char*>(std::memchr(bytes.data() + from, '\n', bytes.size() - from))
                           : nullptr;
      const bool last = k + 1 == bounds.size();
      if (last != (lf == nullptr)) break;
      const std::size_t end = last ? bytes.size() : static_cast<std::size_t>(lf - bytes.data());
      byte_ends.push_back(end);
      from = end + 1;
    }
    if (byte_ends.size() == bounds.size()) return;
    byte_ends.clear();
    const std::u32string_view chars = joined;
    std::size_t cp = 0, byte = 0;
    for (const auto& [at, length] : bounds) {
      for (; cp < at + length; ++cp) byte += text::utf8_length(chars[cp]);
      byte_ends.push_back(byte);
    }
  };
  split();
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    const std::size_t length = bounds[k].second;
    const std::size_t end = byte_ends[k];
    const std::size_t bytes_of = all.ascii() ? length : end - (k == 0 ? 0 : byte_ends[k - 1] + 1);
    items.push_back(text::shared_text::of_bytes(all.shared_storage(), all.offset() + end - bytes_of, bytes_of, length));
  }
  mdobject list(ordered ? "olist" : "list", all, start, pos, 0,
                extra_map{{extra_key::items, share(std::move(items))},
                          // Exact sizes: a document holds tens of thousands of these lists.
                          {extra_key::item_meta, share(std::vector<item_meta>(std::make_move_iterator(meta.begin()),
                                                                              std::make_move_iterator(meta.end())))}});
  return {std::move(list), i, pos};
}

}  // namespace velmora
