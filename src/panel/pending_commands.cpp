// Commands of the tab that are not built yet; each does nothing for now.
#include "panel/document_panel.hpp"

namespace velmora {

void DocumentPanel::start_spellcheck() {}

}  // namespace velmora
