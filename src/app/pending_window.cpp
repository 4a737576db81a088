// Window commands that are not built yet; each does nothing for now.
#include "app/mywin.hpp"

namespace velmora {

// Spelling options.
void Mywin::manage_dictionaries() {}

}  // namespace velmora
