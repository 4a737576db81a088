// Recovery file names, payloads and the folder scan.
#include "app/recovery.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "app/session.hpp"
#include "io/documents_io.hpp"
#include "io/atomic_write.hpp"
#include "io/file_state.hpp"
#include "panel/document_identity.hpp"
#include "panel/state_record.hpp"
#include "text/line_ends.hpp"
#include "text/utf8.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

// Characters that text::is_scalar rejects become '?' so the key always converts to UTF-8. The
// digest of that text is the stem of every recovery file name for the key.
std::string key_digest(std::u32string_view document_key) {
  std::u32string key(document_key);
  for (char32_t& c : key)
    if (!text::is_scalar(c)) c = U'?';
  return io::text_digest(text::to_utf8(key));
}

// The first copy is "<digest>.json", and ordinal 3 gives "<digest>#3.json", so several copies of
// one document can sit side by side. Ordinals 0 and 1 both give the plain name.
std::string recovery_file_name(std::u32string_view document_key, unsigned ordinal) {
  std::string name = key_digest(document_key);
  if (ordinal > 1) name += "#" + std::to_string(ordinal);
  return name + ".json";
}

// Every value that is not an exact count in range reads as NO_REVISION: a non-object, a missing
// key, a non-number, a negative integer, a fraction or anything above MAX_REVISION. For example,
// 7.0 gives 7, while 7.5 and -7 give NO_REVISION.
std::uint64_t stored_revision(const json& stored) {
  if (!stored.is_object()) return NO_REVISION;
  const auto it = stored.find("revision");
  if (it == stored.end()) return NO_REVISION;
  // Only a count read back exactly: no fraction, nothing beyond what a
  // double holds exactly, which is where the counter stops.
  if (it->is_number_unsigned()) {
    const std::uint64_t n = it->get<std::uint64_t>();
    return n <= MAX_REVISION ? n : NO_REVISION;
  }
  if (it->is_number_integer()) {
    const std::int64_t n = it->get<std::int64_t>();
    return n > 0 && static_cast<std::uint64_t>(n) <= MAX_REVISION ? static_cast<std::uint64_t>(n) : NO_REVISION;
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // Written as a negated range test, so NaN, which fails every comparison, is rejected too.
    if (!(d >= 1 && d <= static_cast<double>(MAX_REVISION)) || std::trunc(d) != d) return NO_REVISION;
    return static_cast<std::uint64_t>(d);
  }
  return NO_REVISION;
}

// A missing or non-array BESIDE_POSTPONED list yields no marks. A single entry without a readable
// revision or a string "from_sha256" is skipped, rather than voiding the whole list.
std::vector<beside_mark> beside_marks(const json& state) {
  std::vector<beside_mark> marks;
  if (!state.is_object()) return marks;
  const auto list = state.find(BESIDE_POSTPONED);
  if (list == state.end() || !list->is_array()) return marks;
  for (const json& mark : *list) {
    const std::uint64_t revision = stored_revision(mark);
    const auto from = mark.is_object() ? mark.find("from_sha256") : mark.end();
    if (revision == NO_REVISION || from == mark.end() || !from->is_string()) continue;
    marks.push_back({revision, from->get<std::string>()});
  }
  return marks;
}

// Writes exactly the two fields that beside_marks reads back, so a list written here round-trips.
json beside_value(const std::vector<beside_mark>& marks) {
  json list = json::array();
  for (const beside_mark& m : marks) {
    json mark = json::object();
    mark["revision"] = m.revision;
    mark["from_sha256"] = m.from_sha256;
    list.push_back(std::move(mark));
  }
  return list;
}

// Empty when "content" is missing or not a string. Line ends are reduced to LF first, so one text
// stored with CRLF and with LF gives one digest.
std::string content_digest(const json& state) {
  if (!state.is_object()) return {};
  const auto content = state.find("content");
  if (content == state.end() || !content->is_string()) return {};
  return io::text_digest(text::lf_only(content->get_ref<const std::string&>()));
}

// The whole state goes under "state". Without a revision, no "revision" key is written, and
// stored_revision then reads the payload as NO_REVISION.
json recovery_payload(const json& state, std::u32string_view document_key, double saved_at,
                      std::optional<std::uint64_t> revision) {
  json payload = json::object();
  payload["version"] = 1;
  payload["saved_at"] = saved_at;
  payload["document_key"] = text::to_utf8(document_key);
  payload["state"] = state;
  if (revision) payload["revision"] = *revision;
  return payload;
}

// Only names ending in ".json" are read, sorted so the outcome does not depend on directory order.
// A folder that cannot be listed returns at once with listed false and the error. Otherwise each
// file lands in exactly one list: unreadable when reading or parsing throws, unusable when it has
// no object state with "content", else usable.
recovery_scan scan_recovery_folder(const fs::path& folder) {
  recovery_scan scan;
  std::vector<std::string> names;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name.ends_with(".json")) names.push_back(std::move(name));
    }
  } catch (const std::exception& e) {
    scan.listed = false;
    scan.list_error = e.what();
    return scan;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    json payload;
    try {
      payload = io::read_json_file(folder / name);
    } catch (const std::exception& e) {
      scan.unreadable_files.push_back({name, e.what()});
      continue;
    }
    // Taken before the usability test, so the revisions of rejected files count toward the highest
    // as well.
    scan.highest_revision = std::max(scan.highest_revision, stored_revision(payload));
    json state = json::object();
    std::u32string key;
    std::u32string former_key;
    std::string former_file;
    if (payload.is_object()) {
      if (const auto it = payload.find("state"); it != payload.end()) state = *it;
      // A non-string key is kept as text rather than dropped: io::json_text for values
      // io::is_unusable flags, the JSON dump for the rest. A null key stays empty.
      if (const auto it = payload.find("document_key"); it != payload.end() && !it->is_null())
        key = text::from_utf8_lossy(it->is_string() ? it->get<std::string>() : io::is_unusable(*it) ? io::json_text(*it) : it->dump());
      const auto former = payload.find("former_document_key");
      const auto former_name = payload.find("former_file");
      // Both former fields must be strings; with either missing, neither is taken.
      if (former != payload.end() && former->is_string() && former_name != payload.end() && former_name->is_string()) {
        former_key = text::from_utf8_lossy(former->get_ref<const std::string&>());
        former_file = former_name->get<std::string>();
      }
    }
    if (!state.is_object() || !state.contains("content")) {
      scan.unusable_files.push_back(folder / name);
      continue;
    }
    // The time is "saved_at" when it is a finite number, else the file's modification time in
    // seconds, else 0. For example, modified_ns 1,500,000,000 gives 1.5.
    double written = 0;
    if (const auto at = payload.find("saved_at"); at != payload.end() && at->is_number() &&
                                                   std::isfinite(at->get<double>()))
      written = at->get<double>();
    else if (const auto stamp = io::current_stamp(folder / name))
      written = static_cast<double>(stamp->modified_ns) / 1e9;
    scan.usable.push_back({folder / name, std::move(state), std::move(key), stored_revision(payload), written,
                           std::move(former_key), std::move(former_file)});
  }
  return scan;
}

std::size_t recovery_plan::offered_count() const {
  return static_cast<std::size_t>(std::count_if(documents.begin(), documents.end(),
                                                [](const document_copies& d) { return d.offered(); }));
}

namespace {

// A state whose key cannot be worked out counts as having none, instead of throwing.
std::optional<std::u32string> key_of(const json& state) {
  try {
    return stored_document_key(state);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Rewrites the identity fields from the key's prefix. "file:/a.txt" sets path "/a.txt" and clears
// source_url; "url:x" clears path and sets source_url; "untitled:" clears both and sets
// untitled_name, which may then be empty. A bare "file:" or "url:", or any other prefix, returns
// false with state untouched.
bool take_identity(json& state, std::u32string_view document_key) {
  const auto rest = [&](std::u32string_view prefix) { return text::to_utf8(document_key.substr(prefix.size())); };
  if (document_key.starts_with(U"file:") && document_key.size() > 5) {
    state["path"] = rest(U"file:");
    state["source_url"] = nullptr;
  } else if (document_key.starts_with(U"url:") && document_key.size() > 4) {
    state["path"] = nullptr;
    state["source_url"] = rest(U"url:");
  } else if (document_key.starts_with(U"untitled:")) {
    state["path"] = nullptr;
    state["source_url"] = nullptr;
    state["untitled_name"] = rest(U"untitled:");
  } else {
    return false;
  }
  return true;
}

// For each copy written after a save-as (one with former_key), the copies of the former document
// stored under the named file are marked gone and listed as superseded. Unless its text matches
// its file, the copy then takes the former identity back and is listed in renamed_back. Finally,
// usable keeps only the surviving entries, in their earlier order.
save_as_copies follow_saves_as(std::vector<recovery_entry>& usable, const std::function<bool(const json&)>& equal_to_file) {
  save_as_copies found;
  std::vector<bool> gone(usable.size(), false);
  for (std::size_t e = 0; e < usable.size(); ++e) {
    recovery_entry& entry = usable[e];
    if (entry.former_key.empty() || gone[e]) continue;
    // Only a copy of the former document, in the file named, written no later.
    for (std::size_t i = 0; i < usable.size(); ++i) {
      const recovery_entry& former = usable[i];
      // A former copy with a higher revision was stored after this copy and stays.
      if (i == e || gone[i] || former.path.filename() != entry.former_file ||
          former.revision > entry.revision || key_of(former.state) != entry.former_key)
        continue;
      gone[i] = true;
      found.superseded.push_back(former.path);
    }
    // A copy that its file already holds keeps its new identity.
    if (equal_to_file && equal_to_file(entry.state)) continue;
    json state = entry.state;
    // A former key with no known prefix leaves the entry as it was.
    if (!take_identity(state, entry.former_key)) continue;
    entry.state = std::move(state);
    entry.document_key = entry.former_key;
    found.renamed_back.push_back(entry.path);
  }
  std::vector<recovery_entry> kept;
  for (std::size_t i = 0; i < usable.size(); ++i)
    if (!gone[i]) kept.push_back(std::move(usable[i]));
  usable = std::move(kept);
  return found;
}

// Declared noexcept: any failure is swallowed here. A missing, non-string or empty path does
// nothing.
void remove_leftovers_beside(const json& state) noexcept {
  if (!state.is_object()) return;
  const auto path = state.find("path");
  if (path == state.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) return;
  try {
    io::remove_abandoned_writes(fs::path(path->get_ref<const std::string&>()));
  } catch (...) {
    // Out of memory: they stay for the next start.
  }
}

// Both sides are reduced to LF before the comparison, so texts that differ only in line ends count
// as equal. An unreadable file, or a missing path or content, gives false.
bool holds_its_file_text(const json& state) {
  if (!state.is_object()) return false;
  const auto path = state.find("path");
  const auto content = state.find("content");
  if (path == state.end() || !path->is_string() || path->get_ref<const std::string&>().empty() ||
      content == state.end() || !content->is_string())
    return false;
  try {
    return text::lf_only(io::read_regular_file(fs::path(path->get_ref<const std::string&>()))) ==
           text::lf_only(content->get_ref<const std::string&>());
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// One stored copy of a document, as the plan ranks it.
struct ranked_copy {
  std::optional<std::size_t> file;  // none: the session's stored tab
  // Points into the usable entries or the session's records, which must outlive the ranking.
  const json* state;
  std::uint64_t revision;
  // In seconds, as scan_recovery_folder stores it.
  double written;
  std::vector<beside_mark> marks;
  std::string digest;  // of its text, worked out when a mark needs it

  // The mark this copy holds for the given revision, or null. NO_REVISION never matches.
  const beside_mark* mark_for(std::uint64_t postponed) const {
    if (postponed == NO_REVISION) return nullptr;
    for (const beside_mark& m : marks)
      if (m.revision == postponed) return &m;
    return nullptr;
  }
  // Worked out on first use and kept; an empty result is simply worked out again on the next call.
  const std::string& text_digest() {
    if (digest.empty()) digest = content_digest(*state);
    return digest;
  }
};

bool same_text(const ranked_copy& a, const ranked_copy& b) { return (*a.state)["content"] == (*b.state)["content"]; }

// Whether copy `d` makes copy `c` older.
bool outranks(ranked_copy& d, ranked_copy& c) {
  // Stored beside c while c waited for its question: another line of edits.
  if (d.mark_for(c.revision)) return false;
  // c was stored beside d: older than d while still the text it started from.
  if (const beside_mark* m = c.mark_for(d.revision)) return c.text_digest() == m->from_sha256;
  // With no mark between them, the higher revision wins.
  if (d.revision != c.revision) return d.revision > c.revision;
  // One store: the recovery file stands for the session's tab of it.
  if (d.revision != NO_REVISION) return d.file && !c.file;
  // The earlier form, by when each was written; a recovery file and the
  // session's tab holding one text were one tick's.
  if (same_text(d, c) && d.file.has_value() != c.file.has_value()) return d.file.has_value();
  // Equal times leave neither copy ahead.
  return d.written > c.written;
}

}  // namespace

// Groups the usable files by document key; a file with no readable key becomes a document of its
// own, with that file as its only newest copy. For each group, its files plus the first session
// tab with the same key are compared in pairs, and a copy is newest when no other copy outranks
// it.
recovery_plan plan_recovery(const std::vector<recovery_entry>& usable, const json& session,
                            const holds_file_text& equal_to_file, double session_written) {
  recovery_plan plan;
  std::map<std::u32string, std::size_t> by_key;
  std::vector<std::vector<std::size_t>> files;  // per document, in name order
  for (std::size_t i = 0; i < usable.size(); ++i) {
    const std::optional<std::u32string> key = key_of(usable[i].state);
    if (!key) {
      document_copies alone;
      alone.newest.push_back(i);
      plan.documents.push_back(std::move(alone));
      files.emplace_back();
      continue;
    }
    const auto [it, fresh] = by_key.emplace(*key, plan.documents.size());
    if (fresh) {
      plan.documents.push_back({});
      plan.documents.back().key = *key;
      files.emplace_back();
    }
    files[it->second].push_back(i);
  }
  // Read in place: the stored tabs hold every tab's whole text.
  static const json no_records = json::array();
  const auto listed = session.is_object() ? session.find("documents") : session.end();
  // Any malformed session falls back to an empty list, so no document gets a session tab.
  const json& records = session.is_object() && listed != session.end() && listed->is_array() ? *listed : no_records;
  // Only the first stored tab with a key is linked; later tabs of the same document are ignored.
  for (std::size_t j = 0; j < records.size(); ++j)
    if (const auto key = key_of(records[j]))
      if (const auto it = by_key.find(*key); it != by_key.end() && !plan.documents[it->second].session_tab)
        plan.documents[it->second].session_tab = j;
  const std::uint64_t session_revision = stored_revision(session);

  for (std::size_t d = 0; d < plan.documents.size(); ++d) {
    document_copies& doc = plan.documents[d];
    if (files[d].empty()) continue;
    std::vector<ranked_copy> copies;
    for (const std::size_t f : files[d])
      copies.push_back({f, &usable[f].state, usable[f].revision, usable[f].written, beside_marks(usable[f].state), {}});
    if (doc.session_tab) {
      const json& record = records[*doc.session_tab];
      copies.push_back({std::nullopt, &record, session_revision, session_written, beside_marks(record), {}});
    }
    // Several copies can stay newest, for example two files of one revision. Marks can also leave
    // none newest.
    std::vector<bool> newest(copies.size(), true);
    for (std::size_t c = 0; c < copies.size(); ++c)
      for (std::size_t o = 0; o < copies.size() && newest[c]; ++o)
        if (o != c && outranks(copies[o], copies[c])) newest[c] = false;
    const std::size_t file_count = files[d].size();
    const bool session_in = doc.session_tab && newest.back();
    if (std::none_of(newest.begin(), newest.begin() + static_cast<std::ptrdiff_t>(file_count),
                     [](bool n) { return n; })) {
      // The session's tab beats every file, so all the files are older.
      if (session_in) {
        doc.session_newest = true;
        doc.older = files[d];
        continue;
      }
      // Marks that contradict each other (an edited file): the highest
      // revision wins, as without them.
      std::uint64_t top = NO_REVISION;
      for (const std::size_t f : files[d]) top = std::max(top, usable[f].revision);
      // For example, files with revisions 4, 7 and 7 leave the two 7s newest.
      for (std::size_t c = 0; c < file_count; ++c) newest[c] = usable[files[d][c]].revision == top;
    }
    std::vector<const json*> texts;
    std::vector<std::size_t> saved;
    for (std::size_t c = 0; c < file_count; ++c) {
      const std::size_t f = files[d][c];
      const json& content = usable[f].state["content"];
      // Among newest files with the same text, only the first in name order is kept; the others
      // are older.
      if (!newest[c] || std::any_of(texts.begin(), texts.end(), [&](const json* t) { return *t == content; })) {
        doc.older.push_back(f);
        continue;
      }
      texts.push_back(&content);
      (equal_to_file && equal_to_file(usable[f].state) ? saved : doc.newest).push_back(f);
    }
    // Only when every newest copy matches its file does the first of them become saved_copy. Every
    // other set-aside copy is listed as older.
    if (doc.newest.empty() && !saved.empty()) {
      doc.saved_copy = saved.front();
      saved.erase(saved.begin());
    }
    doc.older.insert(doc.older.end(), saved.begin(), saved.end());
    if (doc.newest.empty()) continue;
    // The session copy, when present, was pushed last, after all the files.
    const ranked_copy* session_copy = doc.session_tab ? &copies.back() : nullptr;
    // Only a text stored beside a newest file is a line of its own; else the
    // newest file stands for the session's tab.
    doc.session_too =
        session_in &&
        std::none_of(texts.begin(), texts.end(), [&](const json* t) { return *t == (*session_copy->state)["content"]; }) &&
        std::any_of(doc.newest.begin(), doc.newest.end(),
                    [&](std::size_t f) { return session_copy->mark_for(usable[f].revision) != nullptr; });
    // A newest file that another newest text was stored beside: the document's
    // tab holds that later text, this one a tab of its own.
    const auto copy_of = [&](std::size_t f) -> const ranked_copy& {
      // Files were pushed into copies first, in files[d] order, so the index found in files[d] is
      // also the index in copies.
      return copies[static_cast<std::size_t>(std::find(files[d].begin(), files[d].end(), f) - files[d].begin())];
    };
    // A newest file whose revision another newest file, or the session's tab when it comes back
    // too, holds a mark for is given a tab of its own.
    for (const std::size_t f : doc.newest) {
      const std::uint64_t revision = usable[f].revision;
      bool stood_beside = doc.session_too && session_copy->mark_for(revision);
      for (const std::size_t g : doc.newest) stood_beside = stood_beside || (g != f && copy_of(g).mark_for(revision));
      if (stood_beside) doc.own_tab.push_back(f);
    }
  }
  return plan;
}

// When the stored identity cannot be read, the name falls back to "Untitled".
std::u32string postponed_copy_name(const json& state) {
  std::u32string name = U"Untitled";
  try {
    const stored_tab stored = stored_tab_of(state);
    name = panel::display_name(stored.path, stored.source_url, stored.untitled_name.value_or(U""));
  } catch (const std::exception&) {
  }
  return U"Postponed copy of " + name;
}

// Empty when the document has a single plain line of newest files, with nothing older, no saved
// copy and no session tab to mention.
std::string plan_note(const document_copies& doc, const std::vector<recovery_entry>& usable) {
  if (doc.older.empty() && !doc.session_newest && !doc.saved_copy && doc.own_tab.empty() && !doc.session_too)
    return {};
  const auto file = [&](std::size_t f) {
    return usable[f].path.filename().string() + " (revision " + std::to_string(usable[f].revision) + ")";
  };
  std::string note;
  // Stored tab numbers are shown counting from 1.
  if (doc.session_newest)
    note = "The session's stored tab " + std::to_string(*doc.session_tab + 1) +
           " is newer than every recovery file of the document and comes back";
  else if (doc.saved_copy)
    note = file(*doc.saved_copy) + " is the newest copy and holds what its file holds: it comes back unchanged";
  else {
    note = file(doc.newest.front());
    for (std::size_t i = 1; i < doc.newest.size(); ++i) note += " and " + file(doc.newest[i]);
    note += doc.newest.size() > 1 ? " are the newest copies, with texts of their own" : " is the newest copy";
  }
  if (!doc.older.empty()) {
    note += "; older: ";
    for (std::size_t i = 0; i < doc.older.size(); ++i) note += (i ? ", " : "") + file(doc.older[i]);
  }
  if (!doc.own_tab.empty()) {
    note += "; a later text was stored beside ";
    for (std::size_t i = 0; i < doc.own_tab.size(); ++i) note += (i ? ", " : "") + file(doc.own_tab[i]);
    note += " while its question was postponed: it comes back in a tab of its own";
  }
  if (doc.session_too)
    note += "; the session's stored tab " + std::to_string(*doc.session_tab + 1) +
            " holds that later text and comes back too";
  else if (doc.session_tab && !doc.session_newest)
    note += "; the session's stored tab " + std::to_string(*doc.session_tab + 1) + " is no newer";
  return note;
}

// For example, 1 gives "1 recovered document" and 3 gives "3 recovered documents".
std::string recovery_question(std::size_t count) {
  return "Velmora found " + std::to_string(count) + " recovered document" + (count == 1 ? "" : "s") +
         " from an interrupted session.\n\nRecover them now?";
}

// Uses the same singular and plural rule as recovery_question.
std::u32string recovered_message(std::size_t count) {
  return U"Recovered " + text::from_utf8(std::to_string(count)) + (count == 1 ? U" document." : U" documents.");
}

}  // namespace velmora::app
