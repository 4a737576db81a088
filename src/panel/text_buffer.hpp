// Changing part of a text control's text in place. Setting the whole value
// makes GTK lay out every line again, which takes many seconds for a text of
// some megabytes; a replaced span only has its own lines laid out anew.
#pragma once

#include <cstddef>
#include <string_view>

class wxTextCtrl;

namespace velmora::panel {

// Replaces `removed` code points at `pos` with the UTF-8 `inserted`, raising
// no change event.
void replace_span(wxTextCtrl& ctrl, std::size_t pos, std::size_t removed, std::string_view inserted);

}  // namespace velmora::panel
