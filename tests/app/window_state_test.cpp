// The window's state files under Xvfb, on real files in a fresh data folder:
// bookmarks with their dialog and jumps, the autosave tick and its recovery
// files, the recovery question answered both ways, the session written and
// restored, and tabs that share a document key.
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "app/bookmark_store.hpp"
#include "io/json_store.hpp"
#include "app/recovery.hpp"
#include "app/recovery_store.hpp"
#include "support/temp_folder.hpp"
#include "text/utf8.hpp"
#include "window_fixture.hpp"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;
using velmora::testing::read_bytes;
using velmora::testing::write_bytes;
using json = nlohmann::ordered_json;

namespace {

std::u32string u(const std::string& s) { return text::from_utf8(s); }
wxString wx(const fs::path& p) { return wxString::FromUTF8(p.string()); }

// A message box: records its text and caption, runs `meanwhile` as if the
// user were still thinking, and answers `answer`.
class answer_box : public wxExpectModalBase<wxMessageDialog, answer_box> {
 public:
  answer_box(wxString& message, wxString& caption, int answer, std::function<void()> meanwhile = {})
      : message_(message), caption_(caption), answer_(answer), meanwhile_(std::move(meanwhile)) {}

 protected:
  int OnInvoked(wxMessageDialog* d) const override {
    message_ = d->GetMessage();
    caption_ = d->GetCaption();
    if (meanwhile_) meanwhile_();
    return answer_;
  }

 private:
  wxString& message_;
  wxString& caption_;
  int answer_;
  std::function<void()> meanwhile_;
};

class save_as : public wxExpectModalBase<wxFileDialog, save_as> {
 public:
  explicit save_as(fs::path path) : path_(std::move(path)) {}

 protected:
  int OnInvoked(wxFileDialog* d) const override {
    d->SetPath(wx(path_));
    return wxID_OK;
  }

 private:
  fs::path path_;
};

// The Bookmarks dialog: records its rows, then selects and presses buttons
// as a user would; returns what the dialog's own handlers chose. After each
// step it notes the rows and the selected row, as the dialog left them.
class bookmarks_dialog : public wxExpectModalBase<wxDialog, bookmarks_dialog> {
 public:
  static constexpr int KEEP = -2;  // leave the selection as the dialog has it
  struct step {
    int select;  // a row, wxNOT_FOUND for no selection, or KEEP
    const char* button;
  };
  struct state {
    std::vector<wxString> rows;
    int selected;
    bool operator==(const state&) const = default;
    friend void PrintTo(const state& s, std::ostream* os) {
      *os << "{";
      for (const wxString& r : s.rows) *os << '"' << r.utf8_string() << "\" ";
      *os << "selected " << s.selected << "}";
    }
  };
  bookmarks_dialog(std::vector<wxString>& rows, std::vector<step> steps, std::vector<state>* after = nullptr)
      : rows_(rows), steps_(std::move(steps)), after_(after) {}

 protected:
  int OnInvoked(wxDialog* d) const override {
    EXPECT_EQ(d->GetTitle(), "Bookmarks");
    auto* list = dynamic_cast<wxListBox*>(wxWindow::FindWindowByName(
        "Bookmarks for the current document. Select a bookmark, then choose Jump or Delete.", d));
    EXPECT_NE(list, nullptr);
    if (!list) return wxID_CANCEL;
    rows_.clear();
    for (const wxString& s : list->GetStrings()) rows_.push_back(s);
    EXPECT_EQ(list->GetSelection(), list->IsEmpty() ? wxNOT_FOUND : 0);
    for (const step& s : steps_) {
      if (s.select == wxNOT_FOUND)
        list->SetSelection(wxNOT_FOUND);
      else if (s.select != KEEP)
        list->SetSelection(s.select);
      auto* button = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel(s.button, d));
      EXPECT_NE(button, nullptr) << s.button;
      wxCommandEvent click(wxEVT_BUTTON, button->GetId());
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
      if (after_) {
        state now{{}, list->GetSelection()};
        for (const wxString& r : list->GetStrings()) now.rows.push_back(r);
        after_->push_back(std::move(now));
      }
    }
    rows_.clear();
    for (const wxString& s : list->GetStrings()) rows_.push_back(s);
    return d->GetReturnCode();
  }

 private:
  std::vector<wxString>& rows_;
  std::vector<step> steps_;
  std::vector<state>* after_;
};

class StateTest : public WindowTest {
 protected:
  DocumentPanel* doc() { return win->current_document(); }
  fs::path docs() { return home->path() / "docs"; }
  std::vector<std::string> recovery_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(win->recovery().directory())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string log() { return read_bytes(win->error_log_file()); }
  fs::path win_data() { return home->path() / ".Velmora"; }
  // Runs the main loop, timers and idle time included, until `done` holds.
  static void run_until(const std::function<bool()>& done) {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      loop.DispatchTimeout(100);
      wxTheApp->ProcessPendingEvents();
    }
  }
  // Starts the window, answering the recovery question when one comes.
  void start_answering(int answer, wxString& question) {
    wxString caption;
    close_window();
    speech_test::take();
    win = new Mywin(nullptr, "Velmora, by Orrinwick.", 30);
    wxTEST_DIALOG(win->start_documents(), answer_box(question, caption, answer));
    EXPECT_EQ(caption, "Autosave recovery");
    pump_events();
  }
};

TEST_F(StateTest, BookmarksAreAddedListedDeletedAndJumpedTo) {
  start();
  doc()->editor->SetValue("# Title\n\nfirst paragraph\n\n  second line  \nlast");
  doc()->editor->SetInsertionPoint(12);  // inside "first paragraph"
  spoken();
  choose("Edit", "Add bookmark");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Bookmark added in editor mode, line 3."});
  const std::string key = text::to_utf8(doc()->document_key());
  const std::string first_file = read_bytes(win->bookmark_file());
  EXPECT_EQ(first_file, "[\n  {\n    \"document\": \"" + key +
                            "\",\n    \"mode\": \"editor\",\n    \"position\": 12,\n    \"source_position\": 12,\n"
                            "    \"line\": 3,\n    \"preview\": \"first paragraph\"\n  }\n]");
  doc()->editor->SetInsertionPoint(11);
  doc()->editor->SetInsertionPoint(12);
  choose("Edit", "Add bookmark");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Bookmark already exists."});
  EXPECT_EQ(read_bytes(win->bookmark_file()), first_file);

  // In reader mode: the same source offset in the other mode is new.
  doc()->editor->SetInsertionPoint(28);  // "second line"
  doc()->toggle_mode();
  spoken();
  win->add_bookmark();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Bookmark added in reader mode, line 5."});
  const long reader_caret = doc()->reader->GetInsertionPoint();

  // A bookmark of another document stays out of this one's dialog.
  win->new_document();
  win->add_bookmark();
  win->notebook()->SetSelection(0);
  pump_events();
  spoken();

  std::vector<wxString> rows;
  wxTEST_DIALOG(win->show_bookmarks(), bookmarks_dialog(rows, {}));
  EXPECT_EQ(rows, (std::vector<wxString>{"Line 3, editor: first paragraph", "Line 5, reader: second line"}));

  // Jump to the editor bookmark from reader mode.
  wxTEST_DIALOG(win->show_bookmarks(), bookmarks_dialog(rows, {{0, "Jump"}}));
  pump_events();
  EXPECT_FALSE(doc()->readonly);
  EXPECT_EQ(doc()->editor->GetInsertionPoint(), 12);
  EXPECT_EQ(wxWindow::FindFocus(), doc()->editor);
  // The mode is heard out; the jump's words queue behind it.
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{{U"Edit mode.", true}, {U"Jumped to bookmark, line 3.", false}}));

  // And to the reader one, which switches the mode and keeps its caret.
  wxTEST_DIALOG(win->show_bookmarks(), bookmarks_dialog(rows, {{1, "Jump"}}));
  pump_events();
  EXPECT_TRUE(doc()->readonly);
  EXPECT_EQ(doc()->reader->GetInsertionPoint(), reader_caret);
  EXPECT_EQ(wxWindow::FindFocus(), doc()->reader);
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{
                        {U"Read only mode.", true}, {U"first paragraph", false}, {U"Jumped to bookmark, line 5.", false}}));

  // Delete without a selection, then both rows; the other document's stays.
  wxTEST_DIALOG(win->show_bookmarks(),
                bookmarks_dialog(rows, {{wxNOT_FOUND, "Delete"}, {wxNOT_FOUND, "Jump"}, {1, "Delete"}, {0, "Delete"},
                                        {wxNOT_FOUND, "Jump"}, {wxNOT_FOUND, "Close"}}));
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"No bookmark selected.", U"No bookmark selected.",
                                                   U"Bookmark deleted.", U"Bookmark deleted.",
                                                   U"No bookmark selected."}));
  json stored = io::read_json_file(win->bookmark_file());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["document"], "untitled:Untitled 2");

  win->jump_to_bookmark(stored[0]);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"That bookmark belongs to another document."});
}

// Delete pressed again and again with no new choice: the dialog itself keeps
// a row selected, the one that took the deleted row's place or else the new
// last row, so the next Delete takes the row the user hears as selected.
TEST_F(StateTest, RepeatedDeletesFollowTheDialogsOwnSelection) {
  start();
  doc()->editor->SetValue("a\nb\nc\nd\ne\n");
  for (long line = 0; line < 5; ++line) {
    doc()->editor->SetInsertionPoint(line * 2);
    win->add_bookmark();
  }
  spoken();
  using dialog = bookmarks_dialog;
  std::vector<wxString> rows;
  std::vector<dialog::state> after;
  wxTEST_DIALOG(win->show_bookmarks(),
                dialog(rows,
                       {{3, "Delete"},
                        {dialog::KEEP, "Delete"},
                        {dialog::KEEP, "Delete"},
                        {dialog::KEEP, "Delete"},
                        {dialog::KEEP, "Delete"},
                        {dialog::KEEP, "Delete"},
                        {dialog::KEEP, "Jump"},
                        {dialog::KEEP, "Close"}},
                       &after));
  const wxString a = "Line 1, editor: a", b = "Line 2, editor: b", c = "Line 3, editor: c",
                 d = "Line 4, editor: d", e = "Line 5, editor: e";
  const std::vector<dialog::state> want = {
      {{a, b, c, e}, 3},  // the deleted row was fourth: its successor takes its place
      {{a, b, c}, 2},     // the last row went: the new last row
      {{a, b}, 1},
      {{a}, 0},
      {{}, wxNOT_FOUND},
      {{}, wxNOT_FOUND},  // nothing left to delete
      {{}, wxNOT_FOUND},
      {{}, wxNOT_FOUND},
  };
  EXPECT_EQ(after, want);
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Bookmark deleted.", U"Bookmark deleted.", U"Bookmark deleted.",
                                                   U"Bookmark deleted.", U"Bookmark deleted.", U"No bookmark selected.",
                                                   U"No bookmark selected."}));
  EXPECT_EQ(read_bytes(win->bookmark_file()), "[]");
}

TEST_F(StateTest, TheBookmarkFileIsReadAtStartAndAFailedSaveIsShown) {
  start();
  const fs::path file = win->bookmark_file();
  write_bytes(file, R"([{"document": "untitled:Untitled 1", "z": 1, "mode": "reader", "source_position": 18446744073709551615, "position": -4, "line": 2.5, "preview": "kept"}, 7])");
  close_window();
  start();
  ASSERT_EQ(win->bookmarks().records().size(), 2u);
  std::vector<wxString> rows;
  wxTEST_DIALOG(win->show_bookmarks(), bookmarks_dialog(rows, {{0, "Jump"}}));
  pump_events();
  EXPECT_EQ(rows, std::vector<wxString>{"Line 2, reader: kept"});
  EXPECT_TRUE(doc()->readonly);
  EXPECT_EQ(doc()->reader->GetInsertionPoint(), 0);

  // A folder where the file must go: the box, then the spoken confirmation;
  // the record stays in memory and the next good save writes it.
  fs::remove(file);
  fs::create_directory(file);
  doc()->toggle_mode();
  spoken();
  wxString message, caption;
  wxTEST_DIALOG(win->add_bookmark(), answer_box(message, caption, wxID_OK));
  EXPECT_TRUE(message.StartsWith("Could not save bookmarks:\n")) << message;
  EXPECT_EQ(caption, "Bookmark error");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Bookmark added in editor mode, line 1."});
  EXPECT_EQ(win->bookmarks().records().size(), 3u);
  fs::remove(file);
  win->save_bookmarks();
  const std::string written = read_bytes(file);
  EXPECT_NE(written.find("\"z\": 1,\n    \"mode\": \"reader\",\n    \"source_position\": 18446744073709551615"),
            std::string::npos) << written;
}

TEST_F(StateTest, TheTickWritesChangedTabsRemovesTheRestAndStoresTheSession) {
  start();
  DocumentPanel* first = doc();
  first->editor->SetValue("changed text é");
  win->new_document();
  DocumentPanel* second = doc();
  const fs::path stale = win->recovery_file_for_key(second->document_key());
  write_bytes(stale, "old");
  win->autosave_all();
  EXPECT_EQ(recovery_names(), std::vector<std::string>{app::recovery_file_name(U"untitled:Untitled 1")});
  const json payload = io::read_json_file(win->recovery_file_for_key(U"untitled:Untitled 1"));
  EXPECT_EQ(payload["version"], 1);
  EXPECT_TRUE(payload["saved_at"].is_number_float());
  EXPECT_EQ(payload["document_key"], "untitled:Untitled 1");
  EXPECT_EQ(payload["state"], first->serialize());
  const json session = io::read_json_file(win->session_file());
  EXPECT_EQ(session["active_index"], 1);
  EXPECT_EQ(session["documents"], json::array({first->serialize(), second->serialize()}));
  EXPECT_FALSE(fs::exists(win->error_log_file()));

  // Saving removes the file under the old key and under the new one.
  write_bytes(win->recovery_file_for_key(u("file:" + (docs() / "saved.md").string())), "stale");
  win->notebook()->SetSelection(0);
  fs::create_directories(docs());
  bool saved = false;
  wxTEST_DIALOG(saved = win->savefile(), save_as(docs() / "saved.md"));
  EXPECT_TRUE(saved);
  EXPECT_TRUE(recovery_names().empty());

  // A tab whose file cannot be written is logged by its name; the rest go on.
  second->editor->SetValue("second");
  fs::create_directory(win->recovery_file(*second));
  first->editor->AppendText("!");
  win->autosave_all();
  EXPECT_NE(log().find("] autosave Untitled 2: "), std::string::npos) << log();
  EXPECT_TRUE(fs::exists(win->recovery_file(*first)));

  // A Save As that fails leaves the tab under its new key: its copy, written
  // before the write, stops naming the former key, whose file goes.
  fs::remove(win->recovery_file(*second));
  win->autosave_all();
  const fs::path before = win->recovery_file(*second);
  ASSERT_TRUE(fs::exists(before));
  fs::create_directory(docs() / "folder.md");
  win->notebook()->SetSelection(1);
  wxString message, caption;
  bool saved_as = true;
  wxTEST_DIALOG(saved_as = win->saveas(), save_as(docs() / "folder.md"), answer_box(message, caption, wxID_OK));
  EXPECT_FALSE(saved_as);
  EXPECT_EQ(caption, "Save error");
  EXPECT_FALSE(fs::exists(before));
  const io::json copy = io::read_json_file(win->recovery_file_for_key(second->document_key()));
  EXPECT_EQ(copy["state"]["content"], "second");
  EXPECT_FALSE(copy.contains("former_document_key"));
  win->autosave_all();
  EXPECT_EQ(io::read_json_file(win->recovery_file_for_key(second->document_key()))["state"]["content"], "second");
}

TEST_F(StateTest, RecoveryAnsweredYesReopensTheTabsAsChanged) {
  start();
  const fs::path data = win->data_directory;
  doc()->editor->SetValue("one\ntwo");
  doc()->editor->SetInsertionPoint(4);
  doc()->toggle_mode();
  fs::create_directories(docs());
  write_bytes(docs() / "f.md", "on disk");
  win->open_path(u((docs() / "f.md").string()));
  doc()->editor->SetValue("edited, not saved");
  win->new_document();  // unchanged, "Untitled 3" (the file took 2): in the session only
  win->autosave_all();
  write_bytes(win->recovery().directory() / "broken.json", "{");
  close_window();  // as a crash leaves it: the files of the last tick

  wxString question;
  start_answering(wxID_YES, question);
  EXPECT_EQ(question, "Velmora found 2 recovered documents from an interrupted session.\n\nRecover them now?");
  // The count is heard out; the tab the session then selects queues behind it.
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{{U"Recovered 2 documents.", true}, {U"Untitled 3", false}}));
  // The recovered tabs first (in file name order), then the session's rest.
  std::vector<std::u32string> labels = tab_labels();
  ASSERT_EQ(labels.size(), 3u);
  std::sort(labels.begin(), labels.begin() + 2);
  EXPECT_EQ(labels, (std::vector<std::u32string>{U"*Untitled 1", U"*f.md", U"Untitled 3"}));
  DocumentPanel* untitled = nullptr;
  DocumentPanel* file = nullptr;
  for (DocumentPanel* d : win->documents()) {
    if (d->path) file = d;
    if (!d->path && d->untitled_name == U"Untitled 1") untitled = d;
  }
  ASSERT_TRUE(untitled && file);
  EXPECT_TRUE(untitled->readonly);
  EXPECT_EQ(text_of(file->editor), U"edited, not saved");
  EXPECT_EQ(file->initial_content, "edited, not saved");
  EXPECT_NE(log().find("] read recovery broken.json: "), std::string::npos) << log();
  EXPECT_EQ(read_bytes(docs() / "f.md"), "on disk");

  // Discarding at exit goes back to the recovered text, and the session keeps it.
  wxTEST_DIALOG(win->close_app(nullptr), wxExpectModal<wxMessageDialog>(wxNO), wxExpectModal<wxMessageDialog>(wxNO));
  win = nullptr;
  pump_events();
  const json session = io::read_json_file(data / "session.json");
  bool found = false;
  for (const json& record : session["documents"])
    if (record["path"] == (docs() / "f.md").string()) {
      found = true;
      EXPECT_EQ(record["content"], "edited, not saved");
      EXPECT_EQ(record["changed"], false);
    }
  EXPECT_TRUE(found);
}

// A recovery file wins over the session at the next start, so every store
// of the session (here after a tab is closed) first brings the files up to
// the tabs' text. With the timer off a tab without a file gets none.
TEST_F(StateTest, EveryStoreOfTheSessionBringsTheRecoveryFilesUpToDateFirst) {
  for (const long long period : {30LL, 0LL}) {
    SCOPED_TRACE(period);
    start(period);
    DocumentPanel* edited = doc();
    edited->editor->SetValue("older");
    DocumentPanel* saved_since = win->add_document(std::nullopt, std::nullopt, U"unchanged");
    win->autosave_all();  // a tick, or the store of an end by signal
    win->write_recovery(*saved_since);
    DocumentPanel* fresh = win->add_document(std::nullopt, std::nullopt, U"fresh");
    fresh->editor->AppendText(" text");
    edited->editor->AppendText(" newer");
    win->new_document();
    win->close_current_tab();

    EXPECT_EQ(io::read_json_file(win->recovery_file(*edited))["state"]["content"], "older newer");
    EXPECT_FALSE(fs::exists(win->recovery_file(*saved_since)));
    EXPECT_EQ(fs::exists(win->recovery_file(*fresh)), period > 0);
    const json session = io::read_json_file(win->session_file());
    EXPECT_EQ(session["documents"], json::array({edited->serialize(), saved_since->serialize(), fresh->serialize()}));
    EXPECT_FALSE(fs::exists(win->error_log_file())) << log();
    close_window();
    fs::remove_all(home->path());
    fs::create_directories(home->path() / "tmp");
  }
}

// Escape or the close button on the question is no answer: every file stays
// as it is, nothing is declined, the session's tabs come back, and the next
// start asks again. A tab of such a document writes beside its file.
TEST_F(StateTest, ADismissedRecoveryQuestionPostponesTheRecovery) {
  start();
  doc()->editor->SetValue("kept text");
  win->autosave_all();
  const fs::path folder = win->recovery().directory();
  const std::string name = app::recovery_file_name(U"untitled:Untitled 1");
  const std::string bytes = read_bytes(folder / name);
  close_window();  // as a crash leaves it

  wxString question;
  start_answering(wxID_CANCEL, question);
  EXPECT_EQ(question, "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  // Heard out: the tab the start lands on queues behind it.
  const std::vector<speech_test::utterance> words = said();
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0], (speech_test::utterance{U"Recovery postponed to the next start.", true}));
  for (std::size_t i = 1; i < words.size(); ++i) EXPECT_FALSE(words[i].interupt) << text::to_utf8(words[i].text);
  EXPECT_FALSE(win->recovery().discarded(U"untitled:Untitled 1"));
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"*Untitled 1"});
  EXPECT_EQ(text_of(doc()->editor), U"kept text");

  // Two tabs of the document go past the kept file: the log says so once.
  DocumentPanel* first = doc();
  DocumentPanel* second = win->add_document(std::nullopt, std::nullopt, U"second", U"Untitled 1");
  second->editor->AppendText("!");
  first->editor->AppendText(" and more");
  win->autosave_all();
  win->autosave_all();
  EXPECT_TRUE(read_bytes(folder / name) == bytes);
  EXPECT_EQ(io::read_json_file(folder / app::recovery_file_name(U"untitled:Untitled 1", 2))["state"]["content"],
            "kept text and more");
  EXPECT_EQ(io::read_json_file(folder / app::recovery_file_name(U"untitled:Untitled 1", 3))["state"]["content"],
            "second!");
  const std::string entries = log();
  const std::string entry = "] keep recovery " + name +
                            ": It was left for the next start's recovery question and is kept as it is; the unsaved "
                            "changes of Untitled 1 go to " + app::recovery_file_name(U"untitled:Untitled 1", 2) + "\n";
  EXPECT_NE(entries.find(entry), std::string::npos) << entries;
  EXPECT_EQ(entries.find("keep recovery " + name), entries.rfind("keep recovery " + name)) << "said once: " << entries;

  // One document, whose newest store holds two texts (its two tabs): both
  // come back, and the older kept copy goes once the session holds them.
  close_window();
  start_answering(wxID_YES, question);
  EXPECT_EQ(question, "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  std::vector<std::u32string> texts;
  for (DocumentPanel* d : win->documents()) texts.push_back(text_of(d->editor));
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::u32string>{U"kept text and more", U"second!"}));
  EXPECT_FALSE(fs::exists(folder / name));
  EXPECT_NE(log().find("] recovery copies of untitled:Untitled 1: "), std::string::npos) << log();
}

// A store cut after the recovery file (the session kept its older text),
// then Escape: the session's tab is not made from the postponed copy. Left as
// it was, the postponed copy comes back as the document's newest text;
// changed, both texts come back, the postponed one in a tab named for what it
// is. No declines only the postponed copy: a later text that only the session
// holds comes back.
TEST_F(StateTest, APostponedCopyIsOutrankedOnlyByTextMadeFromIt) {
  const fs::path saved_state = home->path() / "saved";
  const auto crash_cutting_a_store = [&] {
    start();
    doc()->editor->SetValue("older");
    win->autosave_all();
    doc()->editor->SetValue("newer");
    win->write_recovery(*doc());
    close_window();
  };
  // The postponed run: typed on or not, stored, then a crash.
  const auto postponed_run = [&](const char* typed, long long autosave_seconds) {
    wxString question;
    start_answering(wxID_CANCEL, question);
    EXPECT_EQ(text_of(doc()->editor), U"older");
    doc()->editor->AppendText(typed);
    win->autosave_seconds = autosave_seconds;
    win->save_session();
    close_window();
  };
  const auto texts = [&] {
    std::vector<std::pair<std::u32string, std::u32string>> out;
    for (DocumentPanel* d : win->documents()) out.emplace_back(d->display_name(), text_of(d->editor));
    std::sort(out.begin(), out.end());
    return out;
  };
  using tabs = std::vector<std::pair<std::u32string, std::u32string>>;
  const auto restart = [&](int answer) {
    wxString question;
    start_answering(answer, question);
    EXPECT_EQ(question, "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  };

  for (const long long period : {30LL, 0LL}) {
    SCOPED_TRACE(period);
    crash_cutting_a_store();
    postponed_run("", period);
    restart(wxID_YES);
    EXPECT_EQ(texts(), (tabs{{U"Untitled 1", U"newer"}}));
    EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"*Untitled 1"});
    close_window();
    fs::remove_all(win_data());
  }

  for (const long long period : {30LL, 0LL}) {
    SCOPED_TRACE(period);
    crash_cutting_a_store();
    postponed_run(" typed", period);
    fs::remove_all(saved_state);
    fs::copy(win_data(), saved_state, fs::copy_options::recursive);
    restart(wxID_YES);
    EXPECT_EQ(texts(), (tabs{{U"Postponed copy of Untitled 1", U"newer"}, {U"Untitled 1", U"older typed"}}));
    EXPECT_EQ(title(), U"Untitled 1 * - Velmora, by Orrinwick.");
    win->autosave_all();
    close_window();
    // Both come back again: the postponed copy now a document of its own.
    wxString question;
    start_answering(wxID_YES, question);
    EXPECT_EQ(texts(), (tabs{{U"Postponed copy of Untitled 1", U"newer"}, {U"Untitled 1", U"older typed"}}));
    close_window();

    fs::remove_all(win_data());
    fs::copy(saved_state, win_data(), fs::copy_options::recursive);
    restart(wxID_NO);
    // The later text came in a recovery file, offered and declined with the
    // rest, or in the session alone, not offered.
    const tabs after_no = period > 0 ? tabs{{U"Untitled 1", U""}} : tabs{{U"Untitled 1", U"older typed"}};
    EXPECT_EQ(texts(), after_no);
    close_window();
    fs::remove_all(win_data());
  }
}

// A copy whose revision lies above the session's: the counter goes on from
// it, so what the next run stores of its text ranks above it. At the highest
// revision that reads back exactly the counter stops: later stores tie with
// the copy, and the tie brings back both texts rather than lose one.
TEST_F(StateTest, ACopyAboveTheSessionsRevisionIsOutrankedByTheNextStores) {
  const struct {
    std::uint64_t revision;
    std::vector<std::u32string> texts;
  } cases[] = {
      {100, {U"kept text and more"}},
      {app::MAX_REVISION, {U"kept text", U"kept text and more"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.revision);
    start();
    doc()->editor->SetValue("kept text");
    win->autosave_all();
    const fs::path file = win->recovery_file(*doc());
    close_window();
    json payload = io::read_json_file(file);
    payload["revision"] = c.revision;
    write_bytes(file, payload.dump(2));

    wxString question;
    start_answering(wxID_CANCEL, question);  // postponed: the file stays as it is
    doc()->editor->AppendText(" and more");
    win->autosave_all();
    const std::uint64_t stored = app::stored_revision(io::read_json_file(win->session_file()));
    EXPECT_EQ(stored, std::min<std::uint64_t>(c.revision + 1, app::MAX_REVISION));
    close_window();
    start_answering(wxID_YES, question);
    std::vector<std::u32string> texts;
    for (DocumentPanel* d : win->documents()) texts.push_back(text_of(d->editor));
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, c.texts);
    close_window();
    fs::remove_all(win_data());
  }
}

// A session that cannot be written: the recovery files stay, against the
// session's older copies they are the newest.
TEST_F(StateTest, AFailedSessionWriteRemovesNoRecoveryFile) {
  start();
  doc()->editor->SetValue("typed");
  win->autosave_all();
  const fs::path file = win->recovery_file(*doc());
  ASSERT_TRUE(fs::exists(file));
  fs::remove(win->session_file());
  fs::create_directory(win->session_file());
  doc()->discard_changes();  // unchanged: its file goes with the next stored session
  win->autosave_all();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_NE(log().find("] save session: "), std::string::npos) << log();
}

TEST_F(StateTest, TheRecoveryQuestionWaitsForTheShownWindowAndNothingOverwritesItsFilesMeanwhile) {
  start();
  const fs::path data = win->data_directory;
  fs::create_directories(docs());
  write_bytes(docs() / "f.md", "on disk");
  write_bytes(docs() / "target.md", "a target");
  win->open_path(u((docs() / "f.md").string()));
  doc()->editor->SetValue("edited");
  win->autosave_all();
  ASSERT_EQ(recovery_names().size(), 1u);
  const fs::path recovery = win->recovery().directory() / recovery_names()[0];
  close_window();  // as a crash leaves it
  const std::string recovery_bytes = read_bytes(recovery);
  const std::string session_bytes = read_bytes(data / "session.json");

  // The window comes up empty; the question waits for the main loop, and a
  // target of the command line that arrives before it is answered waits too.
  said();
  win = new Mywin(nullptr, "Velmora, by Orrinwick.", 1);
  EXPECT_TRUE(win->IsShown());
  win->open_startup_targets({(docs() / "target.md").string()}, true);
  EXPECT_EQ(win->notebook()->GetPageCount(), 0u);
  EXPECT_FALSE(win->documents_started());

  wxString question, caption;
  bool shown_when_asked = false;
  const auto meanwhile = [&] {
    shown_when_asked = win->IsShown();
    // A tick, or the store of an end by signal, while the question is open:
    // the offered file and the session without its tabs stay as they are.
    EXPECT_FALSE(win->autotimer.IsRunning());
    win->autosave_all();
    win->save_session();
    EXPECT_EQ(read_bytes(recovery), recovery_bytes);
    EXPECT_EQ(read_bytes(data / "session.json"), session_bytes);
  };
  // The window's own way to start: its first activation, or without a window
  // manager the fallback a moment later; the main loop runs meanwhile.
  wxTEST_DIALOG(run_until([this] { return win->documents_started(); }),
                answer_box(question, caption, wxID_YES, meanwhile));
  ASSERT_TRUE(win->documents_started());
  EXPECT_TRUE(shown_when_asked);
  EXPECT_EQ(question, "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  EXPECT_TRUE(win->autotimer.IsRunning());
  // The waiting target opens between other events, once the loop runs on.
  run_until([this] { return win->waiting_targets() == 0; });
  pump_events();
  // Recovered first, then the session's other tab, then the waiting target.
  EXPECT_EQ(tab_labels(), (std::vector<std::u32string>{U"*f.md", U"Untitled 1", U"target.md"}));
  // The start's count is heard out: the target's words queue behind it.
  const std::vector<speech_test::utterance> words = said();
  const auto recovered = std::find(words.begin(), words.end(), speech_test::utterance{U"Recovered 1 document.", true});
  ASSERT_NE(recovered, words.end()) << ::testing::PrintToString(words);
  EXPECT_NE(std::find(recovered, words.end(), speech_test::utterance{U"Opened target.md", false}), words.end())
      << ::testing::PrintToString(words);
  for (auto it = std::next(recovered); it != words.end(); ++it) EXPECT_FALSE(it->interupt) << text::to_utf8(it->text);
  EXPECT_EQ(text_of(win->documents()[0]->editor), U"edited");
  // A later call starts nothing twice.
  win->start_documents();
  EXPECT_EQ(win->notebook()->GetPageCount(), 3u);
}

// Targets waiting while the close question is open are not opened into the
// closing window, though the loop runs under the question; a cancelled
// close opens them after all, and one that goes through leaves them unopened.
TEST_F(StateTest, TargetsWaitingAtACloseOpenOnlyWhenTheWindowStays) {
  start();
  fs::create_directories(docs());
  doc()->editor->SetValue("changed");
  const fs::path a = docs() / "a.md", b = docs() / "b.md", c = docs() / "c.md";
  win->open_startup_targets({a.string(), b.string()});
  wxString question, caption;
  std::size_t pages_meanwhile = 0;
  const auto idle_meanwhile = [&] {
    wxTheApp->ProcessIdle();
    pages_meanwhile = win->notebook()->GetPageCount();
  };
  wxTEST_DIALOG(win->close_app(nullptr), answer_box(question, caption, wxID_CANCEL, idle_meanwhile));
  EXPECT_EQ(caption, "Unsaved changes");
  EXPECT_EQ(pages_meanwhile, 1u);
  EXPECT_FALSE(win->closing);
  run_until([this] { return win->waiting_targets() == 0; });
  EXPECT_EQ(tab_labels(), (std::vector<std::u32string>{U"*Untitled 1", U"a.md", U"b.md"}));

  win->open_startup_targets({c.string()});
  wxTEST_DIALOG(win->close_app(nullptr), answer_box(question, caption, wxID_NO, idle_meanwhile));
  EXPECT_EQ(pages_meanwhile, 3u);
  win = nullptr;  // destroyed by its close
  wxTheApp->ProcessIdle();
  pump_events();
  EXPECT_FALSE(fs::exists(c));
}

TEST_F(StateTest, RecoveryAnsweredNoDeletesTheFilesAndKeepsTheirDocumentsOutOfTheSession) {
  start();
  fs::create_directories(docs());
  write_bytes(docs() / "f.md", "on disk");
  win->open_path(u((docs() / "f.md").string()));
  doc()->editor->SetValue("edited");
  win->autosave_all();
  write_bytes(win->recovery().directory() / "unusable.json", R"({"state": {"path": null}})");
  close_window();

  wxString question;
  start_answering(wxID_NO, question);
  EXPECT_EQ(question, "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  for (const std::u32string& said : spoken()) EXPECT_FALSE(said.starts_with(U"Recovered")) << text::to_utf8(said);
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
  EXPECT_EQ(recovery_names(), std::vector<std::string>{"unusable.json"}) << log();
  EXPECT_TRUE(win->recovery().discarded(u("file:" + (docs() / "f.md").string())));
}

TEST_F(StateTest, TheSessionIsRestoredFromItsStoredTextPassingOverWhatCannotBeUsed) {
  fs::create_directories(docs());
  write_bytes(docs() / "a.md", "disk text");
  const std::string a = (docs() / "a.md").string();
  start();
  const fs::path data = win->data_directory;
  close_window();
  write_bytes(data / "session.json", R"({"active_index": 1.6, "documents": [
    {"path": ")" + a + R"(", "source_url": null, "content": "stored text", "changed": true, "readonly": false,
     "editor_position": 1e300, "reader_source_position": 0, "untitled_name": "Untitled 1"},
    42,
    {"path": ")" + a + R"(", "content": "a second copy"},
    {"untitled_name": "Untitled 9", "content": "nine", "readonly": true, "reader_source_position": "x"},
    {"untitled_name": "Untitled 3", "content": "three", "unknown": [1]},
    {"path": 5}
  ]})");
  start();
  EXPECT_EQ(tab_labels(), (std::vector<std::u32string>{U"*a.md", U"Untitled 9", U"Untitled 3"}));
  EXPECT_EQ(win->notebook()->GetSelection(), 1);
  DocumentPanel* first = win->documents()[0];
  EXPECT_EQ(text_of(first->editor), U"stored text");
  EXPECT_EQ(first->editor->GetInsertionPoint(), first->editor->GetLastPosition());
  EXPECT_EQ(text_of(win->documents()[2]->editor), U"three");
  const std::string entries = log();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), '\n'), 3) << entries;  // 42, the bad position, path 5
  EXPECT_NE(entries.find("] restore session: "), std::string::npos);

  // What was not reopened lives only in the file, as does a key the program
  // does not write: the first store keeps it, and says what and why. Tab 4
  // was reopened, its position not.
  const std::string stored = read_bytes(data / "session.json");
  win->save_session();
  std::vector<fs::path> kept;
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename().string().starts_with("session.json.unreadable-")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_bytes(kept[0]), stored);
  EXPECT_NE(log().find("] read session: Stored tab 5 holds \"unknown\", which is no part of a stored tab: " +
                       (data / "session.json").string() +
                       "; Stored tab 2 was not reopened (a stored document is a number); stored tab 3 "
                       "was not reopened (the same document as stored tab 1); stored tab 6 was not reopened "
                       "(\"path\" is not text but a number): " + (data / "session.json").string() +
                       "; it is kept as " + kept[0].string() + "\n"),
            std::string::npos)
      << log();

  // Files that give nothing: no tab but the fresh one, nothing logged.
  for (const std::string bytes : {"[1]", "{\"documents\": null}", "\xEF\xBB\xBF{}", "{\"documents\": ["}) {
    close_window();
    fs::remove(data / "velmora.log");
    fs::remove_all(data / "recovery");  // the changed tab's, which the store above brought up to date
    write_bytes(data / "session.json", bytes);
    start();
    EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"}) << bytes;
    EXPECT_FALSE(fs::exists(win->error_log_file())) << bytes;
  }
}

// A recovery file the start could not restore stays as it is: a tab of its
// document writes beside it and never removes it.
TEST_F(StateTest, RecoveryFilesTheStartCannotRestoreAreNeverWrittenOverOrRemoved) {
  start();
  const fs::path folder = win->recovery().directory();
  close_window();
  const std::u32string keys[] = {U"untitled:Untitled 1", U"untitled:Untitled 2", U"untitled:Untitled 3"};
  const std::string bytes[] = {
      "{\"state\": {\"content\": \"cut",                                     // cannot be read
      R"({"state": {"untitled_name": "Untitled 2"}})",                        // nothing to offer
      R"({"state": {"content": 5, "untitled_name": "Untitled 3"}})",          // offered, cannot be reopened
  };
  for (int i = 0; i < 3; ++i) write_bytes(folder / app::recovery_file_name(keys[i]), bytes[i]);

  wxString question;
  start_answering(wxID_YES, question);
  EXPECT_EQ(question, "Velmora found 1 recovered document from an interrupted session.\n\nRecover them now?");
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
  win->new_document();
  win->new_document();
  // The first and third changed, the second not.
  win->documents()[0]->editor->SetValue("one");
  win->documents()[2]->editor->SetValue("three");
  win->autosave_all();
  win->autosave_all();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(read_bytes(folder / app::recovery_file_name(keys[i])), bytes[i]) << i;
  EXPECT_EQ(io::read_json_file(folder / app::recovery_file_name(keys[0], 2))["state"]["content"], "one");
  EXPECT_EQ(io::read_json_file(folder / app::recovery_file_name(keys[2], 2))["state"]["content"], "three");
  EXPECT_FALSE(fs::exists(folder / app::recovery_file_name(keys[1], 2)));
  const std::string entries = log();
  for (const std::u32string& key : keys)
    EXPECT_EQ(entries.find("] keep recovery " + app::recovery_file_name(key) + ": "),
              entries.rfind("] keep recovery " + app::recovery_file_name(key) + ": "))
        << "said once: " << entries;
  EXPECT_NE(entries.find("] keep recovery " + app::recovery_file_name(keys[0]) +
                         ": It could not be restored at start-up and is kept as it is; the unsaved changes of "
                         "Untitled 1 go to " + app::recovery_file_name(keys[0], 2) + "\n"),
            std::string::npos)
      << entries;

  // Saved, the tab removes only its own file.
  fs::create_directories(docs());
  win->notebook()->SetSelection(0);
  bool saved = false;
  wxTEST_DIALOG(saved = win->savefile(), save_as(docs() / "one.md"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_bytes(folder / app::recovery_file_name(keys[0])), bytes[0]);
  EXPECT_FALSE(fs::exists(folder / app::recovery_file_name(keys[0], 2)));
}

TEST_F(StateTest, FilesWhereFoldersShouldBeAndFoldersWhereFilesShouldBeStopNothing) {
  start();
  const fs::path data = win->data_directory;
  close_window();
  fs::remove_all(data / "recovery");
  write_bytes(data / "recovery", "a file");
  fs::create_directory(data / "session.json");
  fs::create_directory(data / "bookmarks.json");
  start();
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
  EXPECT_TRUE(win->bookmarks().records().empty());
  doc()->editor->SetValue("text");
  win->autosave_all();
  const std::string entries = log();
  EXPECT_NE(entries.find("] list recovery files: "), std::string::npos) << entries;
  EXPECT_NE(entries.find("] autosave Untitled 1: "), std::string::npos) << entries;
  EXPECT_NE(entries.find("] save session: "), std::string::npos) << entries;
  EXPECT_EQ(read_bytes(data / "recovery"), "a file");
}

TEST_F(StateTest, TabsSharingAKeyKeepRecoveryFilesOfTheirOwn) {
  start();
  const std::u32string url = U"https://example.org/a.md";
  DocumentPanel* a = win->add_document(std::nullopt, url, U"a");
  DocumentPanel* b = win->add_document(std::nullopt, url, U"b");
  a->editor->AppendText("1");
  b->editor->AppendText("2");
  win->autosave_all();
  const std::string digest = app::key_digest(U"url:" + url);
  EXPECT_EQ(recovery_names(), (std::vector<std::string>{digest + "#2.json", digest + ".json"}));
  EXPECT_EQ(io::read_json_file(win->recovery().directory() / (digest + "#2.json"))["state"]["content"], "b2");

  // The first saved elsewhere: only its own file goes.
  fs::create_directories(docs());
  bool saved = false;
  win->notebook()->SetSelection(1);
  wxTEST_DIALOG(saved = win->savefile(), save_as(docs() / "a.md"));
  ASSERT_TRUE(saved);
  EXPECT_EQ(recovery_names(), std::vector<std::string>{digest + "#2.json"});
  win->autosave_all();
  EXPECT_EQ(recovery_names(), std::vector<std::string>{digest + "#2.json"});

  // Save As onto the file that another changed tab shows: that tab's file stays.
  b->editor->AppendText("3");
  DocumentPanel* c = win->add_document(std::nullopt, std::nullopt, U"c");
  c->editor->AppendText("!");
  a->editor->AppendText("+");
  win->autosave_all();
  const std::string a_file = app::recovery_file_name(a->document_key());
  ASSERT_TRUE(fs::exists(win->recovery().directory() / a_file));
  wxTEST_DIALOG(saved = win->savefile(), save_as(docs() / "a.md"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(fs::exists(win->recovery().directory() / a_file));
  EXPECT_EQ(io::read_json_file(win->recovery().directory() / a_file)["state"]["content"], "a1+");

  // Both digests offered at the next start.
  close_window();
  wxString question;
  start_answering(wxID_YES, question);
  EXPECT_EQ(question, "Velmora found 2 recovered documents from an interrupted session.\n\nRecover them now?");
}

TEST_F(StateTest, ExitConfirmsFromTheLastTabAndStoresTheSession) {
  start();
  DocumentPanel* one = doc();
  DocumentPanel* two = win->add_document(std::nullopt, std::nullopt, U"two");
  DocumentPanel* three = win->add_document(std::nullopt, std::nullopt, U"three");
  for (DocumentPanel* d : {one, two, three}) d->editor->AppendText("+");
  win->autosave_all();
  ASSERT_EQ(recovery_names().size(), 3u);
  wxString first_message, second_message, caption;
  wxTEST_DIALOG(win->close_app(nullptr), answer_box(first_message, caption, wxID_NO),
                answer_box(second_message, caption, wxID_CANCEL));
  EXPECT_EQ(first_message, "Save changes to " + wxsupport::to_wx(three->display_name()) + " before closing?");
  EXPECT_EQ(second_message, "Save changes to " + wxsupport::to_wx(two->display_name()) + " before closing?");
  EXPECT_FALSE(win->closing);
  EXPECT_EQ(text_of(three->editor), U"three");
  EXPECT_FALSE(three->changed);
  EXPECT_TRUE(two->changed);
  EXPECT_EQ(recovery_names().size(), 2u);  // the discarded tab's file is gone
}

}  // namespace
