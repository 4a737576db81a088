// Which Aspell program the program runs and with which runtime options, so
// that Aspell finds both its runtime's own data and the dictionaries the
// program installs per user.
//
// The Aspell runtime is preferably the copy in the folder "aspell" beside the
// program ("aspell/bin/aspell", else "aspell/aspell"); the user's override
// comes next, then the "aspell" that the executable search path offers.
// Plain functions over a copy of the window's settings: they touch no window
// and may run on a worker thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "spelling/aspell_runner.hpp"

namespace velmora::spelling {

// What the lookup reads of the main window, copied so that a worker thread
// never reads a field the GUI thread may be changing.
struct aspell_setup {
  std::filesystem::path application_directory;  // the program's folder
  std::u32string aspell_path;                   // the user's override, empty when none
  std::filesystem::path user_dict_directory;    // per-user installed dictionaries
  std::filesystem::path user_data_directory;    // per-user language data files
};

// The per-user Aspell folders inside the data folder: "aspell" with "dict",
// "data" and "licenses".
struct aspell_user_folders {
  std::filesystem::path root, dict, data, licenses;
};
aspell_user_folders user_aspell_folders(const std::filesystem::path& data_directory);
// Creates the three folders (and their parents); an existing folder is no error.
void create_user_aspell_folders(const aspell_user_folders& folders);

// The runtime beside the program, or nothing.
std::optional<std::filesystem::path> bundled_aspell_executable(const std::filesystem::path& application_directory);

// The first of: the runtime beside the program, the override when it names an
// existing regular file, the search path's "aspell" (PATH of this process).
std::optional<std::filesystem::path> aspell_executable(const aspell_setup& setup);

// The executable, then "--data-dir=" when the runtime root (the executable's
// folder, or its parent when that folder is named "bin" in any letter case)
// has a "data" folder, "--dict-dir=" and "--local-data-dir=" for per-user
// folders that hold anything, then `args`. Nothing when no executable is found.
std::optional<command_line> aspell_command(const aspell_setup& setup, const std::vector<std::string>& args);

// The installed dictionary names Aspell reports, sorted and without repeats;
// empty when there is no Aspell or the listing fails (at most 20 seconds).
std::vector<std::u32string> available_aspell_languages(const aspell_setup& setup);

// "--lang=" and the language, in UTF-8.
std::string lang_option(std::u32string_view language);

}  // namespace velmora::spelling
