// The tab state record as plain data: building the record with its nine
// keys, and reading its stored values back, which may come from a file in
// any shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace velmora::panel {

struct tab_state {
  std::optional<std::u32string> path;
  std::optional<std::u32string> source_url;
  std::u32string content;
  bool changed = false;
  bool readonly = false;
  std::size_t editor_position = 0;
  std::size_t reader_source_position = 0;
  std::u32string untitled_name;
  // What the tab knows of its file (io::file_value): null when nothing.
  nlohmann::ordered_json file;
};

// The record with its keys in the stored order; absent texts are null.
nlohmann::ordered_json state_record(const tab_state& state);

// Whether a stored value counts as true: null, false, zero, empty text and
// empty lists or maps are false, everything else true.
bool truthy(const nlohmann::ordered_json& value);

// A stored value as a whole number: integers as they are, fractions cut
// toward zero, true and false as 1 and 0, text holding a decimal integer
// (white space around it allowed) parsed. Values beyond the 64-bit range
// saturate. Throws std::invalid_argument for anything else (null, lists,
// maps, other text, not-a-number).
std::int64_t whole_number(const nlohmann::ordered_json& value);

// `n` held to 0 .. last.
std::size_t clamp_position(std::int64_t n, std::size_t last);

}  // namespace velmora::panel
