// The state files as plain data, on real files in a fresh folder: the written
// layout byte for byte, reading back (malformed and hostile files too),
// bookmark records, recovery names and the folder scan, the session record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

#include "app/bookmarks.hpp"
#include "io/json_store.hpp"
#include "app/recovery.hpp"
#include "app/session.hpp"
#include "support/temp_folder.hpp"
#include "panel/state_record.hpp"
#include "text/utf8.hpp"

using namespace velmora;
using namespace velmora::io;
using namespace velmora::app;
using velmora::testing::read_bytes;
using velmora::testing::temp_folder;
using velmora::testing::write_bytes;
namespace fs = std::filesystem;

namespace {

std::u32string u(const std::string& s) { return text::from_utf8(s); }

json state(const std::string& content) {
  return json::parse(R"({"path": null, "source_url": null, "content": ")" + content +
                     R"(", "changed": true, "readonly": false, "editor_position": 0,
                        "reader_source_position": 0, "untitled_name": "Untitled 1"})");
}

}  // namespace

// json_text writes two-space indentation with keys in the order they were added, and writes
// non-ASCII text as raw UTF-8 bytes rather than escapes; an empty array stays on one line as "[]".
TEST(StateFiles, LayoutIsTwoSpacesInRecordOrderWithTextAsItIs) {
  json list = json::array();
  EXPECT_EQ(json_text(list), "[]");
  // The caret at position 3 lies on the first line, so line is 1; the preview is that line without
  // its line feed, with the inner tab kept and the quote, backslash and tab escaped on output.
  // Passing false for the reader flag gives mode "editor".
  list.push_back(bookmark_record(U"file:/d/caf\u00e9.md", false, 3, 3, U"a \"q\"\\\tb\n"));
  EXPECT_EQ(json_text(list),
            "[\n"
            "  {\n"
            "    \"document\": \"file:/d/caf\xC3\xA9.md\",\n"
            "    \"mode\": \"editor\",\n"
            "    \"position\": 3,\n"
            "    \"source_position\": 3,\n"
            "    \"line\": 1,\n"
            "    \"preview\": \"a \\\"q\\\"\\\\\\tb\"\n"
            "  }\n"
            "]");

  // With no revision argument the payload has exactly four keys: version, saved_at, document_key,
  // state. The content "x\\ny" is the JSON escape for a line feed and is written back as that same
  // escape.
  const json payload = recovery_payload(state("x\\ny"), U"untitled:Untitled 1", 1700000000.5);
  EXPECT_EQ(json_text(payload),
            "{\n"
            "  \"version\": 1,\n"
            "  \"saved_at\": 1700000000.5,\n"
            "  \"document_key\": \"untitled:Untitled 1\",\n"
            "  \"state\": {\n"
            "    \"path\": null,\n"
            "    \"source_url\": null,\n"
            "    \"content\": \"x\\ny\",\n"
            "    \"changed\": true,\n"
            "    \"readonly\": false,\n"
            "    \"editor_position\": 0,\n"
            "    \"reader_source_position\": 0,\n"
            "    \"untitled_name\": \"Untitled 1\"\n"
            "  }\n"
            "}");

  // The store's revision comes last, after the keys of the earlier form.
  const std::string with_revision = json_text(recovery_payload(state("x"), U"untitled:Untitled 1", 1, 7));
  // The revision key follows the nested state, after every key of the form without a revision.
  EXPECT_TRUE(with_revision.ends_with("\"untitled_name\": \"Untitled 1\"\n  },\n  \"revision\": 7\n}")) << with_revision;
  // A session record given a revision ends with it, after active_index and documents.
  EXPECT_EQ(json_text(session_record(0, json::array(), 7)),
            "{\n  \"active_index\": 0,\n  \"documents\": [],\n  \"revision\": 7\n}");
  // A negative active index is written as 0, and with no revision there is no revision key at all.
  EXPECT_EQ(json_text(session_record(-1, json::array())), "{\n  \"active_index\": 0,\n  \"documents\": []\n}");
  json docs = json::array();
  docs.push_back(json::parse(R"({"a": 1})"));
  // Each nesting level adds two spaces, so a document's own keys sit six spaces in.
  EXPECT_EQ(json_text(session_record(2, docs)),
            "{\n  \"active_index\": 2,\n  \"documents\": [\n    {\n      \"a\": 1\n    }\n  ]\n}");
}

// read_json_file is strict: valid JSON in valid UTF-8 only, with no byte-order mark and no lone
// surrogate escapes, from a regular file. Every other case, including a folder, a named pipe and a
// missing file, raises json_file_error.
TEST(StateFiles, ReadingRefusesWhatIsNotPlainJsonInStrictUtf8) {
  temp_folder dir;
  write_bytes(dir / "good.json", "[{\"z\": 1, \"a\": \"\xC3\xA9\", \"m\": [1.5, null]}]");
  const json good = read_json_file(dir / "good.json");
  // dump() compacts the output, but the keys keep their file order z, a, m rather than being
  // sorted.
  EXPECT_EQ(good.dump(), "[{\"z\":1,\"a\":\"\xC3\xA9\",\"m\":[1.5,null]}]");  // key order kept

  write_bytes(dir / "bom.json", "\xEF\xBB\xBF[]");
  write_bytes(dir / "latin1.json", "[\"caf\xE9\"]");
  write_bytes(dir / "broken.json", "[{\"a\": 1,]");
  write_bytes(dir / "empty.json", "");
  write_bytes(dir / "surrogate.json", "[\"\\ud800\"]");
  fs::create_directory(dir / "folder.json");
  // ASSERT ends the test if the pipe cannot be made, so the loop below never runs against a
  // missing pipe. A reader that simply opened it would block waiting for a writer.
  ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);  // must not hang
  for (const char* name : {"bom.json", "latin1.json", "broken.json", "empty.json", "surrogate.json", "folder.json",
                           "fifo.json", "missing.json"})
    EXPECT_THROW(read_json_file(dir / name), json_file_error) << name;
}

// Positions count code points of the u32string. In "one\n\ntwo", position 4 is the empty second
// line. A line holding only spaces, tabs or no-break spaces is also "Blank line". The preview
// trims both ends, including an em space.
TEST(Bookmarks, LineAndPreviewAtTheCaret) {
  const std::u32string long_line(100, U'x');
  struct row {
    std::u32string text;
    std::size_t pos;
    std::size_t line;
    std::u32string preview;
  };
  // Last row: the preview keeps 80 code points, namely the emoji as one, a space, then 78 of the
  // 100 x characters.
  const std::vector<row> rows = {
      {U"one\n\ntwo", 4, 2, U"Blank line"},
      {U"one\n \t\u00A0\nx", 5, 2, U"Blank line"},
      {U"one\ntwo\n", 3, 1, U"one"},            // the line feed belongs to the line it ends
      {U"one\ntwo", 7, 2, U"two"},              // after the last character
      {U"one\ntwo", 99, 2, U"two"},             // beyond the end counts as the end
      {U"  # Title \u2003\n", 0, 1, U"# Title"},
      {U"", 0, 1, U"Blank line"},
      {U"\U0001F600 " + long_line, 3, 1, U"\U0001F600 " + long_line.substr(0, 78)},
  };
  // Failure messages print the text back as UTF-8 so the row can be identified.
  for (const row& r : rows) {
    EXPECT_EQ(line_number_at(r.text, r.pos), r.line) << text::to_utf8(r.text);
    EXPECT_EQ(line_preview_at(r.text, r.pos), r.preview) << text::to_utf8(r.text);
  }
}

// Lookups accept wrongly shaped stored records instead of throwing. Non-object entries are
// skipped, a source position given as text is trimmed and parsed, and a fractional one is cut
// toward zero.
TEST(Bookmarks, DuplicatesLabelsAndJumpsTakeStoredValuesOfAnyShape) {
  json list = json::parse(R"([
    {"document": "file:/a.md", "mode": "editor", "position": 9, "source_position": 4, "line": 2, "preview": "b"},
    {"document": "file:/a.md", "mode": "reader", "source_position": "  7 ", "extra": true},
    {"document": "file:/b.md", "mode": "editor", "source_position": 4.9},
    {"document": 5, "mode": "editor", "source_position": 1},
    42, "text", null,
    {"document": "file:/a.md", "mode": ["x"], "line": 1e300, "preview": 3, "position": -12,
     "source_position": -5}
  ])");
  // Every fresh record has position 0, so any match against the list comes from document, mode and
  // source position alone.
  const auto fresh = [](const char* doc, bool reader, std::size_t src) {
    return bookmark_record(u(doc), reader, 0, src, U"a\nb\nc");
  };
  // This matches record 0 even though its stored position is 9.
  EXPECT_TRUE(has_duplicate(list, fresh("file:/a.md", false, 4)));   // position is not compared
  EXPECT_FALSE(has_duplicate(list, fresh("file:/a.md", true, 4)));   // the other mode
  // Record 1 stores "  7 "; once trimmed it reads as 7.
  EXPECT_TRUE(has_duplicate(list, fresh("file:/a.md", true, 7)));    // decimal text
  // Record 2 stores 4.9, which reads as 4.
  EXPECT_TRUE(has_duplicate(list, fresh("file:/b.md", false, 4)));   // a fraction cut toward zero
  EXPECT_FALSE(has_duplicate(list, fresh("file:/c.md", false, 1)));  // "document" no text never matches

  // Indices 0, 1 and 7 hold the text "file:/a.md". Index 7 counts despite its other fields being
  // of the wrong type. Index 3 (document 5) and the bare values 42, "text" and null are not
  // bookmarks of any document.
  EXPECT_EQ(bookmarks_of(list, U"file:/a.md"), (std::vector<std::size_t>{0, 1, 7}));
  // A label has the form "Line <line>, <mode>: <preview>".
  EXPECT_EQ(bookmark_label(list[0]), U"Line 2, editor: b");
  // Record 1 has no line and no preview, so the line defaults to 1 and the preview to empty.
  EXPECT_EQ(bookmark_label(list[1]), U"Line 1, reader: ");
  EXPECT_EQ(bookmark_label(list[7]), U"Line 9223372036854775807, editor: ");

  EXPECT_TRUE(jump_target(list[1]).reader);
  EXPECT_EQ(jump_target(list[1]).source_position, 7u);
  // A missing position reads as 0.
  EXPECT_EQ(jump_target(list[1]).position, 0);
  // Record 7's mode is a list, not "reader", so the jump is to the editor. Its source_position of
  // -5 is floored at 0 because it is unsigned, while the signed position keeps -12.
  EXPECT_FALSE(jump_target(list[7]).reader);
  EXPECT_EQ(jump_target(list[7]).source_position, 0u);
  EXPECT_EQ(jump_target(list[7]).position, -12);
  EXPECT_TRUE(bookmark_belongs_to(list[0], U"file:/a.md"));
  // Index 4 is the number 42, which belongs to no document.
  EXPECT_FALSE(bookmark_belongs_to(list[4], U"file:/a.md"));
}

// load_bookmark_list returns an empty array for a missing file, for unreadable JSON, and for any
// top-level value that is not an array.
TEST(Bookmarks, TheStoreIsTheFilesArrayOrNothing) {
  temp_folder dir;
  const fs::path file = dir / "bookmarks.json";
  EXPECT_EQ(load_bookmark_list(file), json::array());  // missing
  for (const std::string bytes : {"{\"a\": 1}", "3", "", "[1,"}) {
    write_bytes(file, bytes);
    EXPECT_EQ(load_bookmark_list(file), json::array()) << bytes;
  }
  write_bytes(file, "[{\"z\": 1, \"document\": \"x\"}, 7]");
  // Once the top level is an array, every entry is kept as stored, including the non-object 7 and
  // the key order z before document.
  EXPECT_EQ(json_text(load_bookmark_list(file)), "[\n  {\n    \"z\": 1,\n    \"document\": \"x\"\n  },\n  7\n]");
}

TEST(Recovery, FileNamesFollowTheKeysDigest) {
  // The file name is the lowercase hex digest of the key plus ".json"; a second argument n inserts
  // "#n" before the extension.
  EXPECT_EQ(recovery_file_name(U"untitled:Untitled 1"),
            "c391d4cde9411124311047852a2ac66afba84e0fb1fb72f9dcc70a03d9932096.json");
  EXPECT_EQ(recovery_file_name(U"url:https://example.org/a.md", 2),
            "a9078c3af83214af2562db8d09d8610e9ede57c3540bd992173d93ed0f6352fc#2.json");
  std::u32string with_surrogate = U"untitled:x";
  with_surrogate.push_back(static_cast<char32_t>(0xD800));
  // key_digest encodes an unpaired surrogate as '?', so this key hashes like "untitled:x?".
  EXPECT_EQ(key_digest(with_surrogate), key_digest(U"untitled:x?"));
  // The count chooses between "document" and "documents", while the closing question keeps "them"
  // either way.
  EXPECT_EQ(recovery_question(1), "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  EXPECT_EQ(recovery_question(3),
            "Velmora found 3 recovered documents from an interrupted session.\n\nRecover them now?");
  EXPECT_EQ(recovered_message(1), U"Recovered 1 document.");
  EXPECT_EQ(recovered_message(3), U"Recovered 3 documents.");
}

// The scan splits the folder into usable recovery entries and files that failed to read. Files
// that read as JSON but lack the expected shape (e.g. no content, state not an object, top level
// not an object) land in neither list, and so does a.JSON, whose upper-case extension is not
// matched.
TEST(Recovery, TheScanOffersUsableFilesInNameOrderAndReportsUnreadableOnes) {
  temp_folder dir;
  // A folder that cannot be listed reports listed false rather than throwing.
  EXPECT_FALSE(scan_recovery_folder(dir / "missing").listed);

  write_bytes(dir / "a.JSON", json_text(recovery_payload(state("A"), U"k", 1)));
  write_bytes(dir / "notes.txt", "x");
  fs::create_directory(dir / "b.json");
  write_bytes(dir / "c.json", "{broken");
  // The byte-order mark makes d.json fail the strict read, so it is reported as unreadable even
  // though its payload is sound.
  write_bytes(dir / "d.json", "\xEF\xBB\xBF" + json_text(recovery_payload(state("D"), U"k", 1)));
  write_bytes(dir / "e.json", R"({"state": {"path": null}})");    // no content
  write_bytes(dir / "f.json", R"({"state": [1], "document_key": "k"})");
  write_bytes(dir / "g.json", "[1]");
  write_bytes(dir / "z#2.json", json_text(recovery_payload(state("Z2"), U"untitled:Untitled 1", 1)));
  write_bytes(dir / "y.json", R"({"state": {"content": "Y"}, "document_key": 12})");
  write_bytes(dir / "x.json", R"({"state": {"content": "X"}})");

  const recovery_scan scan = scan_recovery_folder(dir.path());
  ASSERT_TRUE(scan.listed);
  // Only x, y and z#2 qualify. a.JSON and notes.txt are passed over by name; e, f and g read as
  // JSON but are not in usable form.
  ASSERT_EQ(scan.usable.size(), 3u);
  // Usable entries come in file-name order, so x.json, y.json, z#2.json.
  EXPECT_EQ(scan.usable[0].path, dir / "x.json");
  // A payload without document_key gives an empty key.
  EXPECT_EQ(scan.usable[0].document_key, U"");
  EXPECT_EQ(scan.usable[1].path, dir / "y.json");
  // A numeric key is taken as its decimal text.
  EXPECT_EQ(scan.usable[1].document_key, U"12");
  EXPECT_EQ(scan.usable[2].path, dir / "z#2.json");
  EXPECT_EQ(scan.usable[2].state["content"], "Z2");
  EXPECT_EQ(scan.usable[2].document_key, U"untitled:Untitled 1");
  // Unreadable files are also in name order: the folder b.json, the broken c.json and the
  // BOM-prefixed d.json.
  ASSERT_EQ(scan.unreadable_files.size(), 3u);
  EXPECT_EQ(scan.unreadable_files[0].name, "b.json");
  EXPECT_EQ(scan.unreadable_files[1].name, "c.json");
  EXPECT_EQ(scan.unreadable_files[2].name, "d.json");
  for (const char* name : {"a.JSON", "notes.txt", "c.json", "d.json", "e.json", "f.json", "g.json"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;  // the scan deletes nothing
}

// Which stored copy of each document comes back: the newest by revision, a
// recovery file over the session's tab of the same store, the earlier form
// (no revision) older than any and among itself by when it was written; a
// copy that holds its file's text is no unsaved change. A copy stored beside
// a postponed one (by a tab not made from it) is older than it while still
// the text it started from, and a line of its own once changed.
TEST(Recovery, TheNewestCopyOfEachDocumentComesBack) {
  // The cases use one key for every entry; written is the file's write time, and revision 0 is
  // passed for the earlier form without a revision.
  const auto entry = [](const std::string& name, const std::string& content, std::uint64_t revision,
                        double written = 0) {
    return recovery_entry{fs::path("/r") / name, state(content), U"untitled:Untitled 1", revision, written};
  };
  // Passing nullopt leaves the revision key out of the session record (as shown in the layout
  // test).
  const auto session = [](const std::string& content, std::optional<std::uint64_t> revision) {
    return session_record(0, json::array({state(content)}), revision);
  };
  // Stored beside the postponed copy of revision 3 by a tab that started from "s".
  const auto mark = [](json& s, const std::string& content) {
    s["content"] = content;
    // The marker records revision 3 with the digest of the starting state "s". The cases show that
    // a copy still holding "s" ranks below the postponed copy, while one changed to "st" stands as
    // its own line.
    s[BESIDE_POSTPONED] = beside_value({{3, content_digest(state("s"))}});
  };
  // Takes the entry by value and marks the copy's state, leaving the argument unchanged.
  const auto beside = [&](recovery_entry e, const std::string& content) {
    mark(e.state, content);
    return e;
  };
  // Applies the same marker to the session's first (and only) tab.
  const auto session_beside = [&](json stored, const std::string& content) {
    mark(stored["documents"][0], content);
    return stored;
  };
  // Per case: the recovery files, the session record, then the expected newest and older file
  // names. The optional fields are whether the session copy wins, which file is taken as already
  // saved, the own-tab files, whether the session copy is kept too, and the session's write time.
  const struct {
    const char* name;
    std::vector<recovery_entry> files;
    json session;
    std::vector<std::string> newest;
    std::vector<std::string> older;
    bool session_newest = false;
    std::optional<std::string> saved_copy = std::nullopt;
    std::vector<std::string> own_tab = {};
    bool session_too = false;
    double session_written = 0;
  } cases[] = {
      {"postponed twice, typed on each time",
       {entry("k#2.json", "ab", 5), entry("k#3.json", "abc", 7), entry("k.json", "a", 3)}, session("abc", 7),
       {"k#3.json"}, {"k#2.json", "k.json"}},
      {"postponed, then saved", {entry("k.json", "a", 3)}, session("ab", 6), {}, {"k.json"}, true},
      {"the file could not be rewritten, the session could", {entry("k.json", "a", 3)}, session("ab", 5), {},
       {"k.json"}, true},
      {"a crash after the file was written", {entry("k.json", "saved", 6)}, session("a", 5), {}, {}, false,
       "k.json"},
      {"two tabs of one document in one store", {entry("k#2.json", "x", 5), entry("k.json", "y", 5)},
       session("y", 5), {"k#2.json", "k.json"}, {}},
      {"one text twice", {entry("k#2.json", "x", 5), entry("k.json", "x", 5)}, json(), {"k#2.json"}, {"k.json"}},
      {"the earlier form against a session with a revision", {entry("k.json", "a", 0)}, session("b", 1), {},
       {"k.json"}, true},
      {"the earlier form on both sides, times unknown", {entry("k.json", "a", 0)}, session("b", std::nullopt),
       {"k.json"}, {}},
      {"the earlier form: the later file wins", {entry("k#2.json", "b", 0, 50), entry("k.json", "a", 0, 90)},
       json(), {"k.json"}, {"k#2.json"}},
      {"the earlier form: a session written later wins", {entry("k.json", "a", 0, 50)}, session("b", std::nullopt),
       {}, {"k.json"}, true, std::nullopt, {}, false, 60},
      {"the earlier form: a file written later wins over the session", {entry("k.json", "a", 0, 70)},
       session("b", std::nullopt), {"k.json"}, {}, false, std::nullopt, {}, false, 60},
      {"the earlier form: one tick's file and session", {entry("k.json", "a", 0, 50)}, session("a", std::nullopt),
       {"k.json"}, {}, false, std::nullopt, {}, false, 60},
      {"postponed, its document left as it was", {beside(entry("k#2.json", "", 5), "s"), entry("k.json", "a", 3)},
       session_beside(session("", 5), "s"), {"k.json"}, {"k#2.json"}},
      {"postponed, its document unchanged in the session alone", {entry("k.json", "a", 3)},
       session_beside(session("", 8), "s"), {"k.json"}, {}},
      {"postponed, its document changed", {beside(entry("k#2.json", "", 5), "st"), entry("k.json", "a", 3)},
       session_beside(session("", 5), "st"), {"k#2.json", "k.json"}, {}, false, std::nullopt, {"k.json"}},
      {"postponed, its document changed and saved", {entry("k.json", "a", 3)}, session_beside(session("", 8), "st"),
       {"k.json"}, {}, false, std::nullopt, {"k.json"}, true},
      {"postponed, its document changed to the same text", {beside(entry("k#2.json", "", 5), "a"), entry("k.json", "a", 3)},
       session_beside(session("", 5), "a"), {"k#2.json"}, {"k.json"}},
  };
  // The predicate treats a state as holding its file's text when its content is "saved", so only
  // the crash case yields a saved copy. For example, in the first case revision 7 beats 5 and 3,
  // and the session's equal 7 does not displace the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const recovery_plan plan =
        plan_recovery(c.files, c.session, [](const json& s) { return s["content"] == "saved"; }, c.session_written);
    // Every entry in a case shares one key, so the plan must hold exactly one document.
    ASSERT_EQ(plan.documents.size(), 1u);
    const document_copies& doc = plan.documents[0];
    // Maps the plan's indices into c.files back to file names so expectations can be written by
    // name.
    const auto names = [&](const std::vector<std::size_t>& picked) {
      std::vector<std::string> out;
      for (const std::size_t f : picked) out.push_back(c.files[f].path.filename().string());
      return out;
    };
    EXPECT_EQ(doc.key, U"untitled:Untitled 1");
    EXPECT_EQ(names(doc.newest), c.newest);
    EXPECT_EQ(names(doc.older), c.older);
    EXPECT_EQ(doc.session_newest, c.session_newest);
    EXPECT_EQ(doc.saved_copy ? std::optional(c.files[*doc.saved_copy].path.filename().string()) : std::nullopt,
              c.saved_copy);
    EXPECT_EQ(names(doc.own_tab), c.own_tab);
    EXPECT_EQ(doc.session_too, c.session_too);
    // A document is offered only when some file copy is newest. When the session copy wins,
    // nothing is offered.
    EXPECT_EQ(plan.offered_count(), c.newest.empty() ? 0u : 1u);
  }
  // Fifty documents, each twice: fifty offered.
  std::vector<recovery_entry> files;
  // Each state gets its own untitled name. The entries carry an empty key, yet fifty documents
  // result, so the grouping comes from the states themselves.
  json records = json::array();
  for (int i = 0; i < 50; ++i) {
    json s = state("t");
    s["untitled_name"] = "Untitled " + std::to_string(i + 1);
    records.push_back(s);
    // Each document gets file copies at revisions 4 and 9; the session also stores revision 9, and
    // a file copy wins such a tie, so every document is offered.
    for (const std::uint64_t revision : {4, 9})
      files.push_back({"/r/" + std::to_string(i) + "-" + std::to_string(revision) + ".json", s, U"", revision});
  }
  const recovery_plan plan = plan_recovery(files, session_record(0, records, 9), {});
  EXPECT_EQ(plan.documents.size(), 50u);
  EXPECT_EQ(plan.offered_count(), 50u);
  // A state that gives no document key stands alone, to be met and logged.
  json bad = state("x");
  // A numeric content makes the state yield no key (stored_tab_of throws on it), so the entry
  // forms a document of its own alongside k.json, giving two offered.
  bad["content"] = 5;
  EXPECT_EQ(plan_recovery({entry("k.json", "a", 3), {"/r/b.json", bad, U"", 9}}, json(), {}).offered_count(), 2u);
}

// A revision counts only when it reads back as the same whole number; the
// counter stops where that ends, so no later copy ranks below one it read.
TEST(Recovery, RevisionsCountOnlyWhatReadsBackExactly) {
  // A revision must be a positive whole number that a double holds exactly. 7.0 counts as 7, while
  // 7.5, 0, negatives, text and booleans give NO_REVISION.
  const struct {
    const char* stored;
    std::uint64_t revision;
  } cases[] = {
      {"7", 7},
      {"7.0", 7},
      {"7.5", NO_REVISION},
      {"0", NO_REVISION},
      {"-3", NO_REVISION},
      {"\"7\"", NO_REVISION},
      {"true", NO_REVISION},
      {"9007199254740992", MAX_REVISION},
      {"9007199254740993", NO_REVISION},
      {"9223372036854775808", NO_REVISION},
      {"18446744073709551615", NO_REVISION},
      {"1e300", NO_REVISION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Wraps each stored literal as the revision field of an otherwise empty object.
    EXPECT_EQ(stored_revision(json::parse(std::string(R"({"revision": )") + c.stored + "}")), c.revision);
  }
  // The cap is 2^53 = 9007199254740992. 9007199254740993 lies just past it and has no exact
  // double, so it reads as NO_REVISION.
  EXPECT_EQ(MAX_REVISION, std::uint64_t{1} << 53);
}

// A Save As cut short: the copy under the new name names the former one. It
// supersedes the former copy when no older, and stands under the former
// name (an untitled tab's, a file's, an address's) until its new file holds
// its text.
TEST(Recovery, ACopyOfASaveAsStandsUnderItsFormerNameUntilItsFileHoldsTheText) {
  // Per case: the former copy's key and revision, the predicate's answer, the file names left
  // afterwards, and the identity expected on the Save As copy.
  const struct {
    const char* name;
    std::string former_key;
    std::uint64_t former_revision;
    bool file_holds;
    std::vector<std::string> left;  // the entries' file names, in order
    json path, source_url, untitled_name;
  } cases[] = {
      {"untitled, before its file", "untitled:Untitled 1", 3, false, {"b.json"}, nullptr, nullptr, "Untitled 1"},
      {"a file, before its file", "file:/d/a.md", 3, false, {"b.json"}, "/d/a.md", nullptr, "Untitled 1"},
      {"an address, before its file", "url:https://h/x.md", 3, false, {"b.json"}, nullptr, "https://h/x.md", "Untitled 1"},
      {"the file holds it", "untitled:Untitled 1", 3, true, {"b.json"}, "/d/b.md", nullptr, "Untitled 1"},
      {"the former copy is newer", "untitled:Untitled 1", 5, true, {"a.json", "b.json"}, "/d/b.md", nullptr, "Untitled 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json former = state("old");
    // take_identity sets path, source_url or untitled_name of the former state from its key, which
    // is why the file case later expects "/d/a.md".
    take_identity(former, text::from_utf8(c.former_key));
    json moved = state("new");
    moved["path"] = "/d/b.md";
    // The Save As copy is stored under its new key at revision 4, with former_key and former_file
    // pointing back at a.json.
    recovery_entry saved_as{"/r/b.json", moved, U"file:/d/b.md", 4};
    saved_as.former_key = text::from_utf8(c.former_key);
    saved_as.former_file = "a.json";
    std::vector<recovery_entry> usable{{"/r/a.json", former, text::from_utf8(c.former_key), c.former_revision},
                                       saved_as};
    // follow_saves_as edits usable in place. A former copy at revision 3, below 4, is removed and
    // reported superseded; at revision 5 it stays.
    const save_as_copies found = follow_saves_as(usable, [&](const json&) { return c.file_holds; });
    std::vector<std::string> left;
    for (const recovery_entry& e : usable) left.push_back(e.path.filename().string());
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(found.superseded.size(), c.former_revision > 4 ? 0u : 1u);
    // When the new file does not hold the text, the Save As copy takes the former identity;
    // otherwise it keeps path "/d/b.md".
    const json& state_now = usable.back().state;
    EXPECT_EQ(state_now["path"], c.path);
    EXPECT_EQ(state_now["source_url"], c.source_url);
    EXPECT_EQ(state_now["untitled_name"], c.untitled_name);
    // Only the identity moves; the text is "new" in every case.
    EXPECT_EQ(state_now["content"], "new");
    EXPECT_EQ(found.renamed_back.size(), c.file_holds ? 0u : 1u);
  }
}

TEST(Session, StoredRecordsAndTheTabToSelect) {
  // The stored index is read leniently, then clamped to 0 through tabs - 1.
  const auto index = [](const std::string& value, std::size_t tabs) {
    return stored_active_index(json::parse(R"({"active_index": )" + value + "}"), tabs);
  };
  EXPECT_EQ(index("1", 3), 1u);
  EXPECT_EQ(index("7", 3), 2u);
  EXPECT_EQ(index("-2", 3), 0u);
  // Fractions are cut toward zero (1.6 gives 1), and text is trimmed first (" 2 " gives 2).
  EXPECT_EQ(index("1.6", 3), 1u);
  EXPECT_EQ(index("\" 2 \"", 3), 2u);
  // Values too large clamp to the last tab and values too small to the first; null, non-numeric
  // text, a non-object record and a missing key all give 0.
  EXPECT_EQ(index("1e300", 3), 2u);
  EXPECT_EQ(index("-1e300", 3), 0u);
  EXPECT_EQ(index("18446744073709551615", 3), 2u);
  EXPECT_EQ(index("null", 3), 0u);
  EXPECT_EQ(index("\"two\"", 3), 0u);
  EXPECT_EQ(stored_active_index(json::parse("[1]"), 3), 0u);
  EXPECT_EQ(stored_active_index(json::parse("{}"), 3), 0u);

  // Only an object whose documents is an array yields tabs, and every element is returned whatever
  // its type.
  EXPECT_TRUE(stored_documents(json::parse("[1]")).empty());
  EXPECT_TRUE(stored_documents(json::parse(R"({"documents": null})")).empty());
  EXPECT_EQ(stored_documents(json::parse(R"({"documents": [1, 2]})")).size(), 2u);

  // A null path gives no path, a missing content gives empty text, and unknown keys are ignored.
  // The key is prefixed from source_url as "url:".
  const stored_tab tab = stored_tab_of(json::parse(R"({"source_url": "https://h/a.md", "path": null, "x": 1})"));
  EXPECT_FALSE(tab.path);
  EXPECT_EQ(tab.content, U"");
  EXPECT_EQ(tab.document_key(), U"url:https://h/a.md");
  EXPECT_EQ(stored_tab_of(json::parse(R"({"untitled_name": "Untitled 4"})")).document_key(), U"untitled:Untitled 4");
  // The path is normalised lexically: "/d/./x/../a.md" becomes "/d/a.md" before the "file:" prefix
  // is added.
  EXPECT_EQ(stored_tab_of(json::parse(R"({"path": "/d/./x/../a.md"})")).document_key(), U"file:/d/a.md");
  // A non-object tab, or any known field of the wrong type, raises std::invalid_argument.
  for (const char* bad : {"3", "[]", R"({"path": 3})", R"({"source_url": []})", R"({"content": 5})",
                          R"({"untitled_name": {}})"})
    EXPECT_THROW(stored_tab_of(json::parse(bad)), std::invalid_argument) << bad;
}

namespace {

// nested(2, "1") is "[[1]]": depth opening brackets, the inner text, and depth closing brackets.
std::string nested(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

// parse_state_json caps nesting at MAX_JSON_DEPTH. Below record_depth the whole text must pass; at
// record_depth, a deep record or an out-of-range number becomes an unusable marker holding its own
// bytes.
TEST(StateFiles, DeepValuesSpoilOnlyTheirRecordAndAreNeverBuilt) {
  const std::string deep = nested(100000, "1e400, 5");
  // Within the limit a value is read as it is; nesting inside text is no nesting.
  EXPECT_EQ(parse_state_json(nested(MAX_JSON_DEPTH)).dump(), nested(MAX_JSON_DEPTH));
  // The thousand brackets sit inside a string and add no depth; with the escaped quote the string
  // is 1001 characters long.
  EXPECT_EQ(parse_state_json("[\"" + std::string(1000, '[') + "\\\"\"]").at(0).get_ref<const std::string&>().size(),
            1001u);
  // The parser ends at a NUL byte, so a file padded with zeros reads; what
  // follows it counts for nothing.
  EXPECT_EQ(parse_state_json(std::string("[1]\0", 4) + nested(100000)), json::array({1}));
  // A whole file is its one record.
  for (const std::string& text : {nested(MAX_JSON_DEPTH + 1), deep, "{\"state\": " + deep + "}"})
    EXPECT_THROW(parse_state_json(text), json_file_error) << text.size();
  // Malformed stays malformed, deep or not.
  for (const std::string& text : {"[" + nested(100000) + ",]", std::string(100000, '['), nested(100000) + "]"})
    EXPECT_THROW(parse_state_json(text, 1), json_file_error) << text.size();

  // Records one level down: only the deep one is cut, its neighbours and
  // the numbers after it keep their places.
  const std::string list = R"([{"document": "a", "n": [1, 2]}, )" + deep + R"(, 1e400, -1e999, 7, 1e-400])";
  // With record_depth 1, each element of the top array is a record judged on its own.
  const json read = parse_state_json(list, 1);
  ASSERT_EQ(read.size(), 6u);
  EXPECT_EQ(read[0].dump(), R"({"document":"a","n":[1,2]})");
  EXPECT_TRUE(is_unusable(read[1]));
  // The reason text names 64 levels, matching the limit that nested(MAX_JSON_DEPTH + 1) exceeds
  // above.
  EXPECT_EQ(unusable_reason(read[1]), "nested deeper than 64 levels");
  EXPECT_TRUE(is_unusable(read[2]));
  // 1e400 overflows a double, so the record is unusable and the reason quotes its literal; -1e999
  // is unusable the same way.
  EXPECT_EQ(unusable_reason(read[2]), "a number out of range (1e400)");
  EXPECT_TRUE(is_unusable(read[3]));
  EXPECT_EQ(read[4], 7);
  // 1e-400 underflows to 0.0 and is kept as a number.
  EXPECT_EQ(read[5], 0.0);  // too small is no error: it is nearly nothing
  // Written back as read, no larger.
  EXPECT_TRUE(json_text(read[1]) == deep);
  EXPECT_EQ(json_text(read[2]), "1e400");
  const json copy = read;  // safe to copy now
  // Copying the read value keeps all six entries, markers included.
  EXPECT_EQ(copy.size(), 6u);
}

TEST(Bookmarks, AFileWithADeepRecordKeepsItAndGrowsOnlyByTheNewOne) {
  temp_folder dir;
  const fs::path file = dir / "bookmarks.json";
  const std::string ours = json_text(json::array({bookmark_record(U"file:/a.md", false, 1, 1, U"ab")}));
  // Dropping the last two characters removes the closing "\n]", so the deep record is appended as
  // a second element in the same layout.
  const std::string before = ours.substr(0, ours.size() - 2) + ",\n  " + nested(100000) + "\n]";
  write_bytes(file, before);
  json list = load_bookmark_list(file);
  ASSERT_EQ(list.size(), 2u);
  // The deep record is no bookmark of a.md, so only index 0 is returned.
  EXPECT_EQ(bookmarks_of(list, U"file:/a.md"), std::vector<std::size_t>{0});
  const json fresh = bookmark_record(U"file:/a.md", true, 0, 0, U"ab");
  EXPECT_FALSE(has_duplicate(list, fresh));
  // The unusable record gets the default label and an editor jump.
  EXPECT_EQ(bookmark_label(list[1]), U"Line 1, editor: ");
  EXPECT_FALSE(jump_target(list[1]).reader);
  list.push_back(fresh);
  const std::string after = json_text(list);
  // substr(4) drops the leading "[\n  ", leaving the fresh record and the closing "\n]"; the deep
  // record is written back byte for byte.
  EXPECT_TRUE(after == before.substr(0, before.size() - 2) + ",\n  " + json_text(json::array({fresh})).substr(4))
      << after.substr(after.size() - 200);
}

TEST(StateFiles, ANumberOutOfRangeSpoilsOnlyItsField) {
  // With record_depth 2, each tab under documents is a record. An out-of-range number spoils just
  // its field, while the deep tab is spoiled whole.
  const json session = parse_state_json(R"({"active_index": 1e400, "documents": [
      {"content": "a", "editor_position": -1e400, "changed": 1e999},
      {"content": 1e400}, )" + nested(100000) + R"(, {"untitled_name": "B"}]})", 2);
  // An unusable active_index reads as 0.
  EXPECT_EQ(stored_active_index(session, 3), 0u);
  const json docs = stored_documents(session);
  ASSERT_EQ(docs.size(), 4u);
  EXPECT_EQ(stored_tab_of(docs[0]).content, U"a");
  // The spoiled editor_position still throws as a whole number, although the tab itself reads.
  EXPECT_THROW(panel::whole_number(docs[0]["editor_position"]), std::invalid_argument);
  // An unusable value counts as truthy.
  EXPECT_TRUE(panel::truthy(docs[0]["changed"]));
  for (std::size_t i : {1, 2}) EXPECT_THROW(stored_tab_of(docs[i]), std::invalid_argument) << i;
  EXPECT_EQ(stored_tab_of(docs[3]).document_key(), U"untitled:B");

  temp_folder dir;
  // Out-of-range version and saved_at do not stop a.json from being used, because its state reads.
  write_bytes(dir / "a.json", R"({"version": 1e400, "saved_at": 1e400, "state": {"content": "A"}})");
  write_bytes(dir / "b.json", nested(100000));
  // A state nested 100 levels deep exceeds the 64-level limit, so c.json goes to unreadable.
  write_bytes(dir / "c.json", R"({"state": )" + nested(100) + "}");
  const recovery_scan scan = scan_recovery_folder(dir.path());
  ASSERT_EQ(scan.usable.size(), 1u);
  EXPECT_EQ(scan.usable[0].state["content"], "A");
  ASSERT_EQ(scan.unreadable_files.size(), 2u);
  EXPECT_EQ(scan.unreadable_files[0].name, "b.json");
  EXPECT_NE(scan.unreadable_files[0].error.find("nested deeper than 64 levels"), std::string::npos);
  EXPECT_EQ(scan.unreadable_files[1].name, "c.json");
}

// What can be read of a damaged file, record by record: a record that cannot
// be read stands as its own bytes, and a cut-off end keeps the whole records
// before it. What is read writes back and reads again the same.
TEST(StateFiles, DamagedTextKeepsEveryRecordThatCanBeRead) {
  const std::string a = R"({"document": "a"})", c = R"({"document": "c"})";
  const std::string bad_utf8 = "{\"document\": \"caf\xFF\"}";
  const std::string raw_nul = std::string("{\"document\": \"x") + '\0' + "y\"}";
  const std::string bad_syntax = R"({"document" "b"})";
  const struct {
    const char* what;
    std::string text;
    std::size_t record_depth;
    std::string read;  // as written back
    bool lost;
  } cases[] = {
      {"bad UTF-8 in one record", "[" + a + ", " + bad_utf8 + ", " + c + "]", 1,
       "[\n  {\n    \"document\": \"a\"\n  },\n  " + bad_utf8 + ",\n  {\n    \"document\": \"c\"\n  }\n]", false},
      {"a raw NUL in a string", "[" + raw_nul + ", " + c + "]", 1,
       "[\n  " + raw_nul + ",\n  {\n    \"document\": \"c\"\n  }\n]", false},
      {"a record that is no JSON", "[" + bad_syntax + "]", 1, "[\n  " + bad_syntax + "\n]", false},
      {"a byte-order mark", "\xEF\xBB\xBF[" + a + "]", 1, "[\n  {\n    \"document\": \"a\"\n  }\n]", false},
      {"zeros after the end", std::string("[1]\0\0[", 6), 1, "[\n  1\n]", false},
      {"a cut-off end", "[" + a + ", " + c + ", {\"document\": \"d", 1,
       "[\n  {\n    \"document\": \"a\"\n  },\n  {\n    \"document\": \"c\"\n  }\n]", true},
      {"damage between records", "[" + a + " x, " + c + "]", 1, "[\n  {\n    \"document\": \"a\"\n  }\n]", true},
      {"a cut-off session", R"({"active_index": 2, "documents": [)" + a + ", " + bad_utf8 + ", {\"content\": \"", 2,
       "{\n  \"active_index\": 2,\n  \"documents\": [\n    {\n      \"document\": \"a\"\n    },\n    " + bad_utf8 +
           "\n  ]\n}",
       true},
      {"wholly unreadable", "\xFF\xFE[garbage", 1, "null", true},
      {"cut off before any record", R"({"active_index": 2, "docu)", 2, "null", true},
      // A key twice in one map: the parser keeps the later value in the
      // earlier place; the earlier value is in the file alone.
      {"a key twice in a record", R"([{"document": "a", "preview": "first", "mode": "editor", "preview": "second"}])",
       1, "[\n  {\n    \"document\": \"a\",\n    \"preview\": \"second\",\n    \"mode\": \"editor\"\n  }\n]", true},
      {"a key twice at the top", R"({"documents": [{"content": "first"}], "active_index": 0, "documents": []})", 2,
       "{\n  \"documents\": [],\n  \"active_index\": 0\n}", true},
      {"a key twice deep down", R"([{"a": {"b": [1, {"c": 1, "c": 2}]}}])", 1,
       "[\n  {\n    \"a\": {\n      \"b\": [\n        1,\n        {\n          \"c\": 2\n        }\n      ]\n    }\n  }\n]",
       true},
      {"one key in maps of every depth", R"({"a": {"a": {"a": 1}}, "b": [{"a": 2}, {"a": 3}]})", 1,
       "{\n  \"a\": {\n    \"a\": {\n      \"a\": 1\n    }\n  },\n  \"b\": [\n    {\n      \"a\": 2\n    },\n    {\n"
       "      \"a\": 3\n    }\n  ]\n}",
       false},
      // A record that cannot be read is written back as it stands, its
      // keys and all.
      {"a key twice in a record that cannot be read", "[{\"document\": \"\xFF\", \"document\": \"b\"}]", 1,
       "[\n  {\"document\": \"\xFF\", \"document\": \"b\"}\n]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A record at record_depth that fails UTF-8 or syntax checks is kept as raw bytes and is not
    // counted as lost. A cut-off end, damage between records, or a duplicate key sets lost.
    const state_json_read read = read_state_json(c.text, c.record_depth);
    const std::string written = json_text(read.value);
    EXPECT_TRUE(written == c.read) << written;
    EXPECT_EQ(!read.lost.empty(), c.lost) << read.lost;
    // Reading the written text again must give the same text with nothing lost, so one read
    // settles a damaged file.
    const state_json_read again = read_state_json(written, c.record_depth);
    EXPECT_TRUE(json_text(again.value) == written);
    EXPECT_TRUE(again.lost.empty()) << again.lost;
  }
  // The log says which key and where: the first one written twice.
  const std::string long_key(60, 'k');
  const struct {
    std::string text;
    std::size_t record_depth;
    std::string lost;
  } twice[] = {
      {R"({"active_index": 0, "documents": [{"content": "a"}, {"content": "b", "changed": true, "content": "c"}]})", 2,
       R"(the key "content" written twice in ["documents"][1])"},
      {R"({"documents": [], "documents": [], "active_index": 0, "active_index": 1})", 2,
       R"(the key "documents" written twice at the top)"},
      {"[{\"line\\nfeed\": 1, \"line\\u000afeed\": 2}]", 1, R"(the key "line\nfeed" written twice in [0])"},
      {"[{\"" + long_key + "\": 1, \"" + long_key + "\": 2}]", 1,
       "the key \"" + long_key.substr(0, 40) + "...\" written twice in [0]"},
  };
  for (const auto& c : twice)
    EXPECT_EQ(read_state_json(c.text, c.record_depth).lost, "not in the form the program writes (" + c.lost + ")");
  // The record that cannot be read counts as no bookmark and no stored tab.
  const json list = read_state_json("[" + bad_utf8 + "]", 1).value;
  // A record kept as raw bytes reports this reason, matches no document and yields no stored tab.
  EXPECT_EQ(unusable_reason(list[0]), "a record that cannot be read");
  EXPECT_TRUE(bookmarks_of(list, U"caf").empty());
  EXPECT_THROW(stored_tab_of(list[0]), std::invalid_argument);
  // The strict reading of the recovery files is unchanged.
  temp_folder dir;
  write_bytes(dir / "r.json", "[" + bad_utf8 + "]");
  // read_json_file rejects the same bad UTF-8 even with record_depth 1.
  EXPECT_THROW(read_json_file(dir / "r.json", 1), json_file_error);
}
