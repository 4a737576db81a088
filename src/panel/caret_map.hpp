// Carrying the caret between the Markdown source and the reader text: which
// reader offset stands for a source offset, and back.
#pragma once

#include <cstddef>
#include <optional>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"

namespace velmora::panel {

// The reader offset for a source offset: the start of the reader object whose
// source start is the start of the source block under `source_pos`; 0 when
// there is none (a blank block has no reader copy) or no offset is given.
// Not clamped to the reader text.
std::size_t reader_target(const mdparser& parser, const mdview& view,
                          std::optional<std::size_t> source_pos);

// The source offset for a reader offset: the source start of the block under
// `reader_pos`, 0 when no reader object lies there.
std::size_t source_offset_at(const mdview& view, std::size_t reader_pos);

}  // namespace velmora::panel
