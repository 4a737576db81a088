// The JSON files of the program's own state (bookmarks, recovery files, the
// session): their one written layout and their one way of being read back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::io {

using json = nlohmann::ordered_json;

// A state file that cannot be read or is no valid JSON; the text names it.
class json_file_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The deepest nesting of lists and maps read back; the files the program
// writes reach three levels. Copying, writing and freeing a value all recurse
// once per level, so nothing deeper is ever built in memory.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

// Two spaces per level, one pair or element per line, keys in record order,
// characters outside ASCII as they are, no line feed after the last bracket.
// An unusable value (below) is written back as the text it was read from.
// Throws nlohmann's type_error for a text that is no valid UTF-8.
std::string json_text(const json& value);

// The text parsed. Keys keep their order. A number beyond the range of a
// double becomes an unusable value in its place, so it spoils only its own
// field. A value nested deeper than MAX_JSON_DEPTH makes its record unusable:
// with `record_depth` 0 the whole text is refused, else each list or map
// that stands `record_depth` levels down (1: the elements of the outermost
// list) and goes too deep is read as one unusable value. Throws
// json_file_error for text that is no valid JSON or is nested too deeply.
json parse_state_json(std::string_view text, std::size_t record_depth = 0);

// The file parsed as above. It must be a regular file of strict UTF-8
// without a byte-order mark. Throws json_file_error.
json read_json_file(const std::filesystem::path& path, std::size_t record_depth = 0);

// An unusable value holds the source text it replaced; no reader takes it
// for text, a number, a list or a map.
bool is_unusable(const json& value);
// Why it is unusable, for the error log.
std::string unusable_reason(const json& value);

}  // namespace velmora::io
