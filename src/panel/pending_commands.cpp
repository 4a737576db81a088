// Commands of the tab that are not built yet; each does nothing for now.
#include "panel/document_panel.hpp"

namespace velmora {

void DocumentPanel::show_find_dialog() {}
void DocumentPanel::find_next(bool) {}
void DocumentPanel::show_outline() {}
void DocumentPanel::start_spellcheck() {}
nlohmann::ordered_json DocumentPanel::serialize() const { return nlohmann::ordered_json::object(); }
void DocumentPanel::restore_state(const nlohmann::ordered_json&) {}

}  // namespace velmora
