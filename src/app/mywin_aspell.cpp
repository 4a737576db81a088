// Mywin's Aspell lookups: the window's settings handed to the spelling
// library's plain functions.
#include "app/mywin.hpp"

namespace velmora {

spelling::aspell_setup Mywin::aspell_setup() const {
  return {application_directory, aspell_path, aspell_user_dict_directory, aspell_user_data_directory};
}

std::optional<std::filesystem::path> Mywin::aspell_executable() const {
  return spelling::aspell_executable(aspell_setup());
}

std::optional<std::filesystem::path> Mywin::bundled_aspell_executable() const {
  return spelling::bundled_aspell_executable(application_directory);
}

std::optional<spelling::command_line> Mywin::aspell_command(const std::vector<std::string>& args) const {
  return spelling::aspell_command(aspell_setup(), args);
}

std::vector<std::u32string> Mywin::available_aspell_languages() const {
  return spelling::available_aspell_languages(aspell_setup());
}

}  // namespace velmora
