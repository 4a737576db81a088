// Texts of the insert commands.
#include "panel/insert_text.hpp"

#include <algorithm>

#include "engine/mdobject.hpp"
#include "text/regex.hpp"
#include "text/whitespace.hpp"

namespace velmora::panel {

// Clamps the caret to the text, then looks for a line feed before it and one at or after it. For
// "ab\ncd", caret 3 gives {3, 5} and caret 2, on the line feed, gives {0, 2}.
text_range caret_line(std::u32string_view text, std::size_t caret) {
  caret = std::min(caret, text.size());
  // The caret 0 case avoids `caret - 1` wrapping round; starting the search at `caret - 1` means a
  // caret just after a line feed begins the next line.
  const std::size_t lf_before = caret == 0 ? std::u32string_view::npos : text.rfind(U'\n', caret - 1);
  const std::size_t start = lf_before == std::u32string_view::npos ? 0 : lf_before + 1;
  const std::size_t lf_after = text.find(U'\n', caret);
  return {start, lf_after == std::u32string_view::npos ? text.size() : lf_after};
}

std::u32string strip_heading_marker(std::u32string_view line) {
  // Built once and shared by every call. At least one white-space character must follow the marks,
  // so "#Title" and a run of seven '#' come back unchanged.
  static const text::regex marker("^#{1,6}\\s+");
  text::match m;
  if (marker.match_at(line, 0, &m)) return std::u32string(line.substr(m.end()));
  return std::u32string(line);
}

// A negative level counts as zero, which leaves a line that begins with the space. For example,
// level 2 and "  Title " give "## Title".
std::u32string heading_line(int level, std::u32string_view answer) {
  return std::u32string(static_cast<std::size_t>(std::max(level, 0)), U'#') + U' ' +
         std::u32string(text::trim(answer));
}

// Blank lines are skipped and use no number. Leading spaces are rounded down to an even count:
// "a", "", "   b" ordered gives "1. a" and then "  2. b".
std::optional<std::u32string> list_markdown(std::u32string_view field, bool ordered) {
  std::u32string out;
  std::size_t count = 0;
  for (std::u32string_view line : text::split_lines(field)) {
    if (text::trim(line).empty()) continue;
    line = text::trim_right(line);
    std::size_t leading = 0;
    while (leading < line.size() && line[leading] == U' ') ++leading;
    const std::u32string marker = ordered ? to_u32(static_cast<std::int64_t>(count) + 1) + U". " : U"- ";
    // The post-increment puts a line feed before every item but the first.
    if (count++) out += U'\n';
    out += std::u32string(leading / 2 * 2, U' ') + marker + std::u32string(text::trim_left(line));
  }
  if (count == 0) return std::nullopt;
  return out;
}

// A blank label falls back to the trimmed URL. The title is not trimmed, and its double quotes get
// a backslash: label "", url " x.org " and title `a"b` give `[x.org](x.org "a\"b")`.
std::optional<std::u32string> link_markdown(std::u32string_view label, std::u32string_view url,
                                            std::u32string_view title) {
  const std::u32string_view target = text::trim(url);
  if (target.empty()) return std::nullopt;
  label = text::trim(label);
  std::u32string out = U"[";
  out += label.empty() ? target : label;
  out += U"](";
  out += target;
  if (!title.empty()) {
    out += U" \"";
    for (char32_t c : title) {
      if (c == U'"') out += U'\\';
      out += c;
    }
    out += U'"';
  }
  return out + U")";
}

// Every line from split_lines gets the marker, blank ones included.
std::u32string quote_markdown(std::u32string_view answer) {
  std::u32string out;
  bool first = true;
  for (std::u32string_view line : text::split_lines(answer)) {
    if (!first) out += U'\n';
    first = false;
    out += U"> ";
    out += line;
  }
  return out;
}

// The answer goes in as given, untrimmed, with no info string on the opening fence.
std::u32string code_block_markdown(std::u32string_view answer) {
  return U"```\n" + std::u32string(answer) + U"\n```";
}

}  // namespace velmora::panel
