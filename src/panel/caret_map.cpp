// Caret mapping between the editor and the reader.
#include "panel/caret_map.hpp"

namespace velmora::panel {

std::size_t reader_target(const mdparser& parser, const mdview& view,
                          std::optional<std::size_t> source_pos) {
  if (!source_pos) return 0;
  const mdobject* block = parser.object_at_markdown_pos(*source_pos);
  if (!block) return 0;
  for (const mdobject& o : view.objects) {
    const auto s = o.extra.integer(extra_key::source_start);
    if (s && *s >= 0 && static_cast<std::size_t>(*s) == block->start) return o.start;
  }
  return 0;
}

std::size_t source_offset_at(const mdview& view, std::size_t reader_pos) {
  const mdobject* obj = view.object_at_pos(reader_pos);
  if (!obj) return 0;
  auto start_of = [](const mdobject& o) { return o.extra.integer(extra_key::source_start); };
  if (auto s = start_of(*obj)) return static_cast<std::size_t>(std::max<std::int64_t>(*s, 0));
  // List items and emphasis carry no range: the block that holds them does.
  // Every object with a source start carries its block's start, so the first
  // one that covers the caret will do.
  for (const mdobject& o : view.objects) {
    if (o.start > reader_pos) break;
    if (reader_pos <= o.end)
      if (auto s = start_of(o)) return static_cast<std::size_t>(std::max<std::int64_t>(*s, 0));
  }
  return 0;
}

}  // namespace velmora::panel
