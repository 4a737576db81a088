// Window commands that are not built yet; each does nothing for now.
#include "app/mywin.hpp"

namespace velmora {

// Opening, saving and closing documents.
void Mywin::open_startup_target(const std::string&) {}
void Mywin::openfile() {}
bool Mywin::savefile() { return false; }
bool Mywin::saveas() { return false; }
bool Mywin::confirm_close_document(DocumentPanel*) { return true; }

// Statistics and the working directory.
void Mywin::show_statistics() {}
void Mywin::choose_working_directory() {}

// Bookmarks, recovery files and the session.
void Mywin::load_bookmarks() {}
void Mywin::add_bookmark() {}
void Mywin::show_bookmarks() {}
void Mywin::autosave_all() {}
void Mywin::recover_autosaves() {}
void Mywin::save_session() {}
void Mywin::restore_session() {}

// Spelling options.
void Mywin::choose_spell_language() {}
void Mywin::manage_dictionaries() {}
void Mywin::choose_aspell_executable() {}

}  // namespace velmora
