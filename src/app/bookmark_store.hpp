// The bookmarks of every document in one list, kept in one file: read at
// start-up (and when the working folder changes), written whole after each
// change. The records themselves are built and read in bookmarks.hpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "io/json_store.hpp"

namespace velmora {

class bookmark_store {
 public:
  explicit bookmark_store(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }
  // Replaces the list with the file's; a file that cannot be used gives none.
  void load();
  // Replaces the file in one step; throws on failure.
  void save() const;

  const io::json& records() const { return records_; }
  // Adds a record at the end; false, with nothing added, when the list holds
  // one for the same document, mode and place.
  bool add(io::json record);
  void erase(std::size_t index) { records_.erase(index); }
  // Indices of one document's records, in list order.
  std::vector<std::size_t> of(std::u32string_view document_key) const;

 private:
  std::filesystem::path file_;
  io::json records_ = io::json::array();
};

}  // namespace velmora
