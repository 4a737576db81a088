#include "engine/patterns.hpp"

namespace velmora::detail {

const patterns& pats() {
  static const patterns p;
  return p;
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

std::u32string replace_from_prefix(
    std::u32string_view s, const text::regex& prefix, const text::regex& full,
    text::function_ref<void(const text::match&, std::u32string&)> fn) {
  std::u32string out;
  std::size_t copied = 0;
  bool any = false;
  for_each_from_prefix(s, prefix, full, [&](const text::match& m) {
    out.append(s.substr(copied, m.start() - copied));
    fn(m, out);
    copied = m.end();
    any = true;
  });
  if (!any) return std::u32string(s);
  out.append(s.substr(copied));
  return out;
}

}  // namespace velmora::detail
