// The session file: every tab's record in tab order and the selected tab,
// written whole on each store and read back once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "io/json_store.hpp"

namespace velmora {

class session_store {
 public:
  // Takes an error-log entry: its context and its text.
  using logger = std::function<void(std::string_view, std::string_view)>;
  explicit session_store(std::filesystem::path file, logger log = {}) : file_(std::move(file)), log_(std::move(log)) {}

  const std::filesystem::path& file() const { return file_; }
  // Replaces the file in one step; throws on failure. The first save after
  // a load that could not read all of the file (a record that cannot be
  // read included), found no session in it, or found a part of it that the
  // program does not write (app::foreign_session_part), keeps the file
  // beside it under a name of its own and logs that; when that copy cannot
  // be made it throws and writes nothing.
  void save(io::json tab_records, std::int64_t selected, std::uint64_t revision);
  // What can be read of the stored session, or none when there is no file or
  // nothing in it can be read.
  std::optional<io::json> load();
  // The stored tab at `index` (from 0) was read but not reopened, for the
  // reason given: its text would be gone with the next save, so that save
  // keeps the file first, as for a file that could not be read.
  void not_restored(std::size_t index, std::string_view why);

 private:
  std::filesystem::path file_;
  logger log_;
  std::string unread_;  // what the last load could not read; kept before the next save
  std::string not_restored_;  // the stored tabs not reopened since that load, and why
  std::size_t not_restored_count_ = 0;
};

}  // namespace velmora
