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

// With no line break the whole text is returned.
std::u32string_view first_line(std::u32string_view text) {
  const auto it = std::find_if(text.begin(), text.end(), text::is_line_break);
  return text.substr(0, static_cast<std::size_t>(it - text.begin()));
}

namespace {

// Only these six block kinds get outline entries; paragraphs and other kinds are left out.
bool outline_kind(std::string_view kind) {
  static constexpr std::array<std::string_view, 6> KINDS{"heading", "list", "olist", "table", "quote", "code"};
  return std::find(KINDS.begin(), KINDS.end(), kind) != KINDS.end();
}

// A block of the outline: the object whose kind, level and wording it takes
// (the source block, or its reader copy) and the block's source range.
struct outline_block {
  // This is borrowed from the parser's or the view's objects, so it is valid only while they live.
  const mdobject* object;
  std::size_t start;
  std::size_t end;
};

// The blocks come in the order of `parser.objects`, each with its own source range.
std::vector<outline_block> blocks_of(const mdparser& parser) {
  std::vector<outline_block> out;
  for (const mdobject& block : parser.objects)
    if (outline_kind(block.type)) out.push_back({&block, block.start, block.end});
  return out;
}

// Each block's reader copy starts the block's rendering and records the
// block's source start; finer objects may share that start.
std::optional<std::vector<outline_block>> blocks_of(const std::vector<block_place>& blocks, const mdview& view) {
  std::vector<outline_block> out;
  const std::vector<mdobject>& objs = view.objects;
  for (const block_place& b : blocks) {
    if (!outline_kind(b.kind)) continue;
    // The lower_bound needs the view's objects sorted by start. The scan then walks every object
    // at that start for the one of the block's kind whose recorded source start is the block's,
    // since finer objects can share the start.
    auto it = std::lower_bound(objs.begin(), objs.end(), b.reader_start,
                               [](const mdobject& o, std::size_t at) { return o.start < at; });
    for (; it != objs.end() && it->start == b.reader_start; ++it)
      if (it->type == b.kind && it->extra.integer(extra_key::source_start) == static_cast<std::int64_t>(b.start))
        break;
    // When the scan finds no such copy, the whole rendering is rejected rather than given a
    // partial outline.
    if (it == objs.end() || it->start != b.reader_start) return std::nullopt;
    out.push_back({&*it, b.start, b.end});
  }
  return out;
}

// These are collected in the order scan_links reports them, which in_order takes as document
// order.
std::vector<detail::link_match> links_of(std::u32string_view source) {
  std::vector<detail::link_match> found;
  detail::scan_links(source, detail::link_form::link_target,
                     [&](const detail::link_match& m) { found.push_back(m); });
  return found;
}

// The label is the first line of the block's spoken text.
std::u32string block_label(const mdobject& block) { return std::u32string(first_line(block.speakable())); }

// For example, a link labelled "docs" gives "Link: docs".
std::u32string link_label(std::u32string_view source, const detail::link_match& m) {
  std::u32string label = U"Link: ";
  label += source.substr(m.label_start, m.label_end - m.label_start);
  return label;
}

// Both lists are in document order: taken together by (start, end), the
// block first on the same place, as a stable sort of the blocks followed by
// the links orders them.
template <class OnBlock, class OnLink>
void in_order(const std::vector<outline_block>& blocks, const std::vector<detail::link_match>& links,
              OnBlock on_block, OnLink on_link) {
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < blocks.size() || k < links.size()) {
    // A link goes first only when its (start, end) is strictly smaller. Link (10, 20) comes before
    // block (10, 40), but link (10, 40) comes after it.
    if (k == links.size() ||
        (i < blocks.size() && !(std::tie(links[k].start, links[k].end) < std::tie(blocks[i].start, blocks[i].end))))
      on_block(blocks[i++]);
    else
      on_link(k++);
  }
}

// The entries. A long document has a great many links: their texts are
// slices of one shared text, and their targets and their extra maps lie in
// a few shared buffers.
std::vector<outline_entry> entries_of(const std::vector<outline_block>& blocks, std::u32string_view source) {
  const std::vector<detail::link_match> found = links_of(source);
  auto texts = std::make_shared<std::string>();
  text::text_arena target_texts(std::size_t{1} << 16);
  std::vector<text::shared_text> targets;
  // For the labels "ab" and "c" this holds {0, 2, 3}, so label k's byte length is `text_at[k + 1]
  // - text_at[k]`.
  std::vector<std::size_t> text_at;  // where each label's bytes start, and where the last one ends
  text_at.reserve(found.size() + 1);
  targets.reserve(found.size());
  for (const auto& m : found) {
    text_at.push_back(texts->size());
    text::append_utf8(source.substr(m.label_start, m.label_end - m.label_start), *texts);
    targets.push_back(target_texts.keep(source.substr(m.dest_start, m.dest_end - m.dest_start)));
  }
  text_at.push_back(texts->size());
  // This is moved into shared storage only after every label is appended, so each slice made below
  // points into the finished buffer.
  const text::shared_text::storage all_texts = std::move(texts);
  // Sized by the link count, held between 256 and 65536.
  extra_arena extras(std::clamp<std::size_t>(found.size(), 256, std::size_t{1} << 16));
  std::vector<outline_entry> entries;
  entries.reserve(blocks.size() + found.size());
  in_order(
      blocks, found,
      [&](const outline_block& b) {
        // The fresh object carries only the kind, span and level, with empty text, so the entry
        // keeps no reference into the parse.
        entries.push_back({mdobject(b.object->type, {}, b.start, b.end, b.object->level), block_label(*b.object)});
      },
      [&](std::size_t k) {
        const auto& m = found[k];
        // The link's text is a byte slice of the shared labels with its length in characters. Its
        // level is 0, and its target is the one kept for it above.
        entries.push_back({mdobject("link",
                                    text::shared_text::of_bytes(all_texts, text_at[k], text_at[k + 1] - text_at[k],
                                                                m.label_end - m.label_start),
                                    m.start, m.end, 0,
                                    extras.keep({{extra_key::target, targets[k]}})),
                           link_label(source, m)});
      });
  return entries;
}

// Same order and labels as entries_of, but without objects or shared buffers; links are level 0
// and never headings.
std::vector<outline_line> lines_of(const std::vector<outline_block>& blocks, std::u32string_view source) {
  const std::vector<detail::link_match> found = links_of(source);
  std::vector<outline_line> lines;
  lines.reserve(blocks.size() + found.size());
  in_order(
      blocks, found,
      [&](const outline_block& b) {
        lines.push_back({b.start, b.end, b.object->level, b.object->type == "heading", block_label(*b.object)});
      },
      [&](std::size_t k) { lines.push_back({found[k].start, found[k].end, 0, false, link_label(source, found[k])}); });
  return lines;
}

// This keeps a stack of open headings. For H1, list, H2, H2, H1 it gives parents -1, 0, 0, 0, -1:
// each H2 pops headings of level 2 or deeper, and the last H1 pops both.
template <class Entries, class Heading>
std::vector<int> parents_of(const Entries& entries, Heading heading) {
  std::vector<int> parents;
  parents.reserve(entries.size());
  std::vector<std::pair<int, int>> heading_stack;  // (level, entry index), innermost last
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto [is_heading, level] = heading(entries[i]);
    if (is_heading) {
      while (!heading_stack.empty() && heading_stack.back().first >= level) heading_stack.pop_back();
      parents.push_back(heading_stack.empty() ? -1 : heading_stack.back().second);
      heading_stack.emplace_back(level, static_cast<int>(i));
    } else {
      parents.push_back(heading_stack.empty() ? -1 : heading_stack.back().second);
    }
  }
  return parents;
}

}  // namespace

std::vector<outline_entry> outline_items(const mdparser& parser) { return entries_of(blocks_of(parser), parser.text); }

// A missing block copy gives nothing; the links are still scanned from `source`, not from the
// rendering.
std::optional<std::vector<outline_entry>> outline_items(const std::vector<block_place>& blocks,
                                                        const mdview& view, std::u32string_view source) {
  auto b = blocks_of(blocks, view);
  if (!b) return std::nullopt;
  return entries_of(*b, source);
}

std::vector<outline_line> outline_lines(const mdparser& parser) { return lines_of(blocks_of(parser), parser.text); }

std::optional<std::vector<outline_line>> outline_lines(const std::vector<block_place>& blocks, const mdview& view,
                                                       std::u32string_view source) {
  auto b = blocks_of(blocks, view);
  if (!b) return std::nullopt;
  return lines_of(*b, source);
}

// Reuses the entries' spans and labels with no new scan, so the order matches outline_items.
std::vector<outline_line> outline_lines(const std::vector<outline_entry>& entries) {
  std::vector<outline_line> lines;
  lines.reserve(entries.size());
  for (const outline_entry& e : entries)
    lines.push_back({e.object.start, e.object.end, e.object.level, e.object.type == "heading", e.label});
  return lines;
}

// Both overloads share parents_of, each passing its own heading flag and level.
std::vector<int> outline_parents(const std::vector<outline_entry>& entries) {
  return parents_of(entries, [](const outline_entry& e) { return std::pair(e.object.type == "heading", e.object.level); });
}

std::vector<int> outline_parents(const std::vector<outline_line>& lines) {
  return parents_of(lines, [](const outline_line& l) { return std::pair(l.heading, l.level); });
}

}  // namespace velmora::panel
