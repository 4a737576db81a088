// The dictionary downloads the window runs, each on a worker thread of its
// own: the list the manager offers, the limits they keep to, the runs under
// way and the mailbox their outcomes come back through. The window stops it
// before it goes, so no worker outlives its temporary files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "spelling/dictionary_archive.hpp"
#include "spelling/dictionary_download.hpp"

namespace velmora {

class Mywin;
class spelling_options;
namespace spelling {
class busy_notice;
class gui_mailbox;
}  // namespace spelling

class dictionary_installer {
 public:
  // The manager's list and the downloads' limits; tests point them at loopback.
  struct settings {
    std::vector<spelling::dictionary_download> downloads = spelling::ASPELL_DICTIONARY_DOWNLOADS;
    spelling::download_limits limits;
  };

  // Installs into the per-user folders of `options`; reports to `window`.
  dictionary_installer(Mywin& window, const spelling_options& options);
  ~dictionary_installer();
  dictionary_installer(const dictionary_installer&) = delete;
  dictionary_installer& operator=(const dictionary_installer&) = delete;

  settings& download_settings() { return settings_; }

  // Refuses an address that is not https with a message box; else shows the
  // busy notice, starts the worker and returns at once.
  void download(const std::string& url, const std::string& display_name = {});
  // Installs one archive into the per-user Aspell folders; throws on failure.
  spelling::install_counts install_archive(const std::filesystem::path& archive_path,
                                           std::string_view package_name) const;
  // Downloads under way.
  std::size_t running() const { return runs_.size(); }
  // Nothing more is reported; every worker is stopped, then joined.
  void stop();

 private:
  // The completion step of download `id`, on the GUI thread.
  void finish(std::uint64_t id, const std::optional<spelling::install_counts>& counts, const std::string& error);

  struct run {
    std::shared_ptr<spelling::busy_notice> busy;
    std::jthread worker;  // last: stopped and joined first
  };
  Mywin& window_;
  const spelling_options& options_;
  settings settings_;
  std::shared_ptr<spelling::gui_mailbox> mailbox_;
  std::map<std::uint64_t, run> runs_;
  std::uint64_t started_ = 0;
};

}  // namespace velmora
