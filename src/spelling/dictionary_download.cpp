// The download of one dictionary archive, behind dictionary_download.hpp.
#include "spelling/dictionary_download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "io/posix_file.hpp"
#include "io/raw_markdown_url.hpp"

namespace velmora::spelling {
namespace fs = std::filesystem;

const std::vector<dictionary_download> ASPELL_DICTIONARY_DOWNLOADS{
    {"English (includes en_GB, en_US, en_CA and en_AU)", "https://ftp.gnu.org/gnu/aspell/w32/aspell-en-0.50-2.zip"},
    {"German", "https://ftp.gnu.org/gnu/aspell/w32/aspell-de-0.50-2.zip"},
};

bool is_https_address(std::string_view url) { return io::split_url(url).scheme == "https"; }

std::string download_display_name(std::string_view url, std::string_view display_name) {
  if (!display_name.empty()) return std::string(display_name);
  const std::string path = io::split_url(url).path;
  // The path is cut at either "/" or "\", whichever comes last.
  const auto cut = path.find_last_of("/\\");
  std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
  return last.empty() ? "Aspell dictionary" : last;
}

namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& p, int err) {
  throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// The downloaded archive: a new empty file, deleted when the download ends.
class temporary_zip {
 public:
  temporary_zip() {
    std::string pattern = (fs::temp_directory_path() / "velmora_download_XXXXXX.zip").string();
    // The suffix length 4 keeps ".zip" after the six X's. mkostemps writes the real name into
    // pattern, and that name is kept in path_.
    const int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) throw_errno("Could not create a temporary file", pattern, errno);
    ::close(fd);
    path_ = pattern;
  }
  // The file is removed on every path, including when a throw ends the download. An unlink failure
  // is ignored.
  ~temporary_zip() { ::unlink(path_.c_str()); }
  temporary_zip(const temporary_zip&) = delete;
  temporary_zip& operator=(const temporary_zip&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

install_counts download_and_install(const std::string& url, std::string_view name, const dictionary_folders& folders,
                                    const download_limits& limits, std::stop_token stop) {
  temporary_zip archive;
  {
    // The file is opened without O_CREAT, so it must be the one the constructor made. O_NOFOLLOW
    // makes the open fail if a link stands at that name.
    io::fd_guard file(::open(archive.path().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) throw_errno("Could not write the download", archive.path(), errno);
    // Each piece is written as it arrives, so the archive is never held whole in memory. A write
    // failure throws from inside the callback and ends the fetch.
    io::http_get_to(url, limits.network, [&](std::string_view piece) {
      if (const int err = io::write_all(file.get(), piece)) throw_errno("Could not write the download", archive.path(), err);
    }, stop);
    // close is checked so that a failure reported only at closing ends the run before the archive
    // is read.
    if (file.close() != 0) throw_errno("Could not write the download", archive.path(), errno);
  }
  // The inner block has closed the file by this point. The stop token moves on, so the install can
  // be stopped in turn.
  return install_dictionary_archive(archive.path(), name, folders, limits.archive, std::move(stop));
}

}  // namespace velmora::spelling
