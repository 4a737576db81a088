// Recovery files as plain data: their names, their payload, the start-up
// scan of the recovery folder with what it found usable and what it could
// not read, and which stored copy of each document is the one to bring back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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

// Every store of the recovery files and the session carries a revision, one
// number the running program counts up; the copies written in one store share
// it. A file of the earlier form, without one, reads as NO_REVISION: older
// than any that has one; such copies rank by when they were written.
inline constexpr std::uint64_t NO_REVISION = 0;
// The highest revision the program counts: every whole number up to it is
// read back exactly (JSON readers keep numbers as doubles), so the counter
// stops there rather than write one that reads back as another.
inline constexpr std::uint64_t MAX_REVISION = std::uint64_t{1} << 53;
// The "revision" of a stored object; NO_REVISION when it is missing or is no
// whole number from 1 to MAX_REVISION.
std::uint64_t stored_revision(const json& stored);

// A copy stored while an earlier copy of its document waited for the
// recovery question (postponed), by a tab whose text was not made from that
// copy: the postponed copy's revision and the digest of the text the tab
// started from (io::text_digest). Such a copy outranks the postponed one
// only in being another line of edits: while its text is still the one it
// started from it is older than the postponed copy; once changed, both
// are newest. Stored under "beside_postponed" in the tab's state.
struct beside_mark {
  std::uint64_t revision = NO_REVISION;
  std::string from_sha256;
  bool operator==(const beside_mark&) const = default;
};
inline constexpr const char* BESIDE_POSTPONED = "beside_postponed";
// The marks a stored state carries; what cannot be read is passed over.
std::vector<beside_mark> beside_marks(const json& state);
json beside_value(const std::vector<beside_mark>& marks);
// The digest of a stored state's text, as a mark compares it; empty for a
// state without text.
std::string content_digest(const json& state);

// The payload: "version" 1, "saved_at", "document_key", "state", and the
// store's "revision" when given.
json recovery_payload(const json& state, std::u32string_view document_key, double saved_at,
                      std::optional<std::uint64_t> revision = std::nullopt);

// One file the scan can offer: its path, its stored tab state, the document
// key stored with it (as text) and the revision of the store that wrote it.
struct recovery_entry {
  std::filesystem::path path;
  json state;
  std::u32string document_key;
  std::uint64_t revision = NO_REVISION;
  // When it was written, in seconds since the Unix epoch: its "saved_at",
  // or the file's time when that is missing. Ranks copies without revision.
  double written = 0;
  // Written by a tab whose key a Save As changed, while its copy under the
  // former key is still on disk: that key and that file's name.
  std::u32string former_key{};
  std::string former_file{};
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
  // The highest revision of any file read, usable or not.
  std::uint64_t highest_revision = NO_REVISION;
};

// Lists the folder and reads every entry whose name ends in ".json" (letter
// case counts), in ascending name order. A file whose "state" is no map
// holding "content" is neither usable nor unreadable.
recovery_scan scan_recovery_folder(const std::filesystem::path& folder);

// A Save As gives a document another key, and so another recovery file. Its
// copy under the new key names the former one ("former_document_key",
// "former_file") until the store after it has removed the former copy (which
// goes first), so a crash at any step leaves a trace of which copies are one
// document. What the scan makes of them, before the plan:
// - the former copy, when no newer than the one naming it, is an older copy
//   of the same text and goes once the session is stored (`superseded`);
// - the new copy belongs to its new file only once that file holds its text;
//   until then the Save As did not happen, and the copy stands for the
//   document under its former key (its state takes the former path, address
//   or untitled name back; `renamed_back` lists these files, which go once
//   the tab has a copy of its own);
struct save_as_copies {
  std::vector<std::filesystem::path> superseded;
  std::vector<std::filesystem::path> renamed_back;
};
save_as_copies follow_saves_as(std::vector<recovery_entry>& usable, const std::function<bool(const json&)>& equal_to_file);

// Gives a stored tab state the path, address and untitled name that make
// `document_key`; false, and the state untouched, for a key of no known form.
bool take_identity(json& state, std::u32string_view document_key);

// Removes what cut-short writes of the file a stored tab state names left
// beside it; nothing for a state that names no file.
void remove_leftovers_beside(const json& state) noexcept;

// One document's stored copies, from the recovery files and the session's
// stored tabs, and which of them comes back.
//
// Newest wins: the copies with the highest revision. When a recovery file and
// the session's stored tab share it, they were written in one store and hold
// one text; the recovery file stands for both. Two recovery files of one
// revision with different texts were two tabs of one document: each comes
// back, as nothing says which the user meant. A document whose newest copy is
// the session's stored tab is not offered: the session brings it back. Nor is
// one whose newest copy holds what its file holds now: that is no unsaved
// change, and the document comes back unchanged where the session has it.
struct document_copies {
  std::u32string key;
  // The newest recovery files holding unsaved text (indices into the scan's
  // usable files), each a text of its own; what the recovery question offers.
  std::vector<std::size_t> newest;
  // The newest recovery file when it holds what its file holds now.
  std::optional<std::size_t> saved_copy;
  // The document's other recovery files: older copies, or one text twice.
  std::vector<std::size_t> older;
  // Its first stored tab in the session, when it has one, and whether that
  // is newer than every recovery file of it.
  std::optional<std::size_t> session_tab;
  bool session_newest = false;
  // The newest files that a newest copy of another text was stored beside,
  // postponed: each comes back in a tab of its own, as the document's tab
  // holds the later text.
  std::vector<std::size_t> own_tab;
  // The session's stored tab is such a later text of its own beside newest
  // files (none of them holds it): it comes back too, in the document's tab.
  bool session_too = false;
  bool offered() const { return !newest.empty(); }
};

struct recovery_plan {
  // In the order of their first recovery file's name; documents without a
  // recovery file are not listed.
  std::vector<document_copies> documents;
  std::size_t offered_count() const;
};

// Whether a stored tab state holds what its file holds now.
using holds_file_text = std::function<bool(const json& state)>;
// That test on the file itself: the state names a file ("path") whose bytes,
// line ends aside, are the state's "content". A file that cannot be read
// holds nothing.
bool holds_its_file_text(const json& state);

// The plan for the usable recovery files and the stored session (any value;
// no session: null), which was written at `session_written` (seconds since
// the Unix epoch; ranks a session without revision). A recovery file whose
// state gives no document key stands alone and is offered, so that its
// failure is met and logged.
recovery_plan plan_recovery(const std::vector<recovery_entry>& usable, const json& session,
                            const holds_file_text& equal_to_file, double session_written = 0);

// The name of the tab a postponed copy comes back in when a later text of
// its document holds the document's tab.
std::u32string postponed_copy_name(const json& state);

// For the error log: which copy of a document with more than one came back,
// and why; empty for a document with one copy.
std::string plan_note(const document_copies& doc, const std::vector<recovery_entry>& usable);

// The question before recovering `count` files, and what is said after.
std::string recovery_question(std::size_t count);
std::u32string recovered_message(std::size_t count);

}  // namespace velmora::app
