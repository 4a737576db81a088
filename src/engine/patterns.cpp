#include "engine/patterns.hpp"

#include "text/splice.hpp"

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

bool replace_from_prefix_into(
    std::u32string_view s, const text::regex& prefix, const text::regex& full,
    text::function_ref<void(const text::match&, std::u32string&)> fn, std::u32string& out) {
  text::splice result(s, out);
  for_each_from_prefix(s, prefix, full,
                       [&](const text::match& m) { fn(m, result.replace(m.start(), m.end())); });
  return std::move(result).finish_into();
}

}  // namespace velmora::detail
