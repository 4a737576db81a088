// Line-end normalisation and the NUL refusal at the text-control boundary.
#include "panel/control_text.hpp"

namespace velmora::panel {

std::u32string lf_only(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\r') {
      out += U'\n';
      if (i + 1 < text.size() && text[i + 1] == U'\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u32string control_text(std::u32string_view text) {
  if (text.find(U'\0') != std::u32string_view::npos)
    throw unholdable_text("The text holds a NUL character, which the editor cannot show.");
  return lf_only(text);
}

}  // namespace velmora::panel
