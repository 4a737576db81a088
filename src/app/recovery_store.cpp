// The recovery files of the open tabs; see recovery_store.hpp.
#include "app/recovery_store.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "io/atomic_write.hpp"
#include "io/file_state.hpp"
#include "io/json_store.hpp"
#include "io/posix_file.hpp"
#include "app/recovery.hpp"
#include "panel/document_panel.hpp"
#include "text/line_ends.hpp"
#include "text/utf8.hpp"

namespace velmora {

namespace fs = std::filesystem;

// The folder is made here, with its missing parents; the error code keeps a failure from throwing,
// and the program goes on with the store as it is.
recovery_store::recovery_store(fs::path directory, error_log log)
    : directory_(std::move(directory)), log_(std::move(log)) {
  // Not fatal: without it the recovery scan and every tick log what failed,
  // and the program goes on.
  std::error_code ec;
  fs::create_directories(directory_, ec);
}

fs::path recovery_store::file_for_key(std::u32string_view document_key) const {
  return directory_ / app::recovery_file_name(document_key);
}

// Finds or gives the tab's recovery file. Slots of closed tabs are dropped first; they are held by
// weak reference, so those files become free. A tab whose key has not changed keeps its file.
// Otherwise the ordinals are tried from 1 up. A kept file is passed over. A file that another tab
// holds, as its present or its retired file, is passed over too, and so is an obsolete one. For
// example, with ordinal 1 held by another tab and ordinal 2 kept, the tab gets ordinal 3, and the
// log names file 2.
recovery_store::slot& recovery_store::slot_of(const DocumentPanel& doc) {
  std::erase_if(slots_, [](const slot& s) { return !s.doc; });
  const wxWindow* window = &doc;
  auto mine = std::find_if(slots_.begin(), slots_.end(), [window](const slot& s) { return s.doc.get() == window; });
  const std::u32string key = doc.document_key();
  if (mine != slots_.end() && mine->key == key) return *mine;

  // The first file of this key that no other tab holds.
  const auto taken = [&](const fs::path& file) {
    return std::any_of(slots_.begin(), slots_.end(), [&](const slot& s) {
      return s.doc.get() != window && (s.file == file || s.retired == file);
    });
  };
  fs::path file;
  std::vector<std::pair<fs::path, std::string>> passed;
  // The loop ends, since only finitely many files are kept, held or obsolete.
  for (unsigned ordinal = 1;; ++ordinal) {
    file = directory_ / app::recovery_file_name(key, ordinal);
    if (const auto kept = kept_.find(file); kept != kept_.end()) {
      // Each kept file is logged once: the first time some tab is sent past it.
      if (!kept->second.passed) passed.emplace_back(file, kept->second.why);
      kept->second.passed = true;
      continue;
    }
    if (!taken(file) && !obsolete_.contains(file)) break;
  }
  for (const auto& [kept, why] : passed)
    log_("keep recovery " + kept.filename().string(),
         std::runtime_error(why + " and is kept as it is; the unsaved changes of " + text::to_utf8(doc.display_name()) +
                            " go to " + file.filename().string()));
  // A new tab has no former file.
  if (mine == slots_.end()) {
    slots_.push_back({const_cast<DocumentPanel*>(&doc), key, file, {}, {}});
    return slots_.back();
  }
  // On a key change, the file under the earlier key is remembered only if none is remembered yet.
  // That older file, which the disk may still hold, stays the one to remove.
  if (mine->retired.empty()) {
    mine->retired = mine->file;
    mine->retired_key = mine->key;
  }
  mine->key = key;
  mine->file = file;
  // Back under the key it had before, the file is its own again, and is no former copy to remove.
  if (mine->retired == file) mine->retired.clear();
  return *mine;
}

// Goes through slot_of, so a key change since the last call gives the tab its new file here.
fs::path recovery_store::file(const DocumentPanel& doc) { return slot_of(doc).file; }

void recovery_store::adopt(const DocumentPanel& doc, const fs::path& file) {
  // A file whose name does not start with the digest of the tab's present key is not adopted;
  // slot_of then gives the tab a file as for any other.
  if (file.filename().string().starts_with(app::key_digest(doc.document_key())))
    slots_.push_back({const_cast<DocumentPanel*>(&doc), doc.document_key(), file, {}, {}});
}

bool recovery_store::has_file(const DocumentPanel& doc) {
  const slot& mine = slot_of(doc);
  std::error_code ec;
  // symlink_status looks at a link itself, not at its target; a status that cannot be read counts
  // as no file.
  return fs::exists(fs::symlink_status(mine.file, ec)) ||
         (!mine.retired.empty() && fs::exists(fs::symlink_status(mine.retired, ec)));
}

void recovery_store::drop_retired_file(const DocumentPanel& doc) {
  slot& mine = slot_of(doc);
  if (mine.retired.empty()) return;
  const fs::path retired = mine.retired;
  // The slot forgets the former file before the removal, whether or not the removal succeeds; a
  // failure is logged by clear_file.
  mine.retired.clear();
  clear_file(retired);
}

void recovery_store::clear_file(const fs::path& file) {
  if (file.empty()) return;
  std::error_code ec;
  // Only a regular file is removed, never a link's target; a missing file returns quietly.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
  // remove returns false with no error when the file is already gone; only a real error is logged.
  if (fs::remove(file, ec))
    removed_ = true;
  else if (ec)
    log_("clear recovery", fs::filesystem_error("cannot remove", file, ec));
}

void recovery_store::clear(const DocumentPanel& doc) {
  // The former key's file first: while it is there, the file that names it
  // must be too, or a crash between would bring it back as a document apart.
  const fs::path mine = file(doc);
  drop_retired_file(doc);
  clear_file(mine);
}

// Syncs only after a removal; the flag is reset first, so the next removal sets it again.
void recovery_store::sync_removals() {
  if (!removed_) return;
  removed_ = false;
  io::sync_folder(directory_.c_str());
}

void recovery_store::clear_former(const DocumentPanel& doc) { drop_retired_file(doc); }

// Once emptied, the obsolete names can again be given to tabs by slot_of.
void recovery_store::clear_obsolete() {
  for (const fs::path& file : obsolete_) clear_file(file);
  obsolete_.clear();
}

// Saturates: at MAX_REVISION, each further call returns MAX_REVISION again, so later stores tie.
std::uint64_t recovery_store::next_revision() {
  revision_ = std::min(revision_ + 1, app::MAX_REVISION);
  return revision_;
}

void recovery_store::postpone(std::u32string document_key, std::uint64_t revision, std::string content_sha256) {
  if (revision == app::NO_REVISION) return;  // a copy of the earlier form is named by no revision
  // A document can have several postponed copies, one per revision.
  postponed_[std::move(document_key)].emplace_back(revision, std::move(content_sha256));
}

// Works like slot_of for marks: closed tabs are dropped first. A tab whose key changed starts with
// no marks and no made_from.
recovery_store::line& recovery_store::line_of(const DocumentPanel& doc) {
  std::erase_if(lines_, [](const line& l) { return !l.doc; });
  const wxWindow* window = &doc;
  auto mine = std::find_if(lines_.begin(), lines_.end(), [window](const line& l) { return l.doc.get() == window; });
  const std::u32string key = doc.document_key();
  if (mine == lines_.end()) {
    lines_.push_back({const_cast<DocumentPanel*>(&doc), key, {}, {}});
    return lines_.back();
  }
  // Under another key its marks name copies of another document.
  if (mine->key != key) *mine = {const_cast<DocumentPanel*>(&doc), key, {}, {}};
  return *mine;
}

// Only documents with postponed copies matter here. Example: copy revision 7 with digest A,
// reopened text with digest B, and no mark for 7 in the record: the tab gets the mark {7, B}.
void recovery_store::reopened(const DocumentPanel& doc, const io::json& record) {
  const auto postponed = postponed_.find(doc.document_key());
  if (postponed == postponed_.end()) return;
  line& mine = line_of(doc);
  const std::string digest = app::content_digest(record);
  const std::vector<app::beside_mark> carried = app::beside_marks(record);
  for (const auto& [revision, copy_digest] : postponed->second) {
    if (digest == copy_digest) {
      mine.made_from.insert(revision);
      continue;
    }
    // Gone its own way in an earlier run, or now, from the text reopened.
    const auto earlier = std::find_if(carried.begin(), carried.end(),
                                      [&](const app::beside_mark& m) { return m.revision == revision; });
    mine.marks.push_back(earlier != carried.end() ? *earlier : app::beside_mark{revision, digest});
  }
}

// For each postponed copy that the tab was not made from and has no mark for yet, a mark is added
// from the text the tab started from. Line ends are made LF only, so the digest matches the one
// content_digest gives.
io::json recovery_store::stored_state(const DocumentPanel& doc) {
  io::json state = doc.serialize();
  const auto postponed = postponed_.find(doc.document_key());
  if (postponed == postponed_.end()) return state;
  line& mine = line_of(doc);
  for (const auto& [revision, copy_digest] : postponed->second) {
    if (mine.made_from.contains(revision) ||
        std::any_of(mine.marks.begin(), mine.marks.end(), [&](const app::beside_mark& m) { return m.revision == revision; }))
      continue;
    // The text the tab went its own way from: what it held when opened or
    // last saved, before any store of it met the postponed copy.
    mine.marks.push_back({revision, io::text_digest(text::lf_only(doc.initial_content))});
  }
  // A tab with no marks stores its plain record, without the "beside_postponed" key.
  if (!mine.marks.empty()) state[app::BESIDE_POSTPONED] = app::beside_value(mine.marks);
  return state;
}

void recovery_store::write(const DocumentPanel& doc, std::uint64_t revision) {
  const io::json state = stored_state(doc);
  // saved_at is wall-clock seconds since the Unix epoch, with a fraction.
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  io::json payload = app::recovery_payload(state, doc.document_key(), now, revision);
  const slot& mine = slot_of(doc);
  // While a former file exists, the payload names it and its key, so that follow_saves_as can tie
  // the two copies together after a crash.
  if (!mine.retired.empty()) {
    payload["former_document_key"] = text::to_utf8(mine.retired_key);
    payload["former_file"] = mine.retired.filename().string();
  }
  io::atomic_write(mine.file, std::string_view(io::json_text(payload)));
}

}  // namespace velmora
