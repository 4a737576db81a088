// The JSON files of the program's own state (bookmarks, recovery files, the
// session): their one written layout and their one way of being read back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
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
// field. With `record_depth` 0 the whole text must be valid JSON nested no
// deeper than MAX_JSON_DEPTH. Else the records are the lists and maps that
// stand `record_depth` levels down (1: the elements of the outermost list),
// and a record that goes too deep, or that is no valid JSON or UTF-8 on its
// own (a raw NUL byte, say), is read as one unusable value: it spoils only
// itself and is written back as it was read. A NUL byte outside any value
// ends the text. Throws json_file_error for text that is no valid JSON (or
// is nested too deeply) outside the records.
json parse_state_json(std::string_view text, std::size_t record_depth = 0);

// What could be read of a state file's text: the value (null when nothing
// could be read) and, when some of the text is not in it, why.
struct state_json_read {
  json value;
  std::string lost;
};

// Reads as parse_state_json after a byte-order mark, if any. Text that is
// refused there, such as a file cut short, keeps the longest run of whole
// records from its start that reads, with what was open around them closed.
// A key written twice in one map, at any depth, is read as the parser reads
// it (the later value, in the earlier place) and counts as lost: the program
// never writes that form, and the earlier value is in the file alone.
state_json_read read_state_json(std::string_view text, std::size_t record_depth);

// A state file read as read_state_json reads its bytes. No file, a file of
// only white space or NUL bytes, and anything that is no regular file give a
// null value with nothing lost; a file that cannot be read gives a null value
// with the reason as lost, and so does any other failure of reading.
state_json_read read_state_file(const std::filesystem::path& path, std::size_t record_depth) noexcept;

// Copies the file's bytes as they are now to a new file beside it, named
// after it with ".unreadable-" and the local time ("bookmarks.json.unreadable-
// 2026-12-15T10-00-00"), with "-2", "-3" and so on after the time when that
// name is taken: a file already there is never replaced. Returns the copy's
// path, or nothing when there is no regular file to keep. Throws
// std::runtime_error when the file cannot be read or the copy not made.
std::optional<std::filesystem::path> keep_unreadable_file(const std::filesystem::path& file);

// Before a write that replaces `file`, of which `unread` says what could not
// be read (nothing when all was read): keeps the file once, as above, and
// clears `unread`. Returns the text for the error log, or nothing when
// nothing was kept. Throws as keep_unreadable_file, with `unread` as it was:
// the write must not go ahead then.
std::string keep_before_replacing(const std::filesystem::path& file, std::string& unread);

// The file parsed as above. It must be a regular file of strict UTF-8
// without a byte-order mark. Throws json_file_error.
json read_json_file(const std::filesystem::path& path, std::size_t record_depth = 0);

// The first key of the map `value` that the map `model` lacks, or nothing:
// what a file holds beyond the records the program writes.
std::optional<std::string> key_not_in(const json& value, const json& model);

// An unusable value holds the source text it replaced; no reader takes it
// for text, a number, a list or a map.
bool is_unusable(const json& value);
// Why it is unusable, for the error log.
std::string unusable_reason(const json& value);

}  // namespace velmora::io
