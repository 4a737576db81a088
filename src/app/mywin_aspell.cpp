// Mywin's Aspell lookups, answered by its spelling options.
#include "app/mywin.hpp"
#include "app/spelling_options.hpp"

namespace velmora {

// Each lookup hands the question to the spelling options this window owns. The window adds no
// state or caching of its own, so every call asks them again.
spelling::aspell_setup Mywin::aspell_setup() const { return spelling_->aspell_setup(); }

std::optional<std::filesystem::path> Mywin::aspell_executable() const { return spelling_->aspell_executable(); }

std::optional<std::filesystem::path> Mywin::bundled_aspell_executable() const {
  return spelling_->bundled_aspell_executable();
}

std::optional<spelling::command_line> Mywin::aspell_command(const std::vector<std::string>& args) const {
  return spelling_->aspell_command(args);
}

// Called on the main thread, the wait blocks the window until the options return the list.
std::vector<std::u32string> Mywin::available_aspell_languages() const {
  return spelling_->available_aspell_languages();
}

}  // namespace velmora
