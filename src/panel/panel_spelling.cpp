// The tab's spell-check command: the window runs the check, since Aspell and
// the language are its settings.
#include "panel/document_panel.hpp"

namespace velmora {

void DocumentPanel::start_spellcheck() { frame.start_spellcheck(*this); }

}  // namespace velmora
