// The window's spelling settings: the language checks run in, the user's
// Aspell override and the per-user Aspell folders, with the Aspell lookups
// over them. Storing a change in the settings file is the window's part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "spelling/aspell_location.hpp"
#include "spelling/dictionary_archive.hpp"

namespace velmora {

class spelling_options {
 public:
  // Creates the per-user Aspell folders inside `data_directory`; throws when
  // it cannot. `application_directory` is the window's record of the
  // program's folder, read at each lookup, so it must outlive this object.
  spelling_options(const std::filesystem::path& application_directory, const std::filesystem::path& data_directory,
                   std::u32string language, std::u32string aspell_path);
  spelling_options(const spelling_options&) = delete;
  spelling_options& operator=(const spelling_options&) = delete;

  const std::u32string& language() const { return language_; }
  void set_language(std::u32string language) { language_ = std::move(language); }
  // The user's Aspell executable, empty when none was chosen.
  const std::u32string& aspell_path() const { return aspell_path_; }
  void set_aspell_path(std::u32string path) { aspell_path_ = std::move(path); }

  const spelling::aspell_user_folders& user_folders() const { return user_folders_; }
  // Where a downloaded dictionary is installed.
  spelling::dictionary_folders dictionary_folders() const;

  // A copy of what the lookups read, for a worker thread.
  spelling::aspell_setup aspell_setup() const;
  std::optional<std::filesystem::path> aspell_executable() const;
  std::optional<std::filesystem::path> bundled_aspell_executable() const;
  std::optional<spelling::command_line> aspell_command(const std::vector<std::string>& args) const;
  // Blocks for up to 20 seconds.
  std::vector<std::u32string> available_aspell_languages() const;

 private:
  const std::filesystem::path& application_directory_;
  std::u32string language_;
  std::u32string aspell_path_;
  spelling::aspell_user_folders user_folders_;
};

}  // namespace velmora
