// The window's document commands under Xvfb, on real files in the test's own
// folder and a real HTTP(S) server on loopback: opening from the command line
// and the Open dialog, fetching, saving, Save As, the close question answered
// each way, the statistics dialog and the working directory.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"
#include "app/toolkit_assertions.hpp"
#include "support/http_server.hpp"
#include "speech/speak.hpp"
#include "text/utf8.hpp"
#include "window_fixture.hpp"

using namespace velmora;
using namespace velmora::io;
using namespace velmora::test;
namespace fs = std::filesystem;
using velmora::testing::read_bytes;
using velmora::testing::write_bytes;

namespace {

// A message box seen by the test, answered with `answer_id`.
struct seen_box {
  wxString message, caption;
  long style = 0;
};

class message_box : public wxExpectModalBase<wxMessageDialog, message_box> {
 public:
  message_box(seen_box& seen, int answer_id) : seen_(seen), answer_(answer_id) {}

 protected:
  int OnInvoked(wxMessageDialog* d) const override {
    seen_.message = d->GetMessage();
    seen_.caption = d->GetCaption();
    seen_.style = d->GetMessageDialogStyle();
    return answer_;
  }

 private:
  seen_box& seen_;
  int answer_;
};

// A file dialog: records what it proposed and answers with `path`, or
// cancels when `path` is empty.
struct seen_file_dialog {
  wxString message, directory, filename, wildcard;
  long style = 0;
};

class file_dialog : public wxExpectModalBase<wxFileDialog, file_dialog> {
 public:
  file_dialog(seen_file_dialog& seen, wxString path) : seen_(seen), path_(std::move(path)) {}

 protected:
  int OnInvoked(wxFileDialog* d) const override {
    seen_.message = d->GetMessage();
    seen_.directory = d->GetDirectory();
    if (!d->HasFlag(wxFD_MULTIPLE)) seen_.filename = d->GetFilename();
    seen_.wildcard = d->GetWildcard();
    seen_.style = d->GetWindowStyle();
    if (path_.empty()) return wxID_CANCEL;
    d->SetPath(path_);
    return wxID_OK;
  }

 private:
  seen_file_dialog& seen_;
  wxString path_;
};

class dir_dialog : public wxExpectModalBase<wxDirDialog, dir_dialog> {
 protected:
  int OnInvoked(wxDirDialog* d) const override {
    EXPECT_EQ(d->GetMessage(), "Choose working directory");
    EXPECT_TRUE(d->HasFlag(wxDD_DIR_MUST_EXIST));
    return wxID_CANCEL;
  }
};

class answer_statistics : public wxExpectModalBase<wxDialog, answer_statistics> {
 public:
  explicit answer_statistics(wxString& shown) : shown_(shown) {}

 protected:
  int OnInvoked(wxDialog* d) const override {
    if (auto* t = dynamic_cast<wxTextCtrl*>(
            wxWindow::FindWindowByName("Document statistics. Read only multiline text.", d)))
      shown_ = t->GetValue();
    return wxID_OK;
  }

 private:
  wxString& shown_;
};

std::u32string u(const std::string& s) { return text::from_utf8(s); }
wxString wx(const fs::path& p) { return wxString::FromUTF8(p.string()); }

class DocumentsTest : public WindowTest {
 protected:
  fs::path dir() { return home->path() / "docs"; }
  DocumentPanel* doc() { return win->current_document(); }
  size_t tabs() { return win->notebook()->GetPageCount(); }
};

TEST_F(DocumentsTest, StartupTargetsOpenOrCreateFilesAgainstTheWorkingDirectory) {
  start();
  win->working_directory = dir();
  const size_t before = tabs();

  // Relative: against the working directory, not the process's folder; the
  // missing folder and the empty file are made.
  spoken();
  win->open_startup_target("new/notes.md");
  EXPECT_EQ(read_bytes(dir() / "new" / "notes.md"), "");
  EXPECT_EQ(*doc()->path, u((dir() / "new" / "notes.md").string()));
  EXPECT_FALSE(doc()->changed);
  // The new tab cuts off what came before; the open's own words queue behind it.
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{{U"notes.md", true}, {U"Opened notes.md", false}}));

  // Absolute, CR line ends, a byte-order mark kept.
  write_bytes(dir() / "crlf.md", "\xEF\xBB\xBF# A\r\nb\rc");
  win->open_startup_target((dir() / "crlf.md").string());
  EXPECT_EQ(text_of(doc()->editor), U"\uFEFF# A\nb\nc");
  EXPECT_EQ(doc()->initial_content, "\xEF\xBB\xBF# A\nb\nc");
  EXPECT_EQ(tab_labels().back(), U"crlf.md");
  EXPECT_EQ(tabs(), before + 2);

  // The same file by another spelling: its tab is selected, nothing read.
  win->notebook()->SetSelection(0);
  spoken();
  write_bytes(dir() / "new" / "notes.md", "changed on disk");
  win->open_startup_target("./new/../new//notes.md");
  EXPECT_EQ(doc()->display_name(), U"notes.md");
  EXPECT_EQ(text_of(doc()->editor), U"");
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{{U"notes.md", true}, {U"File is already open.", false}}));
  EXPECT_EQ(tabs(), before + 2);
}

TEST_F(DocumentsTest, FilesThatCannotBeShownOpenNoTabAndSayWhy) {
  start();
  win->working_directory = dir();
  fs::create_directories(dir() / "folder.md");
  write_bytes(dir() / "latin1.md", "caf\xE9");
  write_bytes(dir() / "nul.md", std::string("a\0b", 3));
  const size_t before = tabs();
  for (const char* name : {"folder.md", "latin1.md", "nul.md"}) {
    seen_box box;
    wxTEST_DIALOG(win->open_startup_target(name), message_box(box, wxID_OK));
    EXPECT_TRUE(box.message.StartsWith("Could not open target:\n")) << name << ": " << box.message;
    EXPECT_EQ(box.caption, "Open error");
    EXPECT_TRUE(box.style & wxICON_ERROR);
    EXPECT_EQ(tabs(), before) << name;
  }
  EXPECT_EQ(read_bytes(dir() / "latin1.md"), "caf\xE9");  // nothing written over it

  // An address the URL splitter refuses is no file name; a file name that is
  // not UTF-8 is named in the error.
  write_bytes(dir() / "caf\xE9.md", "x");
  const std::pair<std::string, wxString> rows[] = {
      {"http://[::1", "Invalid address http://[::1: the brackets around its host do not match."},
      {"caf\xE9.md", "Cannot open " + wx(dir()) + wxString::FromUTF8("/caf\uFFFD.md: the file name is not valid UTF-8.")},
  };
  for (const auto& [target, reason] : rows) {
    seen_box box;
    wxTEST_DIALOG(win->open_startup_target(target), message_box(box, wxID_OK));
    EXPECT_EQ(box.message, "Could not open target:\n" + reason);
    EXPECT_EQ(tabs(), before);
  }
  EXPECT_FALSE(fs::exists(dir() / "http:"));
}

TEST_F(DocumentsTest, AddressesAreFetchedIntoNewTabs) {
  velmora::testing::http_server server;
  start();
  const std::string address = server.url("/plain.md");
  win->open_startup_target("HTTP" + address.substr(4));  // the scheme in capitals
  EXPECT_EQ(text_of(doc()->editor), U"# Café\nline two\n");  // the editor holds LF only
  EXPECT_EQ(doc()->source_url, u("HTTP" + address.substr(4)));
  EXPECT_FALSE(doc()->path.has_value());
  EXPECT_EQ(tab_labels().back(), U"plain.md");
  const size_t after_first = tabs();
  spoken();
  win->open_startup_target(address);
  EXPECT_EQ(tabs(), after_first + 1);  // every fetch is a new tab
  EXPECT_EQ(spoken().back(), u("Retrieved " + address));

  seen_box box;
  wxTEST_DIALOG(win->open_startup_target(server.url("/missing")), message_box(box, wxID_OK));
  EXPECT_EQ(box.message, "Could not open target:\nHTTP error 404: Not Found");
  wxTEST_DIALOG(win->open_startup_target(server.url("/unknown-charset")), message_box(box, wxID_OK));
  EXPECT_TRUE(box.message.StartsWith("Could not open target:\n"));
  EXPECT_EQ(tabs(), after_first + 1);
}

TEST_F(DocumentsTest, AGitHubPageIsFetchedFromItsRawAddress) {
  velmora::testing::temp_folder certs;
  const auto [cert, key] = velmora::testing::make_test_certificate(certs.path().string());
  velmora::testing::http_server server(cert, key);
  setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
  start();
  win->url_hosts.web = "localhost";
  win->url_hosts.raw = "127.0.0.1:" + std::to_string(server.port());
  const std::string page =
      "http://localhost:" + std::to_string(server.port()) + "/owner/repo/blob/main/README.md#L3";
  win->open_startup_target(page);
  unsetenv("CURL_CA_BUNDLE");
  EXPECT_EQ(text_of(doc()->editor), U"# Readme from /owner/repo/main/README.md\n");
  EXPECT_EQ(doc()->source_url, u(page));
  EXPECT_EQ(doc()->display_name(), U"README.md");
  EXPECT_EQ(spoken().back(), u("Retrieved raw Markdown from " + page));
}

TEST_F(DocumentsTest, TheOpenDialogOpensEachFileAndReportsEachFailure) {
  start();
  win->working_directory = dir();
  fs::create_directories(dir());
  write_bytes(dir() / "one.md", "one");
  // GTK's native dialog takes no multiple selection unless it is shown, so
  // the dialog is checked and cancelled, and its files opened as it would.
  spoken();
  const size_t before = tabs();
  seen_file_dialog seen;
  wxTEST_DIALOG(win->openfile(), file_dialog(seen, ""));
  EXPECT_EQ(seen.message, "Open Markdown file");
  EXPECT_EQ(seen.directory, wx(dir()));
  EXPECT_EQ(seen.wildcard, "Markdown files|*.md;*.markdown;*.txt|All files|*.*");
  EXPECT_TRUE(seen.style & wxFD_MULTIPLE);
  EXPECT_TRUE(seen.style & wxFD_FILE_MUST_EXIST);
  EXPECT_EQ(tabs(), before);
  EXPECT_TRUE(spoken().empty());

  write_bytes(dir() / "a.md", "A");
  write_bytes(dir() / "bad.md", "\xFF");
  write_bytes(dir() / "c.md", "C");
  seen_box box;
  wxTEST_DIALOG(win->open_paths({wx(dir() / "a.md"), wx(dir() / "bad.md"), wx(dir() / "c.md")}),
                message_box(box, wxID_OK));
  EXPECT_TRUE(box.message.StartsWith("Could not open " + wx(dir() / "bad.md") + ":\n")) << box.message;
  EXPECT_EQ(box.caption, "Open error");
  EXPECT_EQ(tabs(), before + 2);
  EXPECT_EQ(tab_labels().back(), U"c.md");
  // One command: every file that opened is heard.
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{
                        {U"a.md", true}, {U"Opened a.md", false}, {U"c.md", false}, {U"Opened c.md", false}}));
}

TEST_F(DocumentsTest, SaveWritesTheEditorTextWithLineFeeds) {
  start();
  EXPECT_FALSE(win->save_document(nullptr));
  fs::create_directories(dir());
  write_bytes(dir() / "notes.md", "a\r\nb\r\n");
  win->open_path(u((dir() / "notes.md").string()));
  doc()->editor->AppendText(wxString::FromUTF8("é 😀"));
  EXPECT_TRUE(doc()->changed);
  spoken();
  choose("File", "Save");
  EXPECT_EQ(read_bytes(dir() / "notes.md"), "a\nb\n\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_FALSE(doc()->changed);
  EXPECT_EQ(doc()->initial_content, "a\nb\n\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Saved notes.md."});
  EXPECT_EQ(title(), U"notes.md - Velmora, by Orrinwick.");

  // A folder where the file must go: the write fails, the tab stays changed.
  doc()->editor->AppendText("!");
  fs::remove(dir() / "notes.md");
  fs::create_directory(dir() / "notes.md");
  seen_box box;
  bool saved = true;
  wxTEST_DIALOG(saved = win->savefile(), message_box(box, wxID_OK));
  EXPECT_FALSE(saved);
  // The reason names the user's file, not the temporary one.
  EXPECT_EQ(box.message, "Could not save file:\nCannot replace " + wx(dir() / "notes.md") + ": Is a directory");
  EXPECT_EQ(box.caption, "Save error");
  EXPECT_TRUE(doc()->changed);
  EXPECT_TRUE(spoken().empty());
}

TEST_F(DocumentsTest, SaveAsAsksForANameAndMakesAFileTab) {
  velmora::testing::http_server server;
  start();
  win->working_directory = dir();
  fs::create_directories(dir());

  // Untitled: an empty proposed name; cancelling changes nothing.
  doc()->editor->AppendText("draft");
  seen_file_dialog seen;
  bool saved = true;
  wxTEST_DIALOG(saved = win->savefile(), file_dialog(seen, ""));
  EXPECT_FALSE(saved);
  EXPECT_EQ(seen.message, "Save Markdown file");
  EXPECT_EQ(seen.filename, "");
  EXPECT_EQ(seen.directory, wx(dir()));
  EXPECT_EQ(seen.wildcard, "Markdown files|*.md|Text files|*.txt|All files|*.*");
  EXPECT_TRUE(seen.style & wxFD_OVERWRITE_PROMPT);
  EXPECT_FALSE(doc()->path.has_value());
  wxTEST_DIALOG(saved = win->savefile(), file_dialog(seen, wx(dir() / "draft.md")));
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_bytes(dir() / "draft.md"), "draft");

  // A fetched document proposes the last segment of its address.
  win->open_url(u(server.url("/plain.md")));
  wxTEST_DIALOG(saved = win->saveas(), file_dialog(seen, wx(dir() / "kept.md")));
  EXPECT_TRUE(saved);
  EXPECT_EQ(seen.filename, "plain.md");
  EXPECT_FALSE(doc()->source_url.has_value());
  EXPECT_EQ(doc()->display_name(), U"kept.md");
  EXPECT_EQ(read_bytes(dir() / "kept.md"), "# Café\nline two\n");
}

// A fetched address that names no file (a folder's, or a bare host's) is
// named by the whole address, which is no file name: Save proposes none,
// and the toolkit's dialog (which asserts on a path given as a name, each
// assertion a failure here) takes the save as for an untitled tab.
TEST_F(DocumentsTest, SaveOfAnAddressWithoutAFileNameProposesNoName) {
  velmora::testing::http_server server;
  start();
  win->working_directory = dir();
  fs::create_directories(dir());
  for (const std::string& address : {server.url("/docs/"), server.url("")}) {
    win->open_url(u(address));
    ASSERT_EQ(doc()->display_name(), u(address));
    seen_file_dialog seen;
    seen.filename = "not asked";
    bool saved = true;
    wxTEST_DIALOG(saved = win->savefile(), file_dialog(seen, ""));
    EXPECT_FALSE(saved);
    EXPECT_EQ(seen.filename, "") << address;
    EXPECT_EQ(doc()->source_url, u(address));
  }
  bool saved = false;
  seen_file_dialog seen;
  wxTEST_DIALOG(saved = win->savefile(), file_dialog(seen, wx(dir() / "index.md")));
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_bytes(dir() / "index.md"), "# Index of /\n");
}

// The program's handler of toolkit assertions writes each to the error log
// and shows nothing, also for one raised off the GUI thread; the test's own
// handler (which fails the test) is back afterwards.
TEST_F(DocumentsTest, AToolkitAssertionIsLoggedNotShown) {
  start();
  struct program_handler {
    wxAssertHandler_t previous = wxSetAssertHandler(log_toolkit_assertion);
    ~program_handler() { wxSetAssertHandler(previous); }
  };
  int line = 0;
  {
    program_handler installed;
    line = __LINE__ + 1;
    wxFAIL_MSG("a rule of the toolkit was broken");
    std::thread([] { wxASSERT_MSG(1 + 1 == 3, "broken off the GUI thread"); }).join();
    pump_events();
  }
  const std::string log = read_bytes(win->error_log_file());
  EXPECT_NE(log.find("toolkit assertion: "), std::string::npos) << log;
  EXPECT_NE(log.find("window_documents_test.cpp:" + std::to_string(line) + " in "), std::string::npos) << log;
  EXPECT_NE(log.find("a rule of the toolkit was broken"), std::string::npos) << log;
  EXPECT_NE(log.find("1 + 1 == 3: broken off the GUI thread"), std::string::npos) << log;
}

// The toolkit's own log messages (a browser that could not be started, a
// file it could not read) are entries in the error log, never a box: also
// those logged by several worker threads at once, which the GUI thread writes
// whole, one line each.
TEST_F(DocumentsTest, ToolkitLogMessagesAreLoggedNotShown) {
  start();
  struct program_log {
    wxLog* previous = wxLog::SetActiveTarget(nullptr);
    program_log() { install_toolkit_log(); }
    ~program_log() { delete wxLog::SetActiveTarget(previous); }
  };
  constexpr int THREADS = 4, EACH = 50;
  {
    program_log installed;
    wxLogSysError(11, "Failed to open URL \"%s\" in default browser.", "http://127.0.0.1:9/");
    wxLogWarning("a warning of the toolkit");
    wxLogMessage("a message of the toolkit");
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t)
      workers.emplace_back([t] {
        for (int i = 0; i < EACH; ++i) wxLogError("worker %d message %d of the toolkit", t, i);
      });
    for (auto& w : workers) w.join();
    // Idle time is when the toolkit shows, or here hands on, what was logged.
    wxTheApp->ProcessIdle();
    pump_events();
  }
  const std::string log = read_bytes(win->error_log_file());
  EXPECT_NE(log.find("] toolkit error: Failed to open URL \"http://127.0.0.1:9/\" in default browser. (error 11: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("] toolkit warning: a warning of the toolkit\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] toolkit message: a message of the toolkit\n"), std::string::npos) << log;
  int whole = 0, lines = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line); ++lines)
    if (line.find("] toolkit error: worker ") != std::string::npos && line.ends_with(" of the toolkit")) ++whole;
  EXPECT_EQ(whole, THREADS * EACH) << log;
  EXPECT_EQ(lines, THREADS * EACH + 3) << log;
}

// The speaker of this test program: every announcement fails, as one does
// when the speech server has gone and nothing can take over.
void use_failing_speaker() {
  struct failing_output : speech::Output {
    failing_output() : Output(speech::output_info{}, skip_base) {}
    bool is_active() override { return true; }
    bool speak(std::u32string_view, bool) override {
      throw std::runtime_error("Speech Dispatcher could not cancel");
    }
  };
  static const bool made = [] {
    create_speaker(std::make_unique<failing_output>());
    return true;
  }();
  (void)made;
}

// A failed announcement is logged; the command that spoke did its work and
// says no word of failure: the file opens with no error box, the save counts,
// and closing a tab goes on past its announcement.
TEST_F(DocumentsTest, ASpeechFailureIsLoggedAndTheCommandGoesOn) {
  start();
  fs::create_directories(dir());
  write_bytes(dir() / "s.md", "old");
  use_failing_speaker();
  speech_test::record(false);
  DocumentPanel* opened = nullptr;
  EXPECT_NO_THROW(opened = win->open_path(u((dir() / "s.md").string())));
  ASSERT_EQ(opened, doc());
  win->open_startup_target((dir() / "t.md").string());  // would show an "Open error" box
  doc()->editor->AppendText("text");
  const bool saved = win->savefile();
  const size_t before = tabs();
  win->close_current_tab();
  speech_test::record(true);
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_bytes(dir() / "t.md"), "text");
  EXPECT_EQ(tabs(), before - 1);
  const std::string log = read_bytes(win->error_log_file());
  EXPECT_NE(log.find("speak: Speech Dispatcher could not cancel"), std::string::npos) << log;
}

// A file another program changed since the tab read it is not written over
// unasked: the question names it; anything but Yes saves nothing, says so and
// leaves the tab changed, and at the close question counts as a refusal.
TEST_F(DocumentsTest, AFileChangedElsewhereIsWrittenOverOnlyAfterYes) {
  start();
  fs::create_directories(dir());
  const fs::path file = dir() / "f.md";
  write_bytes(file, "original");
  win->open_path(u(file.string()));
  doc()->editor->AppendText(" mine");
  write_bytes(file, "their longer text");
  said();
  for (const int answer : {wxID_CANCEL, wxID_NO}) {
    seen_box box;
    bool saved = true;
    wxTEST_DIALOG(saved = win->savefile(), message_box(box, answer));
    EXPECT_FALSE(saved);
    EXPECT_EQ(box.message, "f.md was changed on disk since this tab read or saved it. Save over it?");
    EXPECT_EQ(box.caption, "File changed");
    EXPECT_EQ(box.style & (wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_QUESTION), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    EXPECT_EQ(read_bytes(file), "their longer text");
    EXPECT_TRUE(doc()->changed);
    EXPECT_EQ(text_of(doc()->editor), U"original mine");
    EXPECT_EQ(said(), (std::vector<speech_test::utterance>{{U"f.md was not saved.", true}}));
  }

  // Yes at the close question, No to this one: the tab stays, as it was.
  const size_t before = tabs();
  seen_box close_box, changed_box;
  wxTEST_DIALOG(win->close_current_tab(), message_box(close_box, wxID_YES), message_box(changed_box, wxID_NO));
  EXPECT_EQ(close_box.caption, "Unsaved changes");
  EXPECT_EQ(changed_box.caption, "File changed");
  EXPECT_EQ(tabs(), before);
  EXPECT_TRUE(doc()->changed);
  EXPECT_EQ(read_bytes(file), "their longer text");

  seen_box box;
  bool saved = false;
  wxTEST_DIALOG(saved = win->savefile(), message_box(box, wxID_YES));
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_bytes(file), "original mine");
  EXPECT_FALSE(doc()->changed);
  // What this save wrote is the tab's own: the next save asks nothing.
  doc()->editor->AppendText("!");
  EXPECT_TRUE(win->savefile());
  EXPECT_EQ(read_bytes(file), "original mine!");
  // Nor does a file removed since, which is written again.
  doc()->editor->AppendText("?");
  fs::remove(file);
  EXPECT_TRUE(win->savefile());
  EXPECT_EQ(read_bytes(file), "original mine!?");

  // A file chosen in Save As was the user's choice there: no second question.
  write_bytes(dir() / "other.md", "someone's text");
  seen_file_dialog seen;
  bool saved_as = false;
  wxTEST_DIALOG(saved_as = win->saveas(), file_dialog(seen, wx(dir() / "other.md")));
  EXPECT_TRUE(saved_as);
  EXPECT_EQ(read_bytes(dir() / "other.md"), "original mine!?");
}

TEST_F(DocumentsTest, TheCloseQuestionAnsweredEachWay) {
  start();
  fs::create_directories(dir());
  write_bytes(dir() / "q.md", "original");
  win->open_path(u((dir() / "q.md").string()));
  EXPECT_TRUE(win->confirm_close_document(doc()));  // unchanged: nothing asked

  doc()->editor->AppendText(" edited");
  seen_box box;
  bool may_close = true;
  wxTEST_DIALOG(may_close = win->confirm_close_document(doc()), message_box(box, wxID_CANCEL));
  EXPECT_FALSE(may_close);
  EXPECT_EQ(box.message, "Save changes to q.md before closing?");
  EXPECT_EQ(box.caption, "Unsaved changes");
  EXPECT_TRUE(box.style & wxCANCEL);
  EXPECT_TRUE(box.style & wxICON_QUESTION);
  EXPECT_TRUE(doc()->changed);

  wxTEST_DIALOG(may_close = win->confirm_close_document(doc()), message_box(box, wxID_NO));
  EXPECT_TRUE(may_close);
  EXPECT_EQ(text_of(doc()->editor), U"original");
  EXPECT_FALSE(doc()->changed);
  EXPECT_EQ(read_bytes(dir() / "q.md"), "original");

  doc()->editor->AppendText(" kept");
  wxTEST_DIALOG(may_close = win->confirm_close_document(doc()), message_box(box, wxID_YES));
  EXPECT_TRUE(may_close);
  EXPECT_EQ(read_bytes(dir() / "q.md"), "original kept");

  // Closing the tab with Yes: the save is heard out, then the tab landed on.
  doc()->editor->AppendText(", closed");
  spoken();
  wxTEST_DIALOG(win->close_current_tab(), message_box(box, wxID_YES));
  EXPECT_EQ(read_bytes(dir() / "q.md"), "original kept, closed");
  EXPECT_EQ(said(), (std::vector<speech_test::utterance>{{U"Saved q.md.", true}, {doc()->display_name(), false}}));

  // Yes on an untitled tab whose Save As is cancelled stops the close.
  win->new_document();
  doc()->editor->AppendText("x");
  const size_t before = tabs();
  seen_file_dialog seen;
  wxTEST_DIALOG(win->close_current_tab(), message_box(box, wxID_YES), file_dialog(seen, ""));
  EXPECT_EQ(tabs(), before);
}

TEST_F(DocumentsTest, StatisticsOfTheCurrentSource) {
  start();
  doc()->editor->AppendText("[a](http://x.org/b.md)\n");
  doc()->toggle_mode();  // the source is counted in either mode
  wxString shown;
  wxTEST_DIALOG(choose("Edit", "Document statistics"), answer_statistics(shown));
  EXPECT_EQ(shown, "Word count: 6\nCharacter count including spaces: 23\n"
                   "Character count excluding spaces: 22\nLine count: 2");
}

TEST_F(DocumentsTest, TheWorkingDirectoryIsStoredAtOnce) {
  start();
  fs::create_directories(dir() / "chosen");
  const fs::path before = win->working_directory;
  wxTEST_DIALOG(win->choose_working_directory(), dir_dialog());
  EXPECT_EQ(win->working_directory, before);
  EXPECT_TRUE(spoken().empty());

  // GTK's folder dialog yields no folder unless shown: the choice is made
  // as the dialog's OK makes it.
  win->set_working_directory(wx(dir() / "chosen"));
  EXPECT_EQ(win->working_directory, dir() / "chosen");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{u("Working directory set to " + (dir() / "chosen").string())});
  // Flushed: the settings file already holds it.
  EXPECT_NE(read_bytes(win->settings_file).find("working_directory=" + (dir() / "chosen").string()),
            std::string::npos);
}

}  // namespace
