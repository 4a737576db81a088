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

// A long UTF-8 text put into a buffer at code point `pos` a piece at a time,
// so the GUI thread can answer the user between pieces. The text must stay
// where it is until all of it is in.
class piecewise_insert {
 public:
  piecewise_insert(std::size_t pos, std::string_view text) : pos_(pos), rest_(text) {}
  // Inserts at most `max_bytes` of whole characters (at least one
  // character); true once all of the text is in.
  bool step(wxTextCtrl& ctrl, _GtkTextBuffer* buffer, std::size_t max_bytes);
  bool done() const { return rest_.empty(); }

 private:
  std::size_t pos_;
  std::string_view rest_;
};

}  // namespace velmora::panel
