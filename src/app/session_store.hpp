// The session file: every tab's record in tab order and the selected tab,
// written whole on each store and read back once at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "io/json_store.hpp"

namespace velmora {

class session_store {
 public:
  explicit session_store(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }
  // Replaces the file in one step; throws on failure.
  void save(io::json tab_records, std::int64_t selected) const;
  // The stored session, or none when there is no file or none that can be read.
  std::optional<io::json> load() const;

 private:
  std::filesystem::path file_;
};

}  // namespace velmora
