// The recovery files of the open tabs: which file each tab writes its unsaved
// text to, writing and removing them, and the documents whose files the user
// declined at start-up (their session records stay closed too).
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/weakref.h>
#include <wx/window.h>

#include "app/recovery.hpp"

namespace velmora {

class DocumentPanel;

class recovery_store {
 public:
  // Where a file-system error that nobody asked about goes.
  using error_log = std::function<void(std::string_view context, const std::exception& error)>;

  // Creates the folder when it can; without it every write fails and is logged.
  recovery_store(std::filesystem::path directory, error_log log);

  const std::filesystem::path& directory() const { return directory_; }
  // The first file of a key, as a tab that alone holds the key has it.
  std::filesystem::path file_for_key(std::u32string_view document_key) const;
  // The file of this tab under its present key. A tab keeps the file it was
  // given while its key stays; a second tab with the same key gets a file
  // of its own, so no tab ever writes or removes another's.
  std::filesystem::path file(const DocumentPanel& doc);
  // Takes `file` as the tab's own when it was written under the tab's key
  // (a tab reopened from it); else the tab gets a file as any other.
  void adopt(const DocumentPanel& doc, const std::filesystem::path& file);

  // Every store of the recovery files and the session carries the next
  // revision, above every one this run has read or written; a newer copy of
  // a document wins over an older one at the next start.
  // It stops at the highest revision that reads back exactly: at worst
  // later stores tie there, and a tie loses no text.
  std::uint64_t next_revision();
  void note_revision(std::uint64_t revision) { revision_ = std::max(revision_, revision); }

  // A copy left for the next start's question (its file is kept): its
  // document, revision and the digest of its text. Until that question is
  // answered, every stored copy of a tab of that document that was not made
  // from it says so (app::beside_mark), so that no later store outranks it.
  void postpone(std::u32string document_key, std::uint64_t revision, std::string content_sha256);
  // A tab reopened from a stored record at this start: made from a postponed
  // copy when it holds that copy's text; else it carries on the marks the
  // record carries.
  void reopened(const DocumentPanel& doc, const nlohmann::ordered_json& record);
  // The tab's state as it is stored: its record and its marks.
  nlohmann::ordered_json stored_state(const DocumentPanel& doc);

  // Throws on failure. The file of the tab's former key, if any, stays
  // until clear_former: it goes only once the session holds the tab.
  void write(const DocumentPanel& doc, std::uint64_t revision);
  // Never throw for file-system errors: they are logged.
  void clear_file(const std::filesystem::path& file);
  void clear(const DocumentPanel& doc);
  void clear_former(const DocumentPanel& doc);
  // Makes the removals since the last call durable (the folder is synced),
  // so that a power cut cannot bring back a copy the program has let go.
  void sync_removals();

  // A file whose text a newer copy holds (a tab's, the session's or its
  // file's), or whose recovery the user declined: no tab writes to it, and
  // it goes once the session is stored with that newer copy.
  void make_obsolete(const std::filesystem::path& file) { obsolete_.insert(file); }
  bool has_obsolete() const { return !obsolete_.empty(); }
  // Once the session is stored.
  void clear_obsolete();

  // A file in the folder that this start did not restore: it stays as it
  // is, and no tab is given it, so nothing writes over or removes it. A tab
  // of its document writes to the next free name instead, which the log
  // says once, with `why` the file was kept.
  void keep(const std::filesystem::path& file, std::string why = "It could not be restored at start-up") {
    kept_.emplace(file, kept_file{std::move(why), false});
  }
  // Whether the tab has a recovery file on disk, under its present key or
  // the one it had before.
  bool has_file(const DocumentPanel& doc);

  // Documents whose recovery files were declined, by key.
  void discard(std::u32string document_key) { discarded_.insert(std::move(document_key)); }
  bool discarded(const std::u32string& document_key) const { return discarded_.contains(document_key); }

 private:
  // The recovery file each tab was given, under the key it was given for.
  struct slot {
    wxWeakRef<wxWindow> doc;
    std::u32string key;
    std::filesystem::path file;
    // The file it had under its former key: removed once the new one is
    // written or the tab has nothing to recover. Until then the new file
    // names it and that key.
    std::filesystem::path retired;
    std::u32string retired_key;
  };
  slot& slot_of(const DocumentPanel& doc);
  void drop_retired_file(const DocumentPanel& doc);

  std::filesystem::path directory_;
  error_log log_;
  std::vector<slot> slots_;
  std::set<std::u32string> discarded_;
  // The files kept as they are, each with why and whether a tab has been
  // sent past it.
  struct kept_file {
    std::string why;
    bool passed;
  };
  std::map<std::filesystem::path, kept_file> kept_;
  std::set<std::filesystem::path> obsolete_;
  std::uint64_t revision_ = 0;
  // The postponed copies by document: revision and text digest.
  std::map<std::u32string, std::vector<std::pair<std::uint64_t, std::string>>> postponed_;
  // Each tab's line of edits beside the postponed copies of its document.
  struct line {
    wxWeakRef<wxWindow> doc;
    std::u32string key;
    std::vector<app::beside_mark> marks;
    std::set<std::uint64_t> made_from;
  };
  line& line_of(const DocumentPanel& doc);
  std::vector<line> lines_;
  bool removed_ = false;
};

}  // namespace velmora
