// Downloading an Aspell dictionary archive over HTTPS and installing it: the
// built-in downloads, the rules on addresses and display names, and the work
// of one download's worker thread. No window.
#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "io/fetch.hpp"
#include "spelling/dictionary_archive.hpp"

namespace velmora::spelling {

// One built-in download: the name shown in the manager and the archive's address.
struct dictionary_download {
  std::string name;
  std::string url;
};

// The built-in downloads, in the order the manager lists them.
extern const std::vector<dictionary_download> ASPELL_DICTIONARY_DOWNLOADS;

inline constexpr std::string_view HTTPS_ONLY_MESSAGE = "For safety, dictionary downloads must use HTTPS.";

// Whether the address's scheme is https, in any letter case. Throws
// url_error for an address the URL splitter refuses.
bool is_https_address(std::string_view url);

// `display_name` when it is not empty; else the last segment of the
// address's path (after the last "/" or "\", without query, fragment or ";"
// parameters, percent escapes as they stand); else "Aspell dictionary".
std::string download_display_name(std::string_view url, std::string_view display_name = {});

struct download_limits {
  // 60 seconds to connect and for each wait for data, ten minutes in all,
  // a bound on the archive's size, and https alone, also after redirects.
  io::fetch_limits network{std::chrono::seconds(60), std::chrono::seconds(60), 10, std::chrono::minutes(10),
                       256ull * 1024 * 1024, true};
  archive_limits archive;
};

// The worker's whole job: fetches `url` into a new temporary file
// "velmora_download_*.zip" in the temporary folder, piece by piece, installs
// it (install_dictionary_archive) and deletes the file on every path.
// Throws fetch_error, dictionary_install_error or a file-system error, also
// soon after `stop` is requested (the file deleted all the same).
install_counts download_and_install(const std::string& url, std::string_view name, const dictionary_folders& folders,
                                    const download_limits& limits = {}, std::stop_token stop = {});

}  // namespace velmora::spelling
