// The document outline as plain data: the entries (headings, lists, tables,
// quotes, code blocks and inline links of a parsed source) and where each
// one hangs in the tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mdobject.hpp"
#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "engine/splice.hpp"

namespace velmora::panel {

struct outline_entry {
  mdobject object;      // the source block's kind, span and level (not its text or values,
                        // which would keep the whole parse alive while the outline is
                        // kept), or a "link" object over the whole link
  std::u32string label;
};

// The text up to its first one-character line break.
std::u32string_view first_line(std::u32string_view text);

// The outline entries, sorted by start then end; a block comes before a link
// with the same span.
std::vector<outline_entry> outline_items(const mdparser& parser);

// The same entries from a rendering of `source` that is up to date: each
// block's reader copy (of the same kind, level and wording, recording the
// block's source start) stands in for the block, so no parse is needed.
// Nothing when a block's copy is not where its place says.
std::optional<std::vector<outline_entry>> outline_items(const std::vector<block_place>& blocks,
                                                        const mdview& view, std::u32string_view source);

// One entry as the outline dialog shows it: its source range, whether it is
// a heading and of which level, and its label. The same entries in the same
// order as outline_items, without the objects (a long document has a great
// many links).
struct outline_line {
  std::size_t start = 0;
  std::size_t end = 0;
  int level = 0;
  bool heading = false;
  std::u32string label;
};

std::vector<outline_line> outline_lines(const mdparser& parser);
std::optional<std::vector<outline_line>> outline_lines(const std::vector<block_place>& blocks, const mdview& view,
                                                       std::u32string_view source);
std::vector<outline_line> outline_lines(const std::vector<outline_entry>& entries);

// The parent of each entry: the index of a heading entry, or -1 for the
// root. A heading closes the open headings of its level and deeper ones;
// every other entry hangs under the innermost open heading.
std::vector<int> outline_parents(const std::vector<outline_entry>& entries);
std::vector<int> outline_parents(const std::vector<outline_line>& lines);

}  // namespace velmora::panel
