// Caret mapping between the editor and the reader.
#include "panel/caret_map.hpp"

#include <algorithm>

namespace velmora::panel {

std::vector<block_span> block_spans(const mdparser& parser) { return block_places(parser.objects); }

std::optional<block_span> block_at(const std::vector<block_span>& blocks, std::size_t pos) {
  const auto it = std::lower_bound(blocks.begin(), blocks.end(), pos,
                                   [](const block_span& b, std::size_t p) { return b.end < p; });
  if (it == blocks.end() || it->start > pos) return std::nullopt;
  return *it;
}

const mdobject* block_copy(const mdview& view, const block_span& block) {
  if (block.kind == "blank") return nullptr;
  // The copy comes first among the objects that start where it does.
  auto it = std::lower_bound(view.objects.begin(), view.objects.end(), block.reader_start,
                             [](const mdobject& o, std::size_t p) { return o.start < p; });
  for (; it != view.objects.end() && it->start == block.reader_start; ++it) {
    const auto s = it->extra.integer(extra_key::source_start);
    if (it->type == block.kind && s && *s >= 0 && static_cast<std::size_t>(*s) == block.start) return &*it;
  }
  return nullptr;
}

std::size_t reader_target(std::optional<std::size_t> block_start, const mdview& view) {
  if (!block_start) return 0;
  for (const mdobject& o : view.objects) {
    const auto s = o.extra.integer(extra_key::source_start);
    if (s && *s >= 0 && static_cast<std::size_t>(*s) == *block_start) return o.start;
  }
  return 0;
}

std::size_t reader_target(const mdparser& parser, const mdview& view,
                          std::optional<std::size_t> source_pos) {
  if (!source_pos) return 0;
  const mdobject* block = parser.object_at_markdown_pos(*source_pos);
  return block ? reader_target(block->start, view) : 0;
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
