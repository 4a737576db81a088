// The boundary between the program's text and the text controls: what goes
// into an editor or reader is LF-only and holds nothing the control would
// drop, and positions stay code points on both sides.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "text/line_ends.hpp"

namespace velmora::panel {

// A text that a text control cannot hold as it stands (it would lose content).
class unholdable_text : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// CR LF and lone CR become LF, on UTF-32 text or UTF-8 bytes.
using text::lf_only;

// lf_only, and throws unholdable_text when the text holds a NUL, which the
// GTK text view cuts the text at. The result has room for `room` more
// characters without moving.
std::u32string control_text(std::u32string_view text, std::size_t room = 0);

}  // namespace velmora::panel
