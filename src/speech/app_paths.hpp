// Where the program and its data live: the executable and its folder, a
// component's folder, the per-user data and documents folders, the
// applications folder; safe file names, folder creation and opening a file
// with its associated program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "speech/platform/platform.hpp"

namespace velmora::speech::app_paths {

// The components shipped with the executable; each but the main program
// lives in a folder of its own name beside the executable.
enum class component { main_program, speechkit, app_paths };

// The 22 characters besides letters and digits that a file name may keep.
inline constexpr std::u32string_view SAFE_FILE_CHARS = U"'-_.()[]{}!@#$%^&+=`~ ";

using path = std::filesystem::path;
using platform::services;

path app_data_path(std::string_view app_name, const services& p = platform::native());
path prepare_app_data_path(std::string_view app_name, const services& p = platform::native());
path embedded_data_path(const services& p = platform::native());
// This build never runs as a packaged executable.
constexpr bool is_frozen() { return false; }
path get_executable(const services& p = platform::native());
path executable_directory(const services& p = platform::native());
path app_path(const services& p = platform::native());
// The folder of a component: the executable's folder for the main program,
// else the component's own folder beside the executable.
path module_path(component c, const services& p = platform::native());
path documents_path(const services& p = platform::native());
std::u32string safe_filename(std::u32string_view filename);
path ensure_path(const path& folder, const services& p = platform::native());
void start_file(const path& file, const services& p = platform::native());
std::optional<path> get_applications_path(const services& p = platform::native());

}  // namespace velmora::speech::app_paths
