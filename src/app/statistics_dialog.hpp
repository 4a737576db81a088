// The "Document statistics" dialog: the counts of a document's Markdown
// source in a read-only text field that a screen reader reads line by line.
#pragma once

#include <string_view>

class wxWindow;

namespace velmora {

// Counts `source` and shows the report modally over `parent`; returns when
// the user closes the dialog.
void show_statistics_dialog(wxWindow* parent, std::u32string_view source);

}  // namespace velmora
