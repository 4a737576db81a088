// The benchmark's input generator. It uses std::mt19937_64, whose output the
// C++ standard fixes, and its own range reduction, so a seed gives the same
// corpus with every compiler and standard library.
#include "corpus.hpp"

#include <array>
#include <random>
#include <string_view>

namespace velmora::bench {
namespace {

// Appends each part in turn: one growing string, no temporaries.
template <class... Parts>
void append(std::string& out, const Parts&... parts) {
  (out.append(parts), ...);
}

// Wraps one seeded std::mt19937_64 that every random choice below draws from in program order. The
// output therefore depends on the order and number of calls as well as the seed: adding, removing
// or reordering a single draw changes every block generated after it.
class generator {
 public:
  explicit generator(std::uint64_t seed) : rng_(seed) {}

  // Reduces a 64-bit draw to [0, n) by remainder instead of a standard distribution, whose
  // algorithm each library may choose. For example, below(6) yields 0..5. n must be at least 1.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  // True with about percent/100 odds. For example, chance(30) is true when below(100) gives 0..29.
  bool chance(std::size_t percent) { return below(100) < percent; }
  template <std::size_t N>
  std::string_view pick(const std::array<std::string_view, N>& a) {
    // Uniform pick of one element; N comes from the array's type, so the bound always equals the
    // table's size.
    return a[below(N)];
  }

  std::string word();
  std::string inline_piece();
  std::string sentence(std::size_t min_words, std::size_t max_words);
  void block(std::string& out);

 private:
  void heading(std::string& out);
  void paragraph(std::string& out);
  void bullet_list(std::string& out);
  void numbered_list(std::string& out);
  void table(std::string& out);
  void fenced_code(std::string& out);
  void quote(std::string& out);
  void comment(std::string& out);
  void references(std::string& out);

  std::mt19937_64 rng_;
};

// The vocabulary for every sentence and table cell. The later entries are multi-byte UTF-8
// (accented Latin, CJK, emoji, Greek), so the corpus exercises decoding and non-ASCII width.
constexpr std::array<std::string_view, 40> WORDS{
    "the",    "reader",  "speaks",   "every",   "line",     "of",     "a",        "document",
    "with",   "links",   "and",      "tables",  "markdown", "editor", "screen",   "text",
    "quick",  "brown",   "fox",      "jumps",   "over",     "lazy",   "dog",      "list",
    "item",   "number",  "heading",  "quote",   "code",     "block",  "café",     "naïve",
    "Zürich", "señor",   "日本語",   "中文",    "한국어",   "😀",     "🎉",       "Ελληνικά"};

// Link targets of several forms: absolute, relative, query with '&', mailto, and destinations that
// contain parentheses.
constexpr std::array<std::string_view, 8> URLS{
    "https://example.com/",
    "http://example.org/docs/page.html",
    "https://en.wikipedia.org/wiki/Markdown_(markup)",
    "docs/guide.md",
    "../images/pic.png",
    "https://example.com/search?q=a&b=c",
    "mailto:someone@example.com",
    "https://example.net/path_(with)_parens"};

std::string generator::word() { return std::string(pick(WORDS)); }

// The word and URL are drawn before the switch even when the chosen case ignores them, so every
// call spends those two draws. Cases 0..14 each build one inline construct; below(20) landing on
// 15..19 (a quarter of calls) returns the bare word.
std::string generator::inline_piece() {
  const std::string w = word();
  const std::string url(pick(URLS));
  switch (below(20)) {
    case 0: return "**" + w + " " + word() + "**";
    case 1: return "__" + w + "__";
    case 2: return "*" + w + "*";
    case 3: return "_" + w + "_";
    case 4: return "<b>" + w + "</b>";
    case 5: return "<em>" + w + "</em>";
    case 6: return w + "<sup>" + std::to_string(below(10)) + "</sup>";
    case 7: return "`" + w + "()`";
    case 8: return "[" + w + " " + word() + "](" + url + ")";
    case 9: return "[" + w + "](" + url + " \"" + word() + " title\")";
    case 10: return "[" + w + "](<" + url + ">)";
    // Labels ref0..ref19 are the same range that references() defines, but a given label need not
    // be defined anywhere in the document.
    case 11: return "[" + w + "][ref" + std::to_string(below(20)) + "]";
    case 12: return "![" + w + "](" + url + ")";
    case 13: return "<!-- " + w + " note -->";
    case 14: return "<strong>" + w + "</strong> <i>" + word() + "</i>";
    default: return w;
  }
}

std::string generator::sentence(std::size_t min_words, std::size_t max_words) {
  // Word count is uniform over [min_words, max_words]. For example, sentence(6, 18) takes 6 +
  // below(13), which is 6..18 words.
  const std::size_t n = min_words + below(max_words - min_words + 1);
  std::string s;
  for (std::size_t k = 0; k < n; ++k) {
    if (k) s += ' ';
    // Each word has a 30% chance of being an inline construct instead of plain text.
    s += chance(30) ? inline_piece() : word();
  }
  // Only an ASCII lowercase first byte is capitalised. A sentence opening with '*', '[', '<' or a
  // multi-byte word keeps its first character unchanged.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  s += chance(80) ? "." : "!";
  return s;
}

void generator::heading(std::string& out) {
  // Heading level 1..6 from 1 + below(6).
  out.append(1 + below(6), '#');
  out += ' ';
  out += sentence(2, 6);
  out += '\n';
}

void generator::paragraph(std::string& out) {
  // 1 to 5 lines with no blank line between them, so together they form one paragraph; block()
  // adds the blank line that closes it.
  const std::size_t lines = 1 + below(5);
  for (std::size_t k = 0; k < lines; ++k) {
    out += sentence(6, 18);
    out += '\n';
  }
}

void generator::bullet_list(std::string& out) {
  constexpr std::array<std::string_view, 3> MARKS{"- ", "* ", "+ "};
  // One marker is drawn for the whole list, so every item of the list uses the same marker
  // character.
  const std::string_view mark = pick(MARKS);
  const std::size_t items = 2 + below(8);
  std::size_t depth = 0;
  for (std::size_t k = 0; k < items; ++k) {
    // Two spaces per depth level, the width of the "- " marker, so each deeper item sits under the
    // previous item's text.
    out.append(depth * 2, ' ');
    out += mark;
    out += sentence(2, 10);
    out += '\n';
    if (chance(20)) {  // a continuation line of the item
      // Indented two past the item's marker, in line with the item's text, so this line continues
      // the item.
      out.append(depth * 2 + 2, ' ');
      out += sentence(2, 6);
      out += '\n';
    }
    // Depth changes by at most one level per item and is capped at 4: a 35% chance to go deeper,
    // and only if that fails, a 40% chance to come back up.
    if (depth < 4 && chance(35)) ++depth;
    else if (depth > 0 && chance(40)) --depth;
  }
}

void generator::numbered_list(std::string& out) {
  const std::size_t items = 2 + below(8);
  std::size_t depth = 0;
  for (std::size_t k = 0; k < items; ++k) {
    // Three spaces per level, the width of a one-digit "N. " marker.
    out.append(depth * 3, ' ');
    // At depth 1, half the items use a bullet, mixing bullets into the numbered list. The other
    // items are numbered by position (k + 1), with '.' four times in five and ')' otherwise.
    if (depth == 1 && chance(50)) out += "- ";
    else append(out, std::to_string(k + 1), chance(80) ? ". " : ") ");
    out += sentence(2, 10);
    out += '\n';
    if (depth < 2 && chance(30)) ++depth;
    else if (depth > 0 && chance(40)) --depth;
  }
  // One time in five, a blank line and then one more item, numbered items + 1, at column 0.
  if (chance(20)) append(out, "\n", std::to_string(items + 1), ". ", sentence(2, 6), "\n");
}

void generator::table(std::string& out) {
  // 2..5 columns and 2..8 body rows. The header, delimiter and body rows all have cols cells, so
  // every row has the same width.
  const std::size_t cols = 2 + below(4);
  const std::size_t rows = 2 + below(7);
  out += '|';
  for (std::size_t c = 0; c < cols; ++c) append(out, " ", word(), " ", word(), " |");
  out += "\n|";
  // Delimiter cells for default, left, centre and right alignment.
  constexpr std::array<std::string_view, 4> SEPS{"---", ":---", ":---:", "----:"};
  for (std::size_t c = 0; c < cols; ++c) append(out, pick(SEPS), "|");
  out += '\n';
  for (std::size_t r = 0; r < rows; ++r) {
    out += '|';
    for (std::size_t c = 0; c < cols; ++c)
      append(out, " ", chance(30) ? inline_piece() : word(), " |");
    out += '\n';
  }
}

void generator::fenced_code(std::string& out) {
  // The empty string gives a fence with no info string.
  constexpr std::array<std::string_view, 4> LANGS{"", "cpp", "python", "sh"};
  const std::string fence = chance(80) ? "```" : "~~~";
  out += fence + std::string(pick(LANGS)) + '\n';
  const std::size_t lines = 2 + below(9);
  for (std::size_t k = 0; k < lines; ++k) {
    // Leading indent of 0, 4 or 8 spaces; inside the fence this indent is code content.
    out.append(below(3) * 4, ' ');
    // Every code line carries Markdown-looking text (emphasis, a link, an HTML tag) inside a
    // fenced block.
    append(out, "call(", word(), ", \"", word(), "\"); // *not* [a link](x) <b>\n");
  }
  out += fence + '\n';
}

void generator::quote(std::string& out) {
  const std::size_t lines = 1 + below(3);
  for (std::size_t k = 0; k < lines; ++k) append(out, "> ", sentence(4, 14), "\n");
}

void generator::comment(std::string& out) {
  // Half the time a one-line HTML comment; otherwise a multi-line one whose opener and closer sit
  // on their own lines.
  if (chance(50)) {
    append(out, "<!-- ", sentence(3, 8), " -->\n");
  } else {
    out += "<!--\n";
    const std::size_t lines = 1 + below(4);
    for (std::size_t k = 0; k < lines; ++k) out += sentence(3, 10) + '\n';
    out += "-->\n";
  }
}

void generator::references(std::string& out) {
  // 1..3 definitions with labels drawn from ref0..ref19, the range inline_piece() cites. Labels
  // are drawn independently, so one block can repeat a label.
  const std::size_t n = 1 + below(3);
  for (std::size_t k = 0; k < n; ++k) {
    append(out, "[ref", std::to_string(below(20)), "]: ", pick(URLS));
    if (chance(50)) append(out, " \"", word(), "\"");
    out += '\n';
  }
}

void generator::block(std::string& out) {
  // Cumulative thresholds on below(100): 12% headings, 28% paragraphs, 12% bullet lists, 10%
  // numbered lists, 10% tables, 8% fenced code, 8% quotes, 5% comments, 4% references and 3%
  // thematic breaks. For example, r = 45 is not below 40 but is below 52, so it gives a bullet
  // list.
  const std::size_t r = below(100);
  if (r < 12) heading(out);
  else if (r < 40) paragraph(out);
  else if (r < 52) bullet_list(out);
  else if (r < 62) numbered_list(out);
  else if (r < 72) table(out);
  else if (r < 80) fenced_code(out);
  else if (r < 88) quote(out);
  else if (r < 93) comment(out);
  else if (r < 97) references(out);
  else out += chance(50) ? "---\n" : "* * *\n";
  // The blank line after every block keeps neighbours apart, so two paragraphs or two lists stay
  // separate blocks.
  out += '\n';
}

}  // namespace

// Whole blocks are added until the size reaches bytes, so the text overshoots by part of one
// block. The title line is written even when bytes is 0. The extra 4096 reserved bytes leave room
// for that last block.
std::string mixed_corpus(std::size_t bytes, std::uint64_t seed) {
  generator g(seed);
  std::string out;
  out.reserve(bytes + 4096);
  out += "# Velmora benchmark corpus\n\n";
  while (out.size() < bytes) g.block(out);
  return out;
}

// Example: prefix "a ", unit "[", bytes 10 gives "a " followed by eight '['. When head is set,
// head is repeated up to bytes / 2 first, so middle lands near the midpoint. Whole copies are
// appended, so the text can pass a target by less than one copy.
std::string hostile_shape::make(std::size_t bytes) const {
  std::string out = prefix;
  out.reserve(bytes + unit.size() + middle.size());
  if (!head.empty())
    while (out.size() < bytes / 2) out += head;
  out += middle;
  while (out.size() < bytes) out += unit;
  return out;
}

std::vector<hostile_shape> hostile_shapes() {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t k = 0; k < n; ++k) out += s;
    return out;
  };
  std::string nesting;  // one list going 200 levels deep and back out
  // Bullet items indented 0 to 398 spaces (two per level), then numbered items from 398 back to 0,
  // for 400 lines in all.
  for (std::size_t d = 0; d < 200; ++d) nesting += std::string(d * 2, ' ') + "- item\n";
  for (std::size_t d = 200; d-- > 0;) nesting += std::string(d * 2, ' ') + "1. item\n";

  // A generator with its own fixed seed, separate from the corpus seed, gives the same 40-word
  // sentence on every run. The trailing space keeps repeated copies apart as separate words.
  const std::string mixed_line = generator(7).sentence(40, 40) + ' ';
  // Each entry is {name, prefix, unit} or {name, prefix, unit, head, middle}. For example, "many
  // `[` sharing one `](`" is '[' repeated to half the size, then "](" once, then 'x' to the end.
  return {
      {"`<!--` unclosed, many lines", "", "text <!-- never closed\n"},
      {"`<!--` unclosed, one line", "a ", "<!-- "},
      {"`[` without `]`, one line", "a ", "["},
      {"`[` without `]`, many lines", "", repeat("[", 200) + "\n"},
      {"`[a](x ` unclosed, one line", "", "[a](x "},
      {"`[a](x(y` runs, one line", "", "[a](x(y"},
      {"many `[` sharing one `](`", "", "x", "[", "]("},
      {"many `![` sharing one `](`", "", "x", "![", "]("},
      {"many `[` sharing one `](`, lines", "[a](b) ", std::string(79, 'x') + "\n", "[", "](\n"},
      {"long line of `*`", "a ", "*"},
      {"long line of `_`", "a ", "_"},
      {"alternating `*a`", "", "*a"},
      {"alternating `**a`", "", "**a"},
      {"alternating `_a`", "", "_a"},
      {"`<b` without `>`", "", "<b "},
      {"`<sup` without `>`", "", "<sup "},
      {"`<b>` never closed", "", "<b>x "},
      {"`<sup>` never closed", "", "<sup>x "},
      {"`bold(` never closed", "", "**a** bold( "},
      {"`|---|---|` rows only", "", "|---|---|\n"},
      {"very long mixed line", "", mixed_line},
      {"one long paragraph", "", mixed_line + "\n"},
      {"deep list nesting", "", nesting},
      {"long quote", "", "> " + mixed_line + "\n"},
  };
}

}  // namespace velmora::bench
