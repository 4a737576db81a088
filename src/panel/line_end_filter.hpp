// Carriage returns never enter the editor. GTK keeps a CR as a character of
// its own, and every offset after it would then disagree with the parsed
// source, where line ends are single line feeds.
#pragma once

class wxTextCtrl;

namespace velmora::panel {

// Every insertion into the multi-line control's text (typing, a paste, a
// middle-click paste of the primary selection, a drop, the program's own
// edits) passes one GTK signal; there, a text holding a carriage return is
// inserted in its place with line feeds only, at the same spot, so the caret
// lands after it and the change is one edit like any other.
void keep_line_feeds_only(wxTextCtrl& ctrl);

}  // namespace velmora::panel
