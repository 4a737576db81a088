/*
 * Finds the Aspell executable and builds its command line. aspell_executable tries the copy beside
 * the program, then the user's override, then a PATH search. aspell_command then adds runtime and
 * per-user folder options ahead of the caller's arguments, and available_aspell_languages runs the
 * result with "dump dicts". The file checks use error_code overloads, so a missing or unreadable
 * file counts as absent. Creating folders and listing the per-user folders do throw.
 */
#include "spelling/aspell_location.hpp"

#include <cstdlib>
#include <string_view>

#include "spelling/aspell_exchanges.hpp"
#include "text/utf8.hpp"

namespace velmora::spelling {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// An executable bit for owner, group or others is enough; whether this process itself may run the
// file is not checked.
bool is_executable_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  const fs::perms perms = fs::status(p, ec).permissions();
  return !ec && (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

// Walks PATH split at ":" and returns the first executable candidate; an unset PATH gives nothing.
// For example, "/usr/bin::/bin" tries /usr/bin/aspell, then ./aspell, then /bin/aspell.
std::optional<fs::path> search_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry is the current folder, as the shells take it.
    const fs::path candidate = (dir.empty() ? fs::path(".") : fs::path(dir)) / name;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Any entry at all; a folder that cannot be listed counts as an error.
bool holds_anything(const fs::path& folder) { return fs::directory_iterator(folder) != fs::directory_iterator(); }

// Only A to Z are changed, so "BIN" and "Bin" both match "bin", with no dependence on the locale.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

aspell_user_folders user_aspell_folders(const fs::path& data_directory) {
  const fs::path root = data_directory / "aspell";
  return {root, root / "dict", root / "data", root / "licenses"};
}

void create_user_aspell_folders(const aspell_user_folders& folders) {
  // A failure throws std::filesystem::filesystem_error. The root is created as a parent of the
  // three folders.
  for (const fs::path& f : {folders.dict, folders.data, folders.licenses}) fs::create_directories(f);
}

std::optional<fs::path> bundled_aspell_executable(const fs::path& application_directory) {
  // Unlike search_path, this needs only a regular file, not an executable bit.
  for (const fs::path& candidate :
       {application_directory / "aspell" / "bin" / "aspell", application_directory / "aspell" / "aspell"})
    if (is_file(candidate)) return candidate;
  return std::nullopt;
}

std::optional<fs::path> aspell_executable(const aspell_setup& setup) {
  if (auto bundled = bundled_aspell_executable(setup.application_directory)) return bundled;
  if (!setup.aspell_path.empty()) {
    const fs::path override_path(text::to_utf8(setup.aspell_path));
    // An override that is not a regular file falls through to the PATH search rather than failing.
    if (is_file(override_path)) return override_path;
  }
  return search_path("aspell");
}

std::optional<command_line> aspell_command(const aspell_setup& setup, const std::vector<std::string>& args) {
  const std::optional<fs::path> exe = aspell_executable(setup);
  if (!exe) return std::nullopt;
  // The first element is the path as found, which may be relative; the absolute form below is used
  // only to find the runtime root.
  command_line cmd{exe->string()};

  std::error_code ec;
  // If absolute fails, the path as found is used. For example, /opt/aspell/bin/aspell gives the
  // folder /opt/aspell/bin and the root /opt/aspell, while /opt/aspell/aspell gives the root
  // /opt/aspell directly.
  fs::path absolute = fs::absolute(*exe, ec);
  if (ec) absolute = *exe;
  const fs::path folder = absolute.lexically_normal().parent_path();
  const fs::path root = lower_ascii(folder.filename().string()) == "bin" ? folder.parent_path() : folder;
  // Any error from is_directory simply leaves the option out.
  if (fs::is_directory(root / "data", ec)) cmd.push_back("--data-dir=" + (root / "data").string());

  try {
    // A missing dict folder also throws, so neither per-user option is added, and the data folder
    // is not even looked at.
    if (holds_anything(setup.user_dict_directory))
      cmd.push_back("--dict-dir=" + setup.user_dict_directory.string());
    if (holds_anything(setup.user_data_directory))
      cmd.push_back("--local-data-dir=" + setup.user_data_directory.string());
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed ends the per-user options there.
  }

  // The caller's arguments always come last, after every option.
  cmd.insert(cmd.end(), args.begin(), args.end());
  return cmd;
}

std::vector<std::u32string> available_aspell_languages(const aspell_setup& setup) {
  const auto cmd = aspell_command(setup, {"dump", "dicts"});
  if (!cmd) return {};
  return list_dictionaries(*cmd);
}

// The language is not checked, so an empty one gives just "--lang=".
std::string lang_option(std::u32string_view language) { return "--lang=" + text::to_utf8(language); }

}  // namespace velmora::spelling
