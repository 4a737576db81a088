// Outline entries and their nesting under the headings.
#include "panel/outline_tree.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <tuple>
#include <utility>

#include "engine/link_scan.hpp"
#include "text/whitespace.hpp"

namespace velmora::panel {

std::u32string_view first_line(std::u32string_view text) {
  const auto it = std::find_if(text.begin(), text.end(), text::is_line_break);
  return text.substr(0, static_cast<std::size_t>(it - text.begin()));
}

namespace {

bool outline_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 6> KINDS{"heading", "list", "olist", "table", "quote", "code"};
  return std::find(KINDS.begin(), KINDS.end(), kind) != KINDS.end();
}

void add_block(std::vector<outline_entry>& entries, const mdobject& block, std::size_t start, std::size_t end) {
  entries.push_back({mdobject(block.type, {}, start, end, block.level), std::u32string(first_line(block.speakable()))});
}

bool by_place(const outline_entry& a, const outline_entry& b) {
  return std::tie(a.object.start, a.object.end) < std::tie(b.object.start, b.object.end);
}

// Adds the inline links of the source to the blocks' entries, sorted as a
// stable sort of the blocks followed by the links would sort them. A long
// document has a great many links: their texts are slices of one shared
// text, their targets live in one shared list and their extra maps in a few
// shared buffers.
std::vector<outline_entry> with_links(std::vector<outline_entry> blocks, std::u32string_view source) {
  std::vector<detail::link_match> found;
  detail::scan_links(source, detail::link_form::link_target,
                     [&](const detail::link_match& m) { found.push_back(m); });
  auto texts = std::make_shared<std::u32string>();
  auto targets = std::make_shared<std::vector<std::u32string>>();
  std::size_t length = 0;
  for (const auto& m : found) length += m.label_end - m.label_start;
  texts->reserve(length);
  targets->reserve(found.size());
  for (const auto& m : found) {
    texts->append(source.substr(m.label_start, m.label_end - m.label_start));
    targets->emplace_back(source.substr(m.dest_start, m.dest_end - m.dest_start));
  }
  const text::shared_text::storage all_texts = std::move(texts);
  extra_arena extras(std::clamp<std::size_t>(found.size(), 256, std::size_t{1} << 16));
  std::vector<outline_entry> links;
  links.reserve(found.size());
  std::size_t at = 0;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const auto& m = found[k];
    text::shared_text text(all_texts, at, m.label_end - m.label_start);
    at += text.size();
    std::u32string label = U"Link: ";
    label += text.view();
    links.push_back({mdobject("link", std::move(text), m.start, m.end, 0,
                              extras.keep({{extra_key::target,
                                            std::shared_ptr<const std::u32string>(targets, &(*targets)[k])}})),
                     std::move(label)});
  }
  std::vector<detail::link_match>().swap(found);
  // Both lists are in document order; on the same place the block comes first.
  std::vector<outline_entry> entries;
  entries.reserve(blocks.size() + links.size());
  std::merge(std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()),
             std::make_move_iterator(links.begin()), std::make_move_iterator(links.end()),
             std::back_inserter(entries), by_place);
  if (!std::is_sorted(entries.begin(), entries.end(), by_place))
    std::stable_sort(entries.begin(), entries.end(), by_place);
  return entries;
}

}  // namespace

std::vector<outline_entry> outline_items(const mdparser& parser) {
  std::vector<outline_entry> entries;
  for (const mdobject& block : parser.objects)
    if (outline_kind(block.type)) add_block(entries, block, block.start, block.end);
  return with_links(std::move(entries), parser.text);
}

std::optional<std::vector<outline_entry>> outline_items(const std::vector<block_place>& blocks,
                                                        const mdview& view, std::u32string_view source) {
  std::vector<outline_entry> entries;
  const std::vector<mdobject>& objs = view.objects;
  for (const block_place& b : blocks) {
    if (!outline_kind(b.kind)) continue;
    // The copy starts the block's rendering; finer objects may share that start.
    auto it = std::lower_bound(objs.begin(), objs.end(), b.reader_start,
                               [](const mdobject& o, std::size_t at) { return o.start < at; });
    for (; it != objs.end() && it->start == b.reader_start; ++it)
      if (it->type == b.kind && it->extra.integer(extra_key::source_start) == static_cast<std::int64_t>(b.start))
        break;
    if (it == objs.end() || it->start != b.reader_start) return std::nullopt;
    add_block(entries, *it, b.start, b.end);
  }
  return with_links(std::move(entries), source);
}

std::vector<int> outline_parents(const std::vector<outline_entry>& entries) {
  std::vector<int> parents;
  parents.reserve(entries.size());
  std::vector<std::pair<int, int>> heading_stack;  // (level, entry index), innermost last
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const mdobject& obj = entries[i].object;
    if (obj.type == "heading") {
      while (!heading_stack.empty() && heading_stack.back().first >= obj.level) heading_stack.pop_back();
      parents.push_back(heading_stack.empty() ? -1 : heading_stack.back().second);
      heading_stack.emplace_back(obj.level, static_cast<int>(i));
    } else {
      parents.push_back(heading_stack.empty() ? -1 : heading_stack.back().second);
    }
  }
  return parents;
}

}  // namespace velmora::panel
