// Recovery files as plain data: their names, their payload, and the start-up
// scan of the recovery folder with what it found usable and what it could
// not read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "io/json_store.hpp"

namespace velmora::app {

using io::json;

// Lower-case hexadecimal SHA-256 of the key as UTF-8 (a code unit that is no
// Unicode scalar value counts as "?").
std::string key_digest(std::u32string_view document_key);

// The file name for a document key: the digest and ".json". Two open tabs
// can share a key; every tab after the first that holds it gets a file of its
// own, the digest, "#" and its ordinal (2, 3, ...), and ".json".
std::string recovery_file_name(std::u32string_view document_key, unsigned ordinal = 1);

// The payload: "version" 1, "saved_at", "document_key", "state".
json recovery_payload(const json& state, std::u32string_view document_key, double saved_at);

// One file the scan can offer: its path, its stored tab state and the
// document key stored with it (as text).
struct recovery_entry {
  std::filesystem::path path;
  json state;
  std::u32string document_key;
};

// What the scan met: the usable files in name order, the files it could
// not read, each with its entry name and the error's text, and the files it
// read but cannot offer.
struct recovery_scan {
  bool listed = true;
  std::string list_error;
  std::vector<recovery_entry> usable;
  struct unreadable {
    std::string name;
    std::string error;
  };
  std::vector<unreadable> unreadable_files;
  std::vector<std::filesystem::path> unusable_files;
};

// Lists the folder and reads every entry whose name ends in ".json" (letter
// case counts), in ascending name order. A file whose "state" is no map
// holding "content" is neither usable nor unreadable.
recovery_scan scan_recovery_folder(const std::filesystem::path& folder);

// The question before recovering `count` files, and what is said after.
std::string recovery_question(std::size_t count);
std::u32string recovered_message(std::size_t count);

}  // namespace velmora::app
