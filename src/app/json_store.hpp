// The JSON files of the program's own state (bookmarks, recovery files, the
// session): their one written layout and their one way of being read back.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::app {

using json = nlohmann::ordered_json;

// A state file that cannot be read or is no valid JSON; the text names it.
class json_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two spaces per level, one pair or element per line, keys in record order,
// characters outside ASCII as they are, no line feed after the last bracket.
// Throws nlohmann's type_error for a text that is no valid UTF-8.
std::string json_text(const json& value);

// The file parsed. It must be a regular file of strict UTF-8 without a
// byte-order mark; keys keep their order. Throws json_file_error.
json read_json_file(const std::filesystem::path& path);

}  // namespace velmora::app
