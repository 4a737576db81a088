// Window commands that are not built yet; each does nothing for now.
#include "app/mywin.hpp"

namespace velmora {

// Bookmarks, recovery files and the session.
void Mywin::load_bookmarks() {}
void Mywin::add_bookmark() {}
void Mywin::show_bookmarks() {}
void Mywin::autosave_all() {}
std::filesystem::path Mywin::recovery_file(const DocumentPanel&) const { return {}; }
void Mywin::clear_recovery_file(const std::filesystem::path&) {}
void Mywin::clear_recovery(const DocumentPanel&) {}
void Mywin::recover_autosaves() {}
void Mywin::save_session() {}
void Mywin::restore_session() {}

}  // namespace velmora
