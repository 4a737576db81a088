// Link destination classification.
#include "panel/link_target.hpp"

#include <algorithm>
#include <array>

#include "text/whitespace.hpp"

namespace velmora::panel {

// A colon at position 0, or no colon at all, gives no scheme. Any of the allowed characters may
// come first, so "mailto:a@b" gives "mailto".
std::u32string_view url_scheme(std::u32string_view target) {
  const std::size_t colon = target.find(U':');
  if (colon == std::u32string_view::npos || colon == 0) return {};
  const std::u32string_view scheme = target.substr(0, colon);
  const bool ok = std::all_of(scheme.begin(), scheme.end(), [](char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'+' ||
           c == U'-' || c == U'.';
  });
  return ok ? scheme : std::u32string_view{};
}

// A blank target is `empty` with no text. ASCII-only lower-casing lets "HTTPS:" launch, while
// "docs/a.md" has no scheme and is refused.
link_decision classify_link(std::u32string_view raw_target) {
  std::u32string target(text::trim(raw_target));
  if (target.empty()) return {link_verdict::empty, {}};
  std::u32string scheme(url_scheme(target));
  for (char32_t& c : scheme)
    if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
  static constexpr std::array<std::u32string_view, 3> SAFE{U"http", U"https", U"mailto"};
  const bool safe = std::find(SAFE.begin(), SAFE.end(), scheme) != SAFE.end();
  return {safe ? link_verdict::launch : link_verdict::refused, std::move(target)};
}

}  // namespace velmora::panel
