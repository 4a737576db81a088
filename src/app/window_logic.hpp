// The main window's decisions that need no display: where its folders and
// settings live, titles, tab cycling, untitled names, the autosave period and
// the error log's lines.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::app {

namespace fs = std::filesystem;

// What the toolkit and the environment say; every path absolute or empty.
struct folder_inputs {
  fs::path application_directory;
  bool portable = false;            // "portable.ini" is a file beside the program
  fs::path toolkit_user_data_dir;   // the toolkit's per-user data folder, may be empty
  fs::path home;
  fs::path toolkit_documents_dir;   // may be empty, or the home folder itself
  std::string xdg_config_home;      // the variable's value, may be empty
};

struct folder_plan {
  fs::path data_directory;
  fs::path settings_file;
  fs::path default_documents;
};

// The per-user data folder outside the application folder: the toolkit's,
// else ".velmora" in the home folder when it gives none or gives the
// application folder itself.
fs::path safe_user_data_directory(const fs::path& application_directory, const fs::path& toolkit_user_data_dir,
                                  const fs::path& home);

// Portable: "data" beside the program with "config.ini" and "documents" in
// it. Otherwise the safe user data folder, "Velmora.conf" in the XDG
// configuration folder (a relative or empty XDG_CONFIG_HOME counts as unset,
// as the XDG rules say) and "Velmora" in the Documents folder.
folder_plan choose_folders(const folder_inputs& in);

// "<name>[ *] - <base>", or the base alone without a document.
std::u32string frame_title(const std::optional<std::u32string>& display_name, bool changed,
                           std::u32string_view base_title);

// The page `delta` steps from `selection`, wrapping around; nullopt when
// there is nothing to cycle (one page or none).
std::optional<int> cycle_page(int selection, int delta, int count);

// "Untitled N" with the counter advanced past every number whose name an
// open tab already holds.
std::u32string next_untitled_name(int& counter, const std::function<bool(const std::u32string&)>& in_use);

// The file name that Save As proposes for a document with this display
// name: the name itself when it is a plain file name, else empty (as for an
// untitled tab). A fetched document whose address ends in "/" is named by
// its whole address, which the toolkit's dialog cannot take as a file name.
std::u32string save_as_default_name(std::u32string_view display_name);

// The autosave period in milliseconds for the toolkit's 32-bit timer:
// 0 for no autosave, and at most the largest period the timer takes.
int autosave_period_ms(long long seconds);

// Why the settings file cannot be written, for the user: it names the file
// and the reason the system gives ("Is a directory", "Permission denied").
// Creates nothing.
std::string settings_write_failure(const fs::path& settings_file);

// One line of the error log: "[%Y-%m-%d %H:%M:%S] context: message\n" in local time.
std::string error_log_entry(std::chrono::system_clock::time_point when, std::string_view context,
                            std::string_view message);

// Appends one entry; never throws, an entry that cannot be written is lost.
void append_error_log(const fs::path& log_file, std::string_view context, std::string_view message) noexcept;

}  // namespace velmora::app
