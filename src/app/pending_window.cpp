// Window commands that are not built yet; each does nothing for now.
#include "app/mywin.hpp"

namespace velmora {

// Spelling options.
void Mywin::choose_spell_language() {}
void Mywin::manage_dictionaries() {}
void Mywin::choose_aspell_executable() {}

}  // namespace velmora
