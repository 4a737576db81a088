// Installing a downloaded Aspell dictionary archive (a ZIP of compiled
// dictionary files) into the user's own Aspell folders. The archive comes
// from the network, so every member is judged before anything is unpacked,
// and it is unpacked into a private staging folder that is always removed.
// No window, no speech: it runs on the download's worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora::spelling {

// A failure of the installation; its text is shown to the user as it stands.
class dictionary_install_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where installed files go: dictionary files, language data files, and one
// sub-folder per package for its notice files. The dictionary and data
// folders must exist; the package's notice folder is created.
struct dictionary_folders {
  std::filesystem::path dict;
  std::filesystem::path data;
  std::filesystem::path licenses;
};

// Bounds on what one archive may unpack to; passing one fails the install
// before the staging folder grows further.
struct archive_limits {
  std::uint64_t max_members = 10000;
  std::uint64_t max_total_bytes = 512ull * 1024 * 1024;
};

// What an installation copied: dictionary files and data files.
struct install_counts {
  std::size_t dict_files = 0;
  std::size_t data_files = 0;
  bool operator==(const install_counts&) const = default;
};

inline constexpr std::string_view UNSAFE_PATH_MESSAGE = "Unsafe path in dictionary archive.";
inline constexpr std::string_view NO_DICTIONARY_MESSAGE =
    "This ZIP does not appear to contain a compiled Aspell dictionary.";

// A member's stored name resolved inside the staging folder: "/" and "\"
// both separate, "." and ".." resolve, empty components vanish. Nothing for
// a name that starts with a separator or a drive ("C:"), or climbs out; an
// empty result names the staging folder itself.
bool resolve_member_name(std::string_view stored, std::string& relative);

// The notice folder's name for a package: runs of characters other than
// ASCII letters, digits, ".", "_" and "-" become one "_", then "." and "_"
// are stripped from both ends; "dictionary" when nothing is left.
std::string safe_package_name(std::string_view package_name);

// Checks every member of the ZIP at `archive` (names, kinds, count and
// sizes), unpacks it into a new staging folder "velmora_aspell_*" in the
// temporary folder, sorts the files into dictionary, data and notice files,
// and copies them into `folders` (notices under safe_package_name of
// `package_name`, UTF-8). Only one installation copies at a time in this
// process. Throws dictionary_install_error or std::filesystem::filesystem_error;
// also dictionary_install_error once `stop` is requested, between members
// and between the pieces of one (the staging folder is removed all the same).
install_counts install_dictionary_archive(const std::filesystem::path& archive, std::string_view package_name,
                                          const dictionary_folders& folders, const archive_limits& limits = {},
                                          std::stop_token stop = {});

}  // namespace velmora::spelling
