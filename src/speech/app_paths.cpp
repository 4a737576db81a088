// The application paths, chosen by the operating system's name.
#include "speech/app_paths.hpp"

#include <stdexcept>

#include "speech/winpaths.hpp"

namespace velmora::speech::app_paths {
namespace {

// Reads HOME from the environment; an unset or empty value throws runtime_error, so the macOS and
// Linux data paths and documents_path fail instead of returning a path relative to the current
// folder.
path home_folder(const services& p) {
  auto home = p.env->get("HOME");
  if (!home || home->empty())
    throw std::runtime_error("the home folder is unknown: HOME is not set");
  return *home;
}

// A relative path is joined to the current folder first; lexically_normal then folds "." and ".."
// by text alone, so "bin/../app" under "/opt" becomes "/opt/app".
path absolute(const path& x, const services& p) {
  return (x.is_absolute() ? x : p.files->current_folder() / x).lexically_normal();
}

}  // namespace

// The folder is chosen by the system name alone, and any name other than the three below throws.
path app_data_path(std::string_view app_name, const services& p) {
  const auto os = p.system->os_name();
  if (os == "Windows") return winpaths::get_appdata(*p.folders) / path(std::string(app_name));
  if (os == "Darwin")
    return home_folder(p) / "Library" / "Application Support" / std::string(app_name);
  if (os == "Linux") {
    // Spaces become underscores in the hidden folder's name, so "My App" gives "~/.My_App".
    std::string name(app_name);
    for (auto& c : name)
      if (c == ' ') c = '_';
    return home_folder(p) / ("." + name);
  }
  throw std::runtime_error("no application-data folder is known for the system " + os);
}

path prepare_app_data_path(std::string_view app_name, const services& p) {
  return ensure_path(app_data_path(app_name, p), p);
}

path embedded_data_path(const services& p) { return app_path(p); }

path get_executable(const services& p) { return absolute(p.process->executable(), p); }

path executable_directory(const services& p) { return get_executable(p).parent_path(); }

path app_path(const services& p) { return executable_directory(p); }

// The throw after the switch is reached only for a value outside the three enumerators, such as
// one cast from an integer.
path module_path(component c, const services& p) {
  switch (c) {
    case component::main_program:
      return executable_directory(p);
    case component::speechkit:
      return executable_directory(p) / "speechkit";
    case component::app_paths:
      return executable_directory(p) / "app_paths";
  }
  throw std::invalid_argument("unknown component");
}

path documents_path(const services& p) {
  const auto os = p.system->os_name();
  if (os == "Windows") return winpaths::get_my_documents(*p.folders);
  if (os == "Darwin") return home_folder(p) / "Documents";
  // Every system other than Windows and Darwin, unknown ones included, gets the home folder itself
  // here, unlike app_data_path, which throws.
  return home_folder(p);
}

path ensure_path(const path& folder, const services& p) {
  // create_directories also makes any missing parent folders; an existing path is returned
  // untouched.
  if (!p.files->exists(folder)) p.files->create_directories(folder);
  return folder;
}

void start_file(const path& file, const services& p) { p.process->open_with_default_program(file); }

std::optional<path> get_applications_path(const services& p) {
  const auto os = p.system->os_name();
  if (os == "Windows") return winpaths::get_program_files(*p.folders);
  if (os == "Darwin") return path("/Applications");
  // Linux and any other system have no applications folder.
  return std::nullopt;
}

}  // namespace velmora::speech::app_paths
