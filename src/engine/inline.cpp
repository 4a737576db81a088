// Inline cleanup: inline Markdown and HTML to speakable wording. Each step
// reads the whole output of the step before it. A step runs only when the
// character every one of its matches needs is present, which leaves the
// result unchanged and keeps plain lines cheap.
#include "engine/link_scan.hpp"
#include "engine/mdparser.hpp"
#include "engine/patterns.hpp"
#include "text/splice.hpp"
#include "text/whitespace.hpp"

namespace velmora {
namespace {

std::u32string replace_links(const std::u32string& s, detail::link_form form,
                             std::u32string_view lead) {
  text::splice result(s);
  detail::scan_links(s, form, [&](const detail::link_match& m) {
    result.replace(m.start, m.end)
        .append(lead)
        .append(s, m.label_start, m.label_end - m.label_start);
  });
  return std::move(result).finish();
}

// "<[^>]+>" removed: from each "<" to the next ">" with at least one
// character between them.
std::u32string remove_tags(const std::u32string& s) {
  text::splice result(s);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = s.find(U'<', pos);
    if (open == std::u32string::npos) break;
    const std::size_t close = s.find(U'>', open + 1);
    if (close == std::u32string::npos) break;
    if (close == open + 1) {
      pos = open + 1;
      continue;
    }
    result.replace(open, close + 1);
    pos = close + 1;
  }
  return std::move(result).finish();
}

}  // namespace

std::u32string mdparser::clean_inline(std::u32string_view input) const {
  // The characters that some step needs. No step brings one of them in, so
  // what is missing from the input stays missing and its steps are skipped.
  bool lt = false, bracket = false, bang = false, star = false, under = false, tick = false;
  for (char32_t c : input) {
    switch (c) {
      case U'<': lt = true; break;
      case U'[': bracket = true; break;
      case U'!': bang = true; break;
      case U'*': star = true; break;
      case U'_': under = true; break;
      case U'`': tick = true; break;
      default: break;
    }
  }
  if (!(lt || bracket || star || under || tick)) return std::u32string(text::trim(input));

  const auto& P = detail::pats();
  const bool f = reader_options.show_formatting;
  std::u32string s(input);

  auto wrap = [f](std::u32string_view word) {
    return [f, word](const text::match& m, std::u32string& out) {
      if (f) {
        out += word;
        out += U'(';
      }
      out += m.str(1);
      if (f) out += U')';
    };
  };

  if (lt) {
    s = detail::replace_from_prefix(s, P.sup_prefix, P.sup,
                                    [](const text::match& m, std::u32string& out) {
                                      out += U" superscript(";
                                      out += m.str(1);
                                      out += U')';
                                    });
    s = detail::replace_from_prefix(s, P.html_bold_prefix, P.html_bold, wrap(U"bold"));
    s = detail::replace_from_prefix(s, P.html_italic_prefix, P.html_italic, wrap(U"italic"));
  }
  if (bracket) {
    if (bang) s = replace_links(s, detail::link_form::image_inline, U"Image: ");
    s = replace_links(s, detail::link_form::link_inline, U"Link: ");
    if (bang) s = replace_links(s, detail::link_form::image_reference, U"Image: ");
    s = replace_links(s, detail::link_form::link_reference, U"Link: ");
  }
  if (star) s = P.bold_star.replace(s, wrap(U"bold"));
  if (under) s = P.bold_under.replace(s, wrap(U"bold"));
  if (star) s = P.italic_star.replace(s, wrap(U"italic"));
  if (under) s = P.italic_under.replace(s, wrap(U"italic"));
  if (lt) s = remove_tags(s);
  if (tick) std::erase(s, U'`');
  return std::u32string(text::trim(s));
}

}  // namespace velmora
