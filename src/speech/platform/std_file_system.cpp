// The file system through std::filesystem.
#include "speech/platform/std_file_system.hpp"

#include <system_error>

namespace velmora::speech::platform {
namespace {

// Carries out the file_system calls with std::filesystem; only `exists` swallows errors, while the
// other calls let the library's filesystem_error through to the caller.
class std_file_system : public file_system {
 public:
  bool exists(const std::filesystem::path& p) const override {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling symlink counts as existing. A path that
    // cannot be examined sets `ec` and gives a status of type none, which reads as false instead
    // of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
  }
  void create_directories(const std::filesystem::path& p) override {
    std::filesystem::create_directories(p);
  }
  void remove_tree(const std::filesystem::path& p) override {
    // remove_all quietly does nothing for a missing folder; a missing cache
    // folder is a failure here.
    if (!exists(p))
      throw std::filesystem::filesystem_error(
          "cannot remove", p, std::make_error_code(std::errc::no_such_file_or_directory));
    // The call without an error_code throws on failure. A symlink at `p` is removed itself, not
    // what it points to.
    std::filesystem::remove_all(p);
  }
  std::vector<std::filesystem::path> list(const std::filesystem::path& folder) const override {
    std::vector<std::filesystem::path> out;
    // The order of the entries is unspecified, and "." and ".." are not listed.
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
    return out;
  }
  std::filesystem::path current_folder() const override { return std::filesystem::current_path(); }
};

}  // namespace

std::shared_ptr<file_system> make_std_file_system() { return std::make_shared<std_file_system>(); }

}  // namespace velmora::speech::platform
