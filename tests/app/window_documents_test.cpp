// Documents in the main window: opening files and addresses, saving, the
// question before a changed tab goes, statistics and the working directory.
// Real files in the test's folder, a real server on 127.0.0.1, and every
// dialog answered.
#include "window_fixture.hpp"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "app/temp_folder.hpp"
#include "http_server.hpp"
#include "panel/panel_fixture.hpp"

using namespace velmora;
using namespace velmora::test;
using velmora::testing::http_server;
using velmora::testing::read_bytes;
using velmora::testing::write_bytes;
namespace fs = std::filesystem;

namespace {

// Answers a message box with `id` and keeps its text and caption.
class message_answer : public wxExpectModalBase<wxMessageDialog, message_answer> {
 public:
  message_answer(int id, wxString* text, wxString* caption = nullptr) : id_(id), text_(text), caption_(caption) {}

 protected:
  int OnInvoked(wxMessageDialog* dialog) const override {
    if (text_) *text_ = dialog->GetMessage();
    if (caption_) *caption_ = dialog->GetTitle();
    return id_;
  }

 private:
  int id_;
  wxString* text_;
  wxString* caption_;
};

// Answers a save dialog: notes the file name it proposed, then chooses
// `path` (OK) or cancels when `path` is empty. (A GTK open dialog that is
// never shown cannot be given a file; the whole-program test drives the
// real one.)
class file_answer : public wxExpectModalBase<wxFileDialog, file_answer> {
 public:
  file_answer(fs::path path, wxString* proposed = nullptr) : path_(std::move(path)), proposed_(proposed) {}

 protected:
  int OnInvoked(wxFileDialog* dialog) const override {
    if (proposed_) *proposed_ = dialog->GetFilename();
    if (path_.empty()) return wxID_CANCEL;
    dialog->SetPath(wxString::FromUTF8(path_.string()));
    return wxID_OK;
  }

 private:
  fs::path path_;
  wxString* proposed_;
};

class dir_cancel : public wxExpectModalBase<wxDirDialog, dir_cancel> {
 protected:
  int OnInvoked(wxDirDialog*) const override { return wxID_CANCEL; }
};

class DocumentsTest : public WindowTest {
 protected:
  fs::path folder() { return home->path() / "files"; }
  std::u32string key_of(DocumentPanel* d) { return d->document_key(); }
};

}  // namespace

TEST_F(DocumentsTest, OpeningFileTargets) {
  start();
  // A relative target names a file under the working directory; a missing
  // file and its folder are created, and the tab starts unchanged.
  win->open_startup_target("notes/new.md");
  const fs::path made = win->working_directory / "notes" / "new.md";
  EXPECT_TRUE(fs::is_regular_file(made));
  EXPECT_EQ(read_bytes(made), "");
  DocumentPanel* doc = win->current_document();
  EXPECT_EQ(*doc->path, panel::from_wx(wxString::FromUTF8(made.string())));
  EXPECT_FALSE(doc->changed);
  EXPECT_EQ(tab_labels().back(), U"new.md");
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"new.md", U"Opened new.md"}));

  fs::create_directories(folder());
  write_bytes(folder() / "crlf.md", "\xef\xbb\xbf# A\r\nb\rc");
  win->open_startup_target((folder() / "crlf.md").string());
  doc = win->current_document();
  EXPECT_EQ(text_of(doc->editor), U"\uFEFF# A\nb\nc");
  EXPECT_EQ(doc->initial_content, U"\uFEFF# A\nb\nc");
  EXPECT_FALSE(doc->changed);
  spoken();

  // The same file under another spelling selects its tab and reads nothing.
  win->notebook()->SetSelection(0);
  spoken();
  const size_t tabs = win->notebook()->GetPageCount();
  win->open_startup_target((folder() / "sub" / ".." / "crlf.md").string());
  EXPECT_EQ(win->notebook()->GetPageCount(), tabs);
  EXPECT_EQ(win->current_document(), doc);
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"crlf.md", U"File is already open."}));
}

TEST_F(DocumentsTest, TargetsThatCannotBeOpenedShowTheirError) {
  start();
  fs::create_directories(folder() / "a folder.md");
  write_bytes(folder() / "latin1.md", "caf\xe9");
  write_bytes(folder() / "nul.md", std::string("a\0b", 3));
  for (const char* name : {"a folder.md", "latin1.md", "nul.md"}) {
    wxString text, caption;
    wxTEST_DIALOG(win->open_startup_target((folder() / name).string()),
                  message_answer(wxID_OK, &text, &caption));
    EXPECT_TRUE(text.StartsWith("Could not open target:\n")) << text;
    EXPECT_GT(text.length(), wxString("Could not open target:\n").length());
    EXPECT_EQ(caption, "Open error");
  }
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
}

TEST_F(DocumentsTest, FetchingAddresses) {
  http_server server;
  server.on("/docs/readme.md", http_server::reply(200, "Content-Type: text/markdown\r\n", "# Read\r\nbad \xff byte"));
  server.on("/nul.md", http_server::reply(200, "", std::string("a\0b", 3)));
  start();
  win->fetch_timeout = std::chrono::seconds(2);
  const std::string url = server.url("/docs/readme.md");
  win->open_startup_target(url);
  DocumentPanel* doc = win->current_document();
  EXPECT_EQ(tab_labels().back(), U"readme.md");
  EXPECT_EQ(*doc->source_url, panel::from_wx(url));
  EXPECT_FALSE(doc->path && !doc->path->empty());
  EXPECT_EQ(text_of(doc->editor), U"# Read\nbad \uFFFD byte");
  EXPECT_FALSE(doc->changed);
  EXPECT_EQ(spoken().back(), U"Retrieved " + panel::from_wx(url));

  // Every fetch opens a new tab; a scheme in capitals is still an address;
  // an address that only loses its fragment gets the raw wording.
  const std::string upper = "HTTP" + url.substr(4) + "#top";
  win->open_startup_target(upper);
  EXPECT_EQ(tab_labels(), (std::vector<std::u32string>{U"Untitled 1", U"readme.md", U"readme.md"}));
  EXPECT_EQ(spoken().back(), U"Retrieved raw Markdown from " + panel::from_wx(upper));

  for (const std::string& bad : {server.url("/missing.md"), server.url("/nul.md")}) {
    wxString text;
    wxTEST_DIALOG(win->open_startup_target(bad), message_answer(wxID_OK, &text));
    EXPECT_TRUE(text.StartsWith("Could not open target:\n")) << text;
  }
  EXPECT_EQ(win->notebook()->GetPageCount(), 3u);
}

TEST_F(DocumentsTest, CancellingTheOpenDialogDoesNothing) {
  start();
  wxTEST_DIALOG(choose("&File", "Open"), file_answer({}));
  EXPECT_TRUE(spoken().empty());
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
}

TEST_F(DocumentsTest, SavingWritesTheEditorTextAndSaysSo) {
  start();
  EXPECT_FALSE(win->save_document(nullptr));
  fs::create_directories(folder());
  write_bytes(folder() / "a.md", "one\r\ntwo");
  DocumentPanel* doc = win->open_path(folder() / "a.md");
  spoken();
  choose("&File", "Save");  // unchanged content, line feeds on disk
  EXPECT_EQ(read_bytes(folder() / "a.md"), "one\ntwo");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Saved a.md."});

  doc->editor->SetInsertionPointEnd();
  doc->editor->WriteText(" three");
  EXPECT_TRUE(doc->changed);
  EXPECT_TRUE(win->savefile());
  EXPECT_EQ(read_bytes(folder() / "a.md"), "one\ntwo three");
  EXPECT_FALSE(doc->changed);
  EXPECT_EQ(doc->initial_content, U"one\ntwo three");
  EXPECT_EQ(title(), U"a.md - Velmora, by Orrinwick.");

  // An untitled tab asks for a name, proposing none; cancelling leaves it be.
  win->notebook()->SetSelection(0);
  DocumentPanel* untitled = win->current_document();
  untitled->editor->WriteText("new text");
  wxString proposed = "unset";
  bool saved = true;
  wxTEST_DIALOG(saved = win->savefile(), file_answer({}, &proposed));
  EXPECT_FALSE(saved);
  EXPECT_EQ(proposed, "");
  EXPECT_TRUE(untitled->changed);
  EXPECT_FALSE(untitled->path);
  wxTEST_DIALOG(saved = win->savefile(), file_answer(folder() / "named.md"));
  EXPECT_TRUE(saved);
  EXPECT_EQ(read_bytes(folder() / "named.md"), "new text");
  EXPECT_EQ(tab_labels()[0], U"named.md");
}

TEST_F(DocumentsTest, SaveAsTurnsAFetchedDocumentIntoAFile) {
  http_server server;
  server.on("/README.md", http_server::reply(200, "", "# Fetched"));
  start();
  DocumentPanel* doc = win->open_url(panel::from_wx(server.url("/README.md")));
  wxString proposed;
  wxTEST_DIALOG(win->saveas(), file_answer(folder() / "copy.md", &proposed));
  EXPECT_EQ(proposed, "README.md");
  EXPECT_EQ(read_bytes(folder() / "copy.md"), "# Fetched");
  EXPECT_FALSE(doc->source_url);
  EXPECT_EQ(doc->display_name(), U"copy.md");
  EXPECT_EQ(spoken().back(), U"Saved copy.md.");
}

TEST_F(DocumentsTest, AFailedWriteIsShownAndTheTabStaysChanged) {
  start();
  fs::create_directories(folder() / "taken.md");  // a folder where the file goes
  DocumentPanel* doc = win->current_document();
  doc->editor->WriteText("text");
  spoken();
  wxString text, caption;
  bool saved = true;
  wxTEST_DIALOG(saved = win->save_document(doc),
                file_answer(folder() / "taken.md"), message_answer(wxID_OK, &text, &caption));
  EXPECT_FALSE(saved);
  EXPECT_TRUE(text.StartsWith("Could not save file:\n")) << text;
  EXPECT_EQ(caption, "Save error");
  EXPECT_TRUE(doc->changed);
  EXPECT_TRUE(spoken().empty());
  // The chosen path stays: the next save writes there without asking.
  EXPECT_EQ(doc->display_name(), U"taken.md");
}

TEST_F(DocumentsTest, ClosingAChangedTabAsksFirst) {
  start();
  fs::create_directories(folder());
  write_bytes(folder() / "kept.md", "original");
  DocumentPanel* doc = win->open_path(folder() / "kept.md");
  doc->editor->SetInsertionPointEnd();
  doc->editor->WriteText(" edited");

  wxString text, caption;
  wxTEST_DIALOG(choose("&File", "Close tab"), message_answer(wxID_CANCEL, &text, &caption));
  EXPECT_EQ(text, "Save changes to kept.md before closing?");
  EXPECT_EQ(caption, "Unsaved changes");
  EXPECT_EQ(win->notebook()->GetPageCount(), 2u);

  // No: the tab goes and the file keeps its text.
  wxTEST_DIALOG(choose("&File", "Close tab"), message_answer(wxID_NO, nullptr));
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 1"});
  EXPECT_EQ(read_bytes(folder() / "kept.md"), "original");

  // Yes on an untitled tab, then cancelling its Save As: nothing closes.
  win->current_document()->editor->WriteText("draft");
  wxTEST_DIALOG(choose("&File", "Close tab"), message_answer(wxID_YES, nullptr), file_answer({}));
  EXPECT_EQ(win->notebook()->GetPageCount(), 1u);
  // Yes and a name: saved, then closed.
  wxTEST_DIALOG(choose("&File", "Close tab"), message_answer(wxID_YES, nullptr), file_answer(folder() / "draft.md"));
  EXPECT_EQ(read_bytes(folder() / "draft.md"), "draft");
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 3"});
}

TEST_F(DocumentsTest, AnsweringNoPutsTheLastSavedTextBack) {
  start();
  DocumentPanel* doc = win->current_document();
  doc->editor->WriteText("unsaved");
  bool agreed = false;
  wxTEST_DIALOG(agreed = win->confirm_close_document(doc), message_answer(wxID_NO, nullptr));
  EXPECT_TRUE(agreed);
  EXPECT_EQ(text_of(doc->editor), U"");
  EXPECT_FALSE(doc->changed);
  EXPECT_FALSE(doc->editor->CanUndo());
  EXPECT_EQ(tab_labels()[0], U"Untitled 1");
}

TEST_F(DocumentsTest, ExitAsksFromTheLastTabAndStopsAtCancel) {
  start();
  win->current_document()->editor->WriteText("first");
  win->new_document();
  win->current_document()->editor->WriteText("second");
  wxString asked;
  // The last tab is asked first; Cancel keeps the window and everything in it.
  wxTEST_DIALOG(choose("&File", "Exit"), message_answer(wxID_CANCEL, &asked));
  EXPECT_EQ(asked, "Save changes to Untitled 2 before closing?");
  EXPECT_FALSE(win->closing);
  EXPECT_EQ(win->notebook()->GetPageCount(), 2u);
  EXPECT_TRUE(win->IsShown());

  // The close event can be vetoed too.
  bool vetoed = false;
  wxTEST_DIALOG(vetoed = !win->Close(), message_answer(wxID_NO, nullptr), message_answer(wxID_CANCEL, nullptr));
  EXPECT_TRUE(vetoed);
  EXPECT_FALSE(win->documents()[1]->changed);  // answered No: reverted, and stays so
  EXPECT_TRUE(win->documents()[0]->changed);
}

TEST_F(DocumentsTest, StatisticsOfTheSource) {
  start();
  win->current_document()->editor->WriteText(L"# Title\n\nwell-known words, don\u2019t.");
  wxString report, name;
  wxTEST_DIALOG(choose("&Edit", "Document statistics"), answer([&](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Document statistics");
                  auto* text = child<wxTextCtrl>(d, "Document statistics. Read only multiline text.");
                  if (text) report = text->GetValue();
                  return wxID_OK;
                }));
  EXPECT_EQ(report,
            "Word count: 4\nCharacter count including spaces: 33\nCharacter count excluding spaces: 28\nLine count: 3");
  win->notebook()->DeleteAllPages();
  choose("&Edit", "Document statistics");  // no tab: no dialog
}

TEST_F(DocumentsTest, CancellingTheFolderDialogChangesNothing) {
  // Choosing a folder is driven through the real dialog by the whole-program
  // test; a GTK folder dialog that is never shown cannot be given one.
  start();
  const fs::path before = win->working_directory;
  wxTEST_DIALOG(choose("&Edit", "Choose working directory"), dir_cancel());
  EXPECT_EQ(win->working_directory, before);
  EXPECT_TRUE(spoken().empty());
  EXPECT_FALSE(fs::exists(win->settings_file));
}
