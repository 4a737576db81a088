// The window's spelling settings; see spelling_options.hpp.
#include "app/spelling_options.hpp"

namespace velmora {

namespace fs = std::filesystem;

// Members are set up in declaration order, so user_folders_ is already derived from data_directory
// before the body runs.
spelling_options::spelling_options(const fs::path& application_directory, const fs::path& data_directory,
                                   std::u32string language, std::u32string aspell_path)
    : application_directory_(application_directory),
      language_(std::move(language)),
      aspell_path_(std::move(aspell_path)),
      user_folders_(spelling::user_aspell_folders(data_directory)) {
  // Creating the folders here means every later lookup and dictionary install finds them already
  // present.
  spelling::create_user_aspell_folders(user_folders_);
}

// Only the dict, data and licenses folders are passed on, in that order.
spelling::dictionary_folders spelling_options::dictionary_folders() const {
  return {user_folders_.dict, user_folders_.data, user_folders_.licenses};
}

// A fresh value is built from the current aspell_path_ on each call, so a set_aspell_path change
// is seen by the next lookup below.
spelling::aspell_setup spelling_options::aspell_setup() const {
  return {application_directory_, aspell_path_, user_folders_.dict, user_folders_.data};
}

std::optional<fs::path> spelling_options::aspell_executable() const {
  return spelling::aspell_executable(aspell_setup());
}

// This lookup looks only in the program folder and ignores the user's override and the user
// folders.
std::optional<fs::path> spelling_options::bundled_aspell_executable() const {
  return spelling::bundled_aspell_executable(application_directory_);
}

std::optional<spelling::command_line> spelling_options::aspell_command(const std::vector<std::string>& args) const {
  return spelling::aspell_command(aspell_setup(), args);
}

std::vector<std::u32string> spelling_options::available_aspell_languages() const {
  return spelling::available_aspell_languages(aspell_setup());
}

}  // namespace velmora
