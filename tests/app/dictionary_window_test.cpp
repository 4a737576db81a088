// The dictionary manager and the address dialog in the real window under
// Xvfb, with downloads from a real HTTPS server on loopback: the dialogs'
// controls and names, a download started from the list, by double-click and
// from a typed address, the busy notice, and every outcome shown and spoken.
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <chrono>
#include <thread>
#include <utility>

#include "app/dictionary_installer.hpp"
#include "support/http_server.hpp"
#include "app/spelling_options.hpp"
#include "support/temp_folder.hpp"
#include "app/window_fixture.hpp"
#include "gui/atspi_tree.hpp"
#include "panel/panel_fixture.hpp"
#include "spelling/spell_check.hpp"
#include "spelling/real_aspell.hpp"
#include "spelling/zip_builder.hpp"
#include "support/threads.hpp"

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;
using velmora::testing::read_bytes;
using velmora::testing::write_zip;

namespace {

// Frames on screen that are no main window: the busy notice.
int shown_notices(wxWindow* main) {
  int n = 0;
  for (wxWindow* w : wxTopLevelWindows)
    if (w != main && dynamic_cast<wxFrame*>(w) && !dynamic_cast<Mywin*>(w) && w->IsShown()) ++n;
  return n;
}

// Filled by message_box; notices_on_screen starts at -1 so a count never taken is visible, and
// shown is the flag wait_for polls.
struct seen_box {
  wxString message, caption;
  long style = 0;
  int notices_on_screen = -1;
  bool shown = false;
};

// A wxExpectModalBase expectation for one message dialog: it records the dialog's text, caption,
// style and the busy notices still showing, then answers OK.
class message_box : public wxExpectModalBase<wxMessageDialog, message_box> {
 public:
  message_box(seen_box& seen, wxWindow* main) : seen_(seen), main_(main) {}

 protected:
  int OnInvoked(wxMessageDialog* d) const override {
    seen_.message = d->GetMessage();
    seen_.caption = d->GetCaption();
    seen_.style = d->GetMessageDialogStyle();
    // Counted while the message is up, so a test can tell whether the busy notice closed before
    // the outcome appeared.
    seen_.notices_on_screen = shown_notices(main_);
    seen_.shown = true;
    return wxID_OK;
  }

 private:
  seen_box& seen_;
  wxWindow* main_;
};

// What the manager showed, and what to do in it.
struct manager_view {
  wxString title;
  wxSize size;
  std::vector<wxString> texts;    // the static texts, top to bottom
  std::vector<wxString> buttons;  // labels, left to right
  std::vector<wxString> entries;
  int selection = wxNOT_FOUND;
  long style = 0;
  int close_id = wxID_NONE;
};

// Expectation for the dictionary manager: it records the dialog's look and list, then, depending
// on the action, cancels it, presses one of its first two buttons, or sends a double-click on a
// row.
class manager : public wxExpectModalBase<wxDialog, manager> {
 public:
  enum action { close, download_selected, double_click, install_from_url };
  manager(manager_view& view, action what, int row = 0) : view_(view), what_(what), row_(row) {}

 protected:
  int OnInvoked(wxDialog* d) const override {
    view_.title = d->GetTitle();
    view_.size = d->GetSize();
    view_.style = d->GetWindowStyleFlag();
    // Holds the first three buttons in child order; index 0 is pressed for download_selected and
    // index 1 for install_from_url, matching the order the first test checks: Download selected,
    // Install from URL…, Close.
    wxButton* by_label[3] = {};
    for (wxWindow* child : d->GetChildren()) {
      if (auto* t = dynamic_cast<wxStaticText*>(child)) view_.texts.push_back(t->GetLabel());
      if (auto* b = dynamic_cast<wxButton*>(child)) {
        if (view_.buttons.size() < 3) by_label[view_.buttons.size()] = b;
        view_.buttons.push_back(b->GetLabel());
        // Recorded so a test can check that the Close button carries wxID_CANCEL.
        if (b->GetLabel() == "Close") view_.close_id = b->GetId();
      }
    }
    auto* list = dynamic_cast<wxListBox*>(wxWindow::FindWindowByName("Available Aspell dictionaries to download", d));
    EXPECT_NE(list, nullptr);
    // Without the list nothing further can be done; cancelling lets the failed EXPECT report
    // instead of dereferencing null.
    if (!list) return wxID_CANCEL;
    for (const wxString& e : list->GetStrings()) view_.entries.push_back(e);
    view_.selection = list->GetSelection();
    // The selection was read before row_ is applied, so view.selection is the dialog's own initial
    // choice.
    if (what_ == close) return wxID_CANCEL;
    list->SetSelection(row_);
    if (what_ == double_click) {
      // A synthesized double-click carrying the row in its int value, handled synchronously by the
      // list's own handler.
      wxCommandEvent e(wxEVT_LISTBOX_DCLICK, list->GetId());
      e.SetEventObject(list);
      e.SetInt(row_);
      list->GetEventHandler()->ProcessEvent(e);
    } else {
      wxButton* b = by_label[what_ == download_selected ? 0 : 1];
      wxCommandEvent e(wxEVT_BUTTON, b->GetId());
      e.SetEventObject(b);
      b->GetEventHandler()->ProcessEvent(e);
    }
    // The handlers ran synchronously, so whatever return code they set on the dialog becomes the
    // result of its modal run.
    return d->GetReturnCode();
  }

 private:
  manager_view& view_;
  action what_;
  int row_;
};

// The address dialog: records it and types `address`.
struct address_view {
  wxString title;
  wxSize size;
  wxString label;
  bool field_named = false;
  long style = 0;
};

// Expectation for the address dialog: it records the dialog's look, types address_ into the field
// named "Aspell dictionary ZIP URL" and answers answer_, which is OK unless a test passes
// wxID_CANCEL.
class address_dialog : public wxExpectModalBase<wxDialog, address_dialog> {
 public:
  address_dialog(address_view& view, wxString address, int answer = wxID_OK)
      : view_(view), address_(std::move(address)), answer_(answer) {}

 protected:
  int OnInvoked(wxDialog* d) const override {
    view_.title = d->GetTitle();
    view_.size = d->GetSize();
    view_.style = d->GetWindowStyleFlag();
    for (wxWindow* child : d->GetChildren())
      if (auto* t = dynamic_cast<wxStaticText*>(child)) view_.label = t->GetLabel();
    auto* field = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("Aspell dictionary ZIP URL", d));
    view_.field_named = field != nullptr;
    // The value is set before the dialog returns, so whatever reads the field after the modal run
    // sees the typed address.
    if (field) field->SetValue(address_);
    return answer_;
  }

 private:
  address_view& view_;
  wxString address_;
  int answer_;
};

// The spell check's results dialog: records it and closes it.
class spell_results : public wxExpectModalBase<wxDialog, spell_results> {
 public:
  spell_results(wxString& title, bool& context_named) : title_(title), context_named_(context_named) {}

 protected:
  // Records the title and whether a control named for the context of the misspelled word "hello"
  // exists, then cancels.
  int OnInvoked(wxDialog* d) const override {
    title_ = d->GetTitle();
    context_named_ = wxWindow::FindWindowByName("Context for misspelled word hello", d) != nullptr;
    return wxID_CANCEL;
  }

 private:
  wxString& title_;
  bool& context_named_;
};

// One temporary folder, certificate and HTTPS server serve the whole suite; SetUpTestSuite creates
// them and TearDownTestSuite deletes them in reverse order.
class DictionaryWindowTest : public WindowTest {
 protected:
  static void SetUpTestSuite() {
    shared_ = new velmora::testing::temp_folder();
    fs::create_directories(shared_->path() / "site");
    fs::create_directories(shared_->path() / "scratch");
    // CURL_CA_BUNDLE, which libcurl reads as its bundle of trusted authorities, points at the test
    // certificate so the loopback server is accepted over HTTPS.
    const auto [cert, key] = velmora::testing::make_test_certificate(shared_->path().string());
    trust_ = new velmora::testing::scoped_env("CURL_CA_BUNDLE", cert);
    server_ = new velmora::testing::http_server(cert, key, (shared_->path() / "site").string());
    // Both archives go into the served folder; evil.zip holds one entry whose path climbs out of
    // its folder, which the double-click test expects to be refused.
    write_zip(shared_->path() / "site/en_zz.zip", velmora::testing::en_zz_archive_members(shared_->path() / "scratch"));
    write_zip(shared_->path() / "site/evil.zip", {{"ok.rws", "x"}, {"../../escaped.rws", "evil"}});
  }
  static void TearDownTestSuite() {
    // Reverse of setup: the server stops before the environment variable is restored and the
    // folder removed.
    delete server_;
    delete trust_;
    delete shared_;
  }

  static std::string url(const std::string& path, const std::string& scheme = "https") {
    return server_->url(path, scheme);
  }

  Mywin* start_with_downloads() {
    start();
    // Replaces the download list with two entries on the loopback server: row 0 is Test English,
    // row 1 is Harmful (evil.zip).
    win->dictionaries().download_settings().downloads = {{"Test English", url("/files/en_zz.zip")}, {"Harmful", url("/files/evil.zip")}};
    return win;
  }

  // Runs events until the download's outcome has been shown.
  void wait_for(const seen_box& seen) {
    // Up to 60 seconds; pumping events lets the download's outcome reach the main thread, where
    // its message box is caught by message_box, which sets shown.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!seen.shown && std::chrono::steady_clock::now() < until) {
      pump_events();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen.shown) << "the download never finished";
  }

  // The home folder's tmp, where downloads keep their velmora_download_ files; tests expect it
  // empty once a download has ended.
  fs::path tmp() { return home->path() / "tmp"; }

  static velmora::testing::temp_folder* shared_;
  static velmora::testing::scoped_env* trust_;
  static velmora::testing::http_server* server_;
};
velmora::testing::temp_folder* DictionaryWindowTest::shared_ = nullptr;
velmora::testing::scoped_env* DictionaryWindowTest::trust_ = nullptr;
velmora::testing::http_server* DictionaryWindowTest::server_ = nullptr;

// The label ends in U+2026, the ellipsis character, and must match exactly for choose to find the
// menu item.
const wxString MANAGE = L"Manage spelling dictionaries\u2026";

TEST_F(DictionaryWindowTest, ManagerShowsTheRuntimeTheDictionariesAndTheDownloads) {
  start();
  manager_view view;
  wxTEST_DIALOG(choose("Options", MANAGE), manager(view, manager::close));
  EXPECT_EQ(view.title, "Spelling dictionaries");
  EXPECT_EQ(view.size, wxSize(650, 470));
  EXPECT_TRUE(view.style & wxRESIZE_BORDER);
  // Expected texts are built from the window's own answers, so the test holds with or without
  // Aspell installed; languages are joined with ", ", and an empty list shows "none".
  const auto runtime = win->aspell_executable();
  std::u32string installed;
  for (const auto& l : win->available_aspell_languages()) installed += (installed.empty() ? U"" : U", ") + l;
  ASSERT_EQ(view.texts.size(), 3u);
  EXPECT_EQ(view.texts[0], "Aspell runtime: " + (runtime ? wxString::FromUTF8(runtime->string()) : "not found"));
  EXPECT_EQ(view.texts[1], "Installed dictionaries: " + (installed.empty() ? wxString("none") : wxsupport::to_wx(installed)));
  EXPECT_EQ(view.texts[2], "Download a dictionary from GNU's Aspell Windows archive:");
  EXPECT_EQ(view.entries,
            (std::vector<wxString>{"English (includes en_GB, en_US, en_CA and en_AU)", "German"}));
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.buttons, (std::vector<wxString>{"Download selected", L"Install from URL\u2026", "Close"}));
  EXPECT_EQ(view.close_id, wxID_CANCEL);
  // Opening the manager speaks nothing.
  EXPECT_EQ(spoken(), std::vector<std::u32string>{});
}

TEST_F(DictionaryWindowTest, EveryControlIsNamedInTheAccessibilityTree) {
  start();
  std::string manager_tree, address_tree;
  // Makes an expectation that reads the shown dialog's AT-SPI tree, pumping events while it does,
  // then cancels.
  const auto read_tree = [](std::string& into) {
    return answer([&into](wxDialog* d) {
      into = shown_dialog_tree(d, VELMORA_ATSPI_SCRIPT, pump_events);
      return wxID_CANCEL;
    });
  };
  wxTEST_DIALOG(win->manage_dictionaries(), read_tree(manager_tree));
  wxTEST_DIALOG(win->install_dictionary_from_url(), read_tree(address_tree));
  // Each expected line is a tab-separated role and name, matched as a substring of the tree.
  for (const char* line : {"\tSpelling dictionaries\t", "label\tAspell runtime: ", "label\tInstalled dictionaries: ",
                           "label\tDownload a dictionary from GNU's Aspell Windows archive:\t",
                           "\tAvailable Aspell dictionaries to download\t", "push button\tDownload selected\t",
                           "push button\tInstall from URL\u2026\t", "push button\tClose\t"})
    EXPECT_NE(manager_tree.find(line), std::string::npos) << line << "\n" << manager_tree;
  for (const char* line : {"\tInstall Aspell dictionary ZIP\t", "label\tHTTPS URL of a compiled Aspell dictionary ZIP:\t",
                           "text\tAspell dictionary ZIP URL\t", "push button\tOK\t", "push button\tCancel\t"})
    EXPECT_NE(address_tree.find(line), std::string::npos) << line << "\n" << address_tree;
}

TEST_F(DictionaryWindowTest, DownloadSelectedInstallsARealDictionaryThatASpellCheckThenUses) {
  start_with_downloads();
  manager_view view;
  wxTEST_DIALOG(choose("Options", MANAGE), manager(view, manager::download_selected, 0));
  // Checked right after the manager returns, while the download is still running.
  EXPECT_EQ(shown_notices(win), 1) << "no busy notice while the download runs";
  seen_box seen;
  // wait_for runs inside wxTEST_DIALOG so the message box it brings on is matched by the
  // expectation.
  wxTEST_DIALOG(wait_for(seen), message_box(seen, win));
  EXPECT_EQ(seen.caption, "Dictionary installed");
  EXPECT_EQ(seen.style & (wxOK | wxICON_INFORMATION), wxOK | wxICON_INFORMATION);
  EXPECT_TRUE(seen.message.StartsWith(
      "Dictionary installed for this user. Velmora downloaded it from the upstream server; it is not bundled with "
      "Velmora.\n\nDetected dictionaries: "))
      << seen.message;
  EXPECT_EQ(seen.notices_on_screen, 0) << "the busy notice stays over the outcome";
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Downloading Test English\u2026", U"Dictionary installed."}));
  EXPECT_NE(seen.message.Find("en_ZZ"), wxNOT_FOUND) << seen.message;
  // The installer wrote a .multi file that adds the downloaded word list.
  EXPECT_EQ(read_bytes(win->spell_options().user_folders().dict / "en_ZZ.multi"), "add en_ZZ-test.rws\n");
  // A spell check with the new dictionary: only "hello" is unknown to it.
  win->spell_options().set_language(U"en_ZZ");
  DocumentPanel* doc = win->current_document();
  // Of these three words the test dictionary knows all but "hello".
  doc->editor->SetValue("velmorra zorbix hello");
  choose("Edit", "Spell check");
  wxString results_title;
  bool context_named = false;
  // Waits until the checker reports no running check; the results dialog that then opens is caught
  // by spell_results.
  wxTEST_DIALOG(
      {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (win->spell_checker()->running() > 0 && std::chrono::steady_clock::now() < until) {
          pump_events();
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      },
      spell_results(results_title, context_named));
  EXPECT_EQ(results_title, "Spell check");
  EXPECT_TRUE(context_named);
  ASSERT_EQ(doc->spell_results.size(), 1u);
  EXPECT_EQ(doc->spell_results[0].word, U"hello");
  EXPECT_TRUE(fs::exists(win->spell_options().user_folders().licenses / "Test_English" / "COPYING"));
  // Neither the downloaded ZIP nor any staging folder may remain in tmp.
  EXPECT_TRUE(fs::is_empty(tmp())) << "a temporary file or staging folder stays behind";
}

TEST_F(DictionaryWindowTest, WithoutAspellTheManagerSaysSoAndADownloadStillInstalls) {
  const velmora::testing::temp_folder empty;
  // PATH names an empty folder, so no Aspell executable can be found.
  const velmora::testing::scoped_env no_aspell("PATH", empty.path().string());
  start();
  manager_view view;
  wxTEST_DIALOG(win->manage_dictionaries(), manager(view, manager::close));
  ASSERT_EQ(view.texts.size(), 3u);
  EXPECT_EQ(view.texts[0], "Aspell runtime: not found");
  EXPECT_EQ(view.texts[1], "Installed dictionaries: none");
  // Starts the download directly, without the manager.
  win->download_dictionary_archive(url("/files/en_zz.zip"), "Test English");
  seen_box seen;
  wxTEST_DIALOG(wait_for(seen), message_box(seen, win));
  // With no runtime the message has no list of detected dictionaries.
  EXPECT_EQ(seen.message,
            "Dictionary installed for this user. Velmora downloaded it from the upstream server; it is not bundled "
            "with Velmora.");
  EXPECT_TRUE(fs::exists(win->spell_options().user_folders().dict / "en_ZZ-test.rws"));
}

// Closing the window in the middle of a long download (Alt+F4 ends here)
// stops it: the window's end waits for the worker, which removes its
// temporary file, and nothing reaches the window that has gone (an
// unexpected message box fails the test). Both servers would keep the
// download going for minutes: one sends a large archive slowly, the other
// sends nothing at all.
TEST_F(DictionaryWindowTest, ClosingTheWindowStopsADownloadAndLeavesNothingBehind) {
  for (const char* path : {"/slow-zip", "/stall-headers"}) {
    SCOPED_TRACE(path);
    start();
    pump_events();
    // Taken before the download so threads_come_down_to can show the worker has ended.
    const std::size_t threads = velmora::testing::thread_count();
    win->download_dictionary_archive(url(path), "Slow");
    EXPECT_EQ(shown_notices(win), 1);
    if (std::string_view(path) == "/slow-zip") {
      // Under way: part of the archive is in the temporary file.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      bool partial = false;
      while (!partial && std::chrono::steady_clock::now() < until) {
        // Waits for a velmora_download_*.zip file that already holds data.
        for (const auto& entry : fs::directory_iterator(tmp()))
          partial = partial || (entry.path().filename().string().starts_with("velmora_download_") &&
                                entry.path().extension() == ".zip" && fs::file_size(entry.path()) > 0);
        if (!partial) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(partial) << "the download never began";
    }
    const auto closing = std::chrono::steady_clock::now();
    // As Alt+F4: the window is closed, and deleted at the main loop's next idle.
    std::exchange(win, nullptr)->Close();
    // Runs the deferred deletion now; the timing that follows measures how long the window's end
    // waits for the worker.
    wxTheApp->ProcessIdle();
    // Well inside the minutes the servers would go on for.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(20));
    EXPECT_TRUE(fs::is_empty(tmp())) << "a temporary file stays behind";
    EXPECT_TRUE(velmora::testing::threads_come_down_to(threads)) << "a worker thread outlives the window";
    pump_events();
    // Only the start was spoken; no outcome reaches the window that has gone.
    EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Downloading Slow\u2026"});
  }
}

TEST_F(DictionaryWindowTest, DoubleClickStartsTheDownloadAndAFailureIsShownAfterTheNoticeHasGone) {
  start_with_downloads();
  manager_view view;
  // Row 1 is Harmful, whose archive holds the climbing path.
  wxTEST_DIALOG(choose("Options", MANAGE), manager(view, manager::double_click, 1));
  seen_box seen;
  wxTEST_DIALOG(wait_for(seen), message_box(seen, win));
  EXPECT_EQ(seen.caption, "Dictionary download");
  EXPECT_EQ(seen.message, "Dictionary download failed:\nUnsafe path in dictionary archive.");
  EXPECT_EQ(seen.style & (wxOK | wxICON_ERROR), wxOK | wxICON_ERROR);
  EXPECT_EQ(seen.notices_on_screen, 0);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Downloading Harmful\u2026"});
  // Nothing was installed, and nothing was written outside the dictionary folder.
  EXPECT_TRUE(fs::is_empty(win->spell_options().user_folders().dict));
  EXPECT_TRUE(fs::is_empty(tmp()));
  EXPECT_FALSE(fs::exists(home->path() / "escaped.rws"));
}

TEST_F(DictionaryWindowTest, AddressDialogDownloadsFromATypedHttpsAddress) {
  start_with_downloads();
  manager_view view;
  address_view address;
  seen_box seen;
  // The address dialog opens once the manager has gone.
  wxTEST_DIALOG(choose("Options", MANAGE), manager(view, manager::install_from_url),
                address_dialog(address, "  " + url("/to-files/en_zz.zip?x=1") + "  "));
  EXPECT_EQ(address.title, "Install Aspell dictionary ZIP");
  EXPECT_EQ(address.size, wxSize(620, 230));
  EXPECT_FALSE(address.style & wxRESIZE_BORDER);
  EXPECT_EQ(address.label, "HTTPS URL of a compiled Aspell dictionary ZIP:");
  EXPECT_TRUE(address.field_named);
  wxTEST_DIALOG(wait_for(seen), message_box(seen, win));
  EXPECT_EQ(seen.caption, "Dictionary installed") << seen.message;
  // The name comes from the address: its last path segment.
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Downloading en_zz.zip\u2026", U"Dictionary installed."}));
  // The licence folder is named after the same last segment, with the query dropped.
  EXPECT_TRUE(fs::is_directory(win->spell_options().user_folders().licenses / "en_zz.zip"));
}

TEST_F(DictionaryWindowTest, AddressDialogRefusesPlainHttpAndIgnoresBlanksAndCancel) {
  start();
  address_view address;
  seen_box seen;
  // A plain http address is refused with a message and starts no download.
  wxTEST_DIALOG(win->install_dictionary_from_url(), address_dialog(address, url("/files/en_zz.zip", "http")),
                message_box(seen, win));
  EXPECT_EQ(seen.message, "For safety, dictionary downloads must use HTTPS.");
  EXPECT_EQ(seen.caption, "Dictionary download");
  EXPECT_EQ(seen.notices_on_screen, 0) << "a refused address shows no busy notice";
  // An address the URL splitter cannot read is a failure with its reason.
  wxTEST_DIALOG(win->download_dictionary_archive("https://[::1/x.zip"), message_box(seen, win));
  EXPECT_EQ(seen.message,
            "Dictionary download failed:\nInvalid address https://[::1/x.zip: the brackets around its host do not match.");
  // Only blanks, or Cancel: nothing happens and nothing is said.
  wxTEST_DIALOG(win->install_dictionary_from_url(), address_dialog(address, "   \t "));
  wxTEST_DIALOG(win->install_dictionary_from_url(), address_dialog(address, url("/files/en_zz.zip"), wxID_CANCEL));
  pump_events();
  // None of the refused, blank or cancelled attempts spoke anything.
  EXPECT_EQ(spoken(), std::vector<std::u32string>{});
  EXPECT_TRUE(fs::is_empty(win->spell_options().user_folders().dict));
}

}  // namespace
