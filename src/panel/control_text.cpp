// The NUL refusal at the text-control boundary.
#include "panel/control_text.hpp"

namespace velmora::panel {

std::u32string control_text(std::u32string_view text, std::size_t room) {
  if (text.find(U'\0') != std::u32string_view::npos)
    throw unholdable_text("The text holds a NUL character, which the editor cannot show.");
  return velmora::text::lf_only(text, room);
}

}  // namespace velmora::panel
