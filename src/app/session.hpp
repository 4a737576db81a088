// The session file as plain data: the stored object, the key of a stored
// record and the tab to select after restoring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/json_store.hpp"

namespace velmora::app {

using io::json;

// {"active_index": ..., "documents": [...], "revision": ...}; a negative
// index is stored as 0. The revision is that of the store that writes it
// (app::stored_revision reads it back); without one the key is left out, as
// the earlier form had it.
json session_record(std::int64_t active_index, json documents, std::optional<std::uint64_t> revision = std::nullopt);

// The stored records: the "documents" array, or none when the value is no
// object or holds no array there.
json stored_documents(const json& session);

// What the parsed session holds that the program does not write, for the
// error log: no "documents", or a key it does not write at the top or in a
// stored tab. Empty when there is none, and for a value that is no map.
std::string foreign_session_part(const json& session);

// What a tab is rebuilt from: a stored record's path, address and untitled
// name (each absent when missing or null) and its text (empty when missing).
// Throws std::invalid_argument for a record that is no map or a value that
// is no text.
struct stored_tab {
  std::optional<std::u32string> path;
  std::optional<std::u32string> source_url;
  std::optional<std::u32string> untitled_name;
  std::u32string content;
  // The key the rebuilt tab will have.
  std::u32string document_key() const;
};
stored_tab stored_tab_of(const json& record);
// The key alone, without taking the text; throws as stored_tab_of.
std::u32string stored_document_key(const json& record);

// The tab to select among `tab_count` (at least 1): the stored index as a
// whole number held to the tabs, 0 when it is missing or unreadable.
std::size_t stored_active_index(const json& session, std::size_t tab_count);

// The key of the document whose tab was selected when the session was
// written: that of the stored tab at "active_index" (held to the stored
// tabs); none when there is no such tab or it cannot be read.
std::optional<std::u32string> stored_active_key(const json& session);

}  // namespace velmora::app
