// Carrying the caret between the Markdown source and the reader text: which
// reader offset stands for a source offset, and back.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "engine/splice.hpp"

namespace velmora::panel {

// Where one source block lies: what the caret mapping needs of a parse, kept
// while the reader text that parse made is shown, with its kind and its
// place in the reader text, which a rendering after an edit is spliced by.
using block_span = block_place;

std::vector<block_span> block_spans(const mdparser& parser);

// The block under a source offset, the one mdparser::object_at_markdown_pos
// finds; the blocks tile the text in order, so a binary search does.
std::optional<block_span> block_at(const std::vector<block_span>& blocks, std::size_t pos);

// The reader copy of a source block, found by the block's place in the
// reader text (the places filled in by place_in_reader); nothing for a blank
// block, which has no copy.
const mdobject* block_copy(const mdview& view, const block_span& block);

// The start of the first reader object whose source start is `block_start`;
// 0 when there is none.
std::size_t reader_target(std::optional<std::size_t> block_start, const mdview& view);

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
