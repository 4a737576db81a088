// The session record.
#include "app/session.hpp"

#include <stdexcept>

#include "app/recovery.hpp"
#include "panel/document_identity.hpp"
#include "panel/state_record.hpp"
#include "text/utf8.hpp"

namespace velmora::app {
namespace {

// A missing or null field gives nullopt. A field of any other type than text throws, and the
// message names the key. Text is decoded from UTF-8.
std::optional<std::u32string> optional_text(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text but " + io::unusable_reason(*it));
  return text::from_utf8(it->get_ref<const std::string&>());
}

}  // namespace

json session_record(std::int64_t active_index, json documents, std::optional<std::uint64_t> revision) {
  json session = json::object();
  // A negative index is stored as 0.
  session["active_index"] = active_index < 0 ? 0 : active_index;
  session["documents"] = std::move(documents);
  if (revision) session["revision"] = *revision;
  return session;
}

// Returns a copy of the array; any other session, or a "documents" that is no array, gives an
// empty array.
json stored_documents(const json& session) {
  if (session.is_object())
    if (const auto it = session.find("documents"); it != session.end() && it->is_array()) return *it;
  return json::array();
}

std::string foreign_session_part(const json& session) {
  if (!session.is_object()) return {};
  if (!session.contains("documents")) return "The file holds no stored tabs (\"documents\")";
  // The reference record carries a revision, so a stored "revision" counts as part of a session.
  if (const auto key = io::key_not_in(session, session_record(0, json::array(), 1)))
    return "The file holds \"" + *key + "\", which is no part of a session";
  // Read in place: the stored tabs hold every tab's whole text.
  const json& records = session.at("documents");
  // Here only unknown keys are reported. A non-object session or a non-array "documents" gives no
  // text.
  if (!records.is_array()) return {};
  // The reference tab record gets "beside_postponed" too, as stored_state may add it to any tab.
  json written = panel::state_record(panel::tab_state{});
  written[BESIDE_POSTPONED] = json::array();
  // Records that are no objects are skipped; the first unknown key found is reported, with the tab
  // counted from 1.
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].is_object())
      if (const auto key = io::key_not_in(records[i], written))
        return "Stored tab " + std::to_string(i + 1) + " holds \"" + *key + "\", which is no part of a stored tab";
  return {};
}

stored_tab stored_tab_of(const json& record) {
  if (!record.is_object()) throw std::invalid_argument("a stored document is " + io::unusable_reason(record));
  return {optional_text(record, "path"), optional_text(record, "source_url"), optional_text(record, "untitled_name"),
          optional_text(record, "content").value_or(U"")};
}

std::u32string stored_document_key(const json& record) {
  if (!record.is_object()) throw std::invalid_argument("a stored document is " + io::unusable_reason(record));
  // "content" is checked although the key does not use it, so a record whose content is unusable
  // fails here as in stored_tab_of.
  if (const auto it = record.find("content"); it != record.end() && !it->is_null() && !it->is_string())
    throw std::invalid_argument("\"content\" is not text but " + io::unusable_reason(*it));
  return panel::document_key(optional_text(record, "path"), optional_text(record, "source_url"),
                             optional_text(record, "untitled_name").value_or(U""));
}

std::u32string stored_tab::document_key() const {
  return panel::document_key(path, source_url, untitled_name.value_or(U""));
}

// An "active_index" that is no whole number counts as 0. The result is clamped with the last tab
// as the bound, and no tabs give 0.
std::size_t stored_active_index(const json& session, std::size_t tab_count) {
  std::int64_t index = 0;
  if (session.is_object())
    if (const auto it = session.find("active_index"); it != session.end()) {
      try {
        index = panel::whole_number(*it);
      } catch (const std::exception&) {
        index = 0;
      }
    }
  return panel::clamp_position(index, tab_count == 0 ? 0 : tab_count - 1);
}

}  // namespace velmora::app

namespace velmora::app {

std::optional<std::u32string> stored_active_key(const json& session) {
  // Read in place: the stored tabs hold every tab's whole text.
  if (!session.is_object()) return std::nullopt;
  const auto records = session.find("documents");
  // No stored tabs means no active key; a record whose key cannot be read also gives nullopt
  // rather than throwing.
  if (records == session.end() || !records->is_array() || records->empty()) return std::nullopt;
  try {
    return stored_document_key((*records)[stored_active_index(session, records->size())]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velmora::app
