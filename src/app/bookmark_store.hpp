// The bookmarks of every document in one list, kept in one file: read at
// start-up (and when the working folder changes), written whole after each
// change. The records themselves are built and read in bookmarks.hpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/json_store.hpp"

namespace velmora {

class bookmark_store {
 public:
  // Takes an error-log entry: its context and its text.
  using logger = std::function<void(std::string_view, std::string_view)>;
  explicit bookmark_store(std::filesystem::path file, logger log = {}) : file_(std::move(file)), log_(std::move(log)) {}

  const std::filesystem::path& file() const { return file_; }
  // Replaces the list with what can be read of the file: a record that
  // cannot be read stays in it, as it was read; a file that holds no list
  // gives none.
  void load();
  // Replaces the file in one step; throws on failure. The first save after
  // a load that could not read all of the file, found no list in it, or
  // found a bookmark that the program does not write
  // (app::foreign_bookmark_part), keeps the file beside it under a name of
  // its own and logs that; when that copy cannot be made it throws and
  // writes nothing.
  void save();

  const io::json& records() const { return records_; }
  // Adds a record at the end; false, with nothing added, when the list holds
  // one for the same document, mode and place.
  bool add(io::json record);
  void erase(std::size_t index) { records_.erase(index); }
  // Indices of one document's records, in list order.
  std::vector<std::size_t> of(std::u32string_view document_key) const;

 private:
  std::filesystem::path file_;
  logger log_;
  io::json records_ = io::json::array();
  std::string unread_;  // what the last load could not read; kept before the next save
};

}  // namespace velmora
