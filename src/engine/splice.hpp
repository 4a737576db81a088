// Rendering again only what an edit can have changed.
//
// A whole parse of a long text takes seconds. After an edit the blocks before
// and after the edited lines come out of a fresh parse exactly as before, only
// moved, as long as the parser meets those lines in the same state. These
// functions find such a stretch of whole blocks around the edit, parse and
// render it on its own, and splice it into the previous rendering: the reader
// text, its objects and the source blocks come out exactly as a fresh
// rendering of the whole text makes them. Where the edit can reach further
// (a fence left open, a list that may go on, an HTML comment that changes
// its pairing), plan_splice says so and the caller renders the whole text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mdobject.hpp"
#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"

namespace velmora {

// One source block as a splice needs it: its source range (as the block has
// it), its kind, and where its rendering stands in the reader text. A blank
// block has no rendering: its reader range is the empty range at the end of
// the rendering before it.
struct block_place {
  std::size_t start = 0;
  std::size_t end = 0;
  object_kind kind;
  std::size_t reader_start = 0;
  std::size_t reader_end = 0;
  bool operator==(const block_place&) const = default;
};

// One edit, or many folded into the one span they lie in: [pos, pos +
// removed) of the old text became [pos, pos + inserted) of the new one.
struct text_change {
  std::size_t pos = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
  bool operator==(const text_change&) const = default;
};

// Folds `next`, an edit of the text `change` produced, into `change`.
text_change fold_change(const text_change& change, const text_change& next);

// The HTML comment ranges of a text, "<!--" to the nearest "-->", as the
// block parser blanks them.
std::vector<std::pair<std::size_t, std::size_t>> comment_ranges(std::u32string_view text);

// The places of a parse's blocks, without their reader ranges.
std::vector<block_place> block_places(const std::vector<mdobject>& blocks);

// Fills in the reader ranges of the places from the view that the reader
// document made of their blocks. False when the view does not hold a copy of
// every non-blank block in order (then the places are not to be spliced into).
bool place_in_reader(std::vector<block_place>& places, const mdview& view);

// What a rendering is spliced with.
struct rendered_state {
  const std::vector<block_place>* blocks = nullptr;
  const std::vector<mdobject>* objects = nullptr;  // the reader objects, sorted by start
  std::size_t reader_size = 0;                     // code points of the reader text
  const std::vector<std::pair<std::size_t, std::size_t>>* comments = nullptr;  // of the old text
};

struct reader_splice {
  // The old blocks [first_block, end_block) give way to `blocks`, whose
  // offsets are those of the new text.
  std::size_t first_block = 0;
  std::size_t end_block = 0;
  std::vector<block_place> blocks;
  // The source blocks themselves, as a fresh parse makes them.
  std::vector<mdobject> source_blocks;
  // [reader_pos, reader_pos + reader_removed) of the old reader text gives
  // way to `reader_inserted`.
  std::size_t reader_pos = 0;
  std::size_t reader_removed = 0;
  std::u32string reader_inserted;
  // The old objects [first_object, end_object) give way to `objects`.
  std::size_t first_object = 0;
  std::size_t end_object = 0;
  std::vector<mdobject> objects;
  // How far everything after the spliced stretch moves.
  std::ptrdiff_t source_shift = 0;
  std::ptrdiff_t reader_shift = 0;
  // The new text's comment ranges, for the next splice.
  std::vector<std::pair<std::size_t, std::size_t>> comments;
};

// The splice that turns the rendering of the old text into that of
// `new_text`, which differs from the old text by `change`; nothing when a
// fresh rendering of the whole text is needed.
std::optional<reader_splice> plan_splice(const rendered_state& old, std::u32string_view new_text,
                                         const text_change& change, const ReaderOptions& options);

// Puts the spliced stretch into the blocks and objects and moves what
// follows it. The reader text is the caller's to change.
void apply_splice(reader_splice& splice, std::vector<block_place>& blocks,
                  std::vector<mdobject>& objects);
// The same for a parse's source blocks (the tables among them carry their
// source range).
void apply_splice(reader_splice& splice, std::vector<mdobject>& source_blocks);

}  // namespace velmora
