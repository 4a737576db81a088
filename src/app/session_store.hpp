// The session file: every tab's record in tab order and the selected tab,
// written whole on each store and read back once at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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
  // read included), or found no session in it, keeps the file beside it
  // under a name of its own and logs that; when that copy cannot be made it
  // throws and writes nothing.
  void save(io::json tab_records, std::int64_t selected);
  // What can be read of the stored session, or none when there is no file or
  // nothing in it can be read.
  std::optional<io::json> load();

 private:
  std::filesystem::path file_;
  logger log_;
  std::string unread_;  // what the last load could not read; kept before the next save
};

}  // namespace velmora
