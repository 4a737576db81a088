// The reader's rendering of a source text, made apart from any control so it
// can be made ahead of time, and the one span in which a new reader text
// differs from the one a control shows: replacing only that span keeps the
// text view's layout of every other line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mdparser.hpp"
#include "engine/mdview.hpp"
#include "panel/caret_map.hpp"

namespace velmora::panel {

// What a fresh parse gives the reader: its text (UTF-8, as the text view
// takes it), its objects and the source blocks that map carets into it.
struct reader_rendering {
  std::string text;
  mdview view;
  std::vector<block_span> blocks;
};

reader_rendering render_reader(std::u32string source, const ReaderOptions& options);

// Where `after` differs from `before`, both UTF-8: code point counts for the
// control, byte counts for slicing. Never splits a character.
struct utf8_change {
  std::size_t pos = 0;          // code points before the change
  std::size_t removed = 0;      // code points of `before` replaced
  std::size_t byte_pos = 0;     // bytes before the change (in both texts)
  std::size_t byte_removed = 0;
  std::size_t byte_inserted = 0;  // bytes of `after` that take their place
  bool operator==(const utf8_change&) const = default;
};

// Nothing when the texts are equal.
std::optional<utf8_change> changed_span(std::string_view before, std::string_view after);

}  // namespace velmora::panel
