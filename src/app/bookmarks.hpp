// Bookmark records as plain data: building one at a caret, the duplicate
// test, the label the dialog shows, where a jump lands, and the store's file.
// Records read from the file are kept as they are, unknown keys and their
// order included; a value of the wrong type counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "io/json_store.hpp"

namespace velmora::app {

using io::json;

// The 1-based number of the line holding `pos` (a line feed belongs to the
// line it ends) and that line trimmed, cut to 80 characters, or "Blank line".
std::size_t line_number_at(std::u32string_view text, std::size_t pos);
std::u32string line_preview_at(std::u32string_view text, std::size_t pos);

// A new record: "document", "mode", "position", "source_position", "line",
// "preview", in this order, from the document's key, mode and carets and its
// Markdown source.
json bookmark_record(std::u32string_view document_key, bool reader_mode, std::size_t position,
                     std::size_t source_position, std::u32string_view source);

// Whether `list` already holds a record for the same document, mode and
// source position as `fresh`.
bool has_duplicate(const json& list, const json& fresh);

// "Line N, mode: preview".
std::u32string bookmark_label(const json& record);
// The record's "line" as decimal text, "1" when absent or unusable.
std::u32string bookmark_line_text(const json& record);

// Whether the record belongs to the document with this key.
bool bookmark_belongs_to(const json& record, std::u32string_view document_key);
// Indices into `list` of the records of one document, in list order.
std::vector<std::size_t> bookmarks_of(const json& list, std::u32string_view document_key);

// Where a jump lands: the mode, the source offset (0 or more) and the stored
// caret of the active control (0 when absent or unusable).
struct bookmark_target {
  bool reader = false;
  std::size_t source_position = 0;
  std::int64_t position = 0;
};
bookmark_target jump_target(const json& record);

// What the list read from the file holds that the program does not write,
// for the error log: a bookmark that is no map, or one with a key the
// program does not write. Empty when there is none; a bookmark that cannot
// be read is written back as it was read and is not counted here.
std::string foreign_bookmark_part(const json& list);

// The store as read at start-up: what can be read of the file's array (see
// io::read_state_file), or an empty list for a missing or unreadable file or
// any other JSON value.
json load_bookmark_list(const std::filesystem::path& file) noexcept;

}  // namespace velmora::app
