// Changing part of a text control's text in place. Setting the whole value
// makes GTK lay out every line again, which takes many seconds for a text of
// some megabytes; a replaced span only has its own lines laid out anew.
//
// While a control is frozen, wx gives its text view a stand-in buffer and
// keeps the control's own buffer aside: text put into that buffer is not laid
// out until the control is thawed, and then only as the view needs it. These
// functions take the control's own buffer, which `text_buffer` returns while
// the control is not frozen.
#pragma once

#include <cstddef>
#include <string_view>

class wxTextCtrl;
struct _GtkTextBuffer;

namespace velmora::panel {

// The buffer of a multi-line control, taken while it is not frozen.
_GtkTextBuffer* text_buffer(wxTextCtrl& ctrl);

// Replaces `removed` code points at `pos` with the UTF-8 `inserted`, raising
// no change event.
void replace_span(wxTextCtrl& ctrl, std::size_t pos, std::size_t removed, std::string_view inserted);
// The same in the control's own buffer, frozen or not.
void replace_span(wxTextCtrl& ctrl, _GtkTextBuffer* buffer, std::size_t pos, std::size_t removed,
                  std::string_view inserted);

}  // namespace velmora::panel
