// What the reader's rendering cache reads of the document's source: the
// text, a count that moves with every change, and where the text changed
// since an earlier count. The Markdown editor is the one real source.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/splice.hpp"

namespace velmora::panel {

class text_source {
 public:
  virtual ~text_source() = default;
  // Advanced by every change of the text, however it came.
  virtual std::uint64_t revision() const = 0;
  // The one span in which the text differs from the text at `revision`;
  // nothing when that is no longer known.
  virtual std::optional<text_change> change_since(std::uint64_t revision) const = 0;
  // The whole text, good until it changes.
  virtual std::u32string_view text_view() const = 0;
};

}  // namespace velmora::panel
