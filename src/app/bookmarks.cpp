// Bookmark records.
#include "app/bookmarks.hpp"

#include <algorithm>
#include <exception>

#include "panel/state_record.hpp"
#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::app {
namespace {

// A count of UTF-32 code units, so it is a count of characters of the trimmed line.
constexpr std::size_t PREVIEW_LENGTH = 80;

// The value under `key` when it has the wanted kind, else nullptr.
const json* member(const json& record, const char* key) {
  // A record that is not a map has no members, so every lookup on it falls back to its default.
  if (!record.is_object()) return nullptr;
  const auto it = record.find(key);
  return it == record.end() ? nullptr : &*it;
}

const std::string* text_member(const json& record, const char* key) {
  const json* v = member(record, key);
  // A value of another type counts as absent. The pointer points into the record and is only good
  // while the record is unchanged.
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// A stored whole number, or `fallback` when absent or unreadable.
std::int64_t number_member(const json& record, const char* key, std::int64_t fallback) {
  const json* v = member(record, key);
  if (!v) return fallback;
  // panel::whole_number throws std::invalid_argument for a value it cannot read as a whole number;
  // that falls back too.
  try {
    return panel::whole_number(*v);
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string mode_of(const json& record) {
  const std::string* mode = text_member(record, "mode");
  // A missing mode, or one that is not text, reads as the editor.
  return mode ? *mode : "editor";
}

}  // namespace

std::size_t line_number_at(std::u32string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), U'\n'));
}

std::u32string line_preview_at(std::u32string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  // The search starts at pos - 1, so a caret just after a feed begins the next line. At pos 0 the
  // search is skipped, since pos - 1 would wrap around.
  const std::size_t before = pos == 0 ? std::u32string_view::npos : text.rfind(U'\n', pos - 1);
  const std::size_t start = before == std::u32string_view::npos ? 0 : before + 1;
  // A caret on a line feed finds that feed here, which ends the line it belongs to.
  const std::size_t newline = text.find(U'\n', pos);
  const std::size_t end = newline == std::u32string_view::npos ? text.size() : newline;
  const std::u32string_view line = text::trim(text.substr(start, end - start));
  if (line.empty()) return U"Blank line";
  return std::u32string(line.substr(0, PREVIEW_LENGTH));
}

// The keys are set in the order listed in the header. foreign_bookmark_part builds one of these as
// its list of known keys. "line" and "preview" come from source_position, not from position.
json bookmark_record(std::u32string_view document_key, bool reader_mode, std::size_t position,
                     std::size_t source_position, std::u32string_view source) {
  json record = json::object();
  record["document"] = text::to_utf8(document_key);
  record["mode"] = reader_mode ? "reader" : "editor";
  record["position"] = position;
  record["source_position"] = source_position;
  record["line"] = line_number_at(source, source_position);
  record["preview"] = text::to_utf8(line_preview_at(source, source_position));
  return record;
}

bool has_duplicate(const json& list, const json& fresh) {
  const std::string* document = text_member(fresh, "document");
  const std::string* mode = text_member(fresh, "mode");
  // A fresh record without a text document or mode, or a list that is not an array, never counts
  // as a duplicate.
  if (!document || !mode || !list.is_array()) return false;
  // A missing or unreadable source position compares as -1, so two records that both lack one
  // match.
  const std::int64_t source = number_member(fresh, "source_position", -1);
  return std::any_of(list.begin(), list.end(), [&](const json& old) {
    const std::string* old_document = text_member(old, "document");
    const std::string* old_mode = text_member(old, "mode");
    return old_document && old_mode && *old_document == *document && *old_mode == *mode &&
           number_member(old, "source_position", -1) == source;
  });
}

std::u32string bookmark_line_text(const json& record) {
  // A record with no usable "line" gives "1".
  return text::from_utf8(std::to_string(number_member(record, "line", 1)));
}

std::u32string bookmark_label(const json& record) {
  const std::string* preview = text_member(record, "preview");
  // The text is decoded lossily, so bad bytes in a stored record cannot throw. With no preview,
  // the label ends after ": ".
  return U"Line " + bookmark_line_text(record) + U", " + text::from_utf8_lossy(mode_of(record)) + U": " +
         (preview ? text::from_utf8_lossy(*preview) : std::u32string());
}

bool bookmark_belongs_to(const json& record, std::u32string_view document_key) {
  const std::string* document = text_member(record, "document");
  return document && *document == text::to_utf8(document_key);
}

std::vector<std::size_t> bookmarks_of(const json& list, std::u32string_view document_key) {
  std::vector<std::size_t> out;
  if (!list.is_array()) return out;
  // Encoded once, so each record is compared as UTF-8 bytes.
  const std::string key = text::to_utf8(document_key);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string* document = text_member(list[i], "document");
    if (document && *document == key) out.push_back(i);
  }
  return out;
}

bookmark_target jump_target(const json& record) {
  bookmark_target t;
  t.reader = mode_of(record) == "reader";
  // A negative stored offset becomes 0. position keeps its sign as stored.
  t.source_position = static_cast<std::size_t>(std::max<std::int64_t>(0, number_member(record, "source_position", 0)));
  t.position = number_member(record, "position", 0);
  return t;
}

std::string foreign_bookmark_part(const json& list) {
  // A record built from empty values lists every key the program writes. io::key_not_in names the
  // first key of a stored record that is missing from it.
  const json written = bookmark_record(U"", false, 0, 0, U"");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& record = list[i];
    const std::string which = "Bookmark " + std::to_string(i + 1);
    // Unusable records are written back as they were read, so they are skipped here.
    if (io::is_unusable(record)) continue;
    if (!record.is_object()) return which + " is " + io::unusable_reason(record) + ", not a map";
    if (const auto key = io::key_not_in(record, written))
      return which + " holds \"" + *key + "\", which is no part of a bookmark";
  }
  return {};
}

// Any exception from reading is swallowed and gives an empty list. Records that could not be read
// are not reported here.
json load_bookmark_list(const std::filesystem::path& file) noexcept {
  try {
    json value = io::read_state_file(file, 1).value;
    if (value.is_array()) return value;
  } catch (...) {
  }
  return json::array();
}

}  // namespace velmora::app
