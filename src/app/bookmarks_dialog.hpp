// The Bookmarks dialog: one document's bookmarks in a list with Jump, Delete
// and Close. A deletion is stored at once; a jump is handed back as the
// dialog closes.
#pragma once

#include <functional>
#include <string_view>

#include "io/json_store.hpp"

class wxWindow;

namespace velmora {

class bookmark_store;

// `save` stores the list after a deletion and reports its own failure;
// `jump` is called with the chosen record once, with the dialog finishing.
void show_bookmarks_dialog(wxWindow* parent, bookmark_store& store, std::u32string_view document_key,
                           const std::function<void()>& save, const std::function<void(const io::json&)>& jump);

}  // namespace velmora
