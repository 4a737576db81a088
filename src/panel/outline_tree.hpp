// The document outline as plain data: the entries (headings, lists, tables,
// quotes, code blocks and inline links of a parsed source) and where each
// one hangs in the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/mdobject.hpp"
#include "engine/mdparser.hpp"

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

// The parent of each entry: the index of a heading entry, or -1 for the
// root. A heading closes the open headings of its level and deeper ones;
// every other entry hangs under the innermost open heading.
std::vector<int> outline_parents(const std::vector<outline_entry>& entries);

}  // namespace velmora::panel
