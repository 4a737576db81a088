// The menu bar: every label and accelerator, the reader options stored and
// applied, and the document commands handed to the current tab.
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "window_fixture.hpp"

#include <wx/config.h>

#include "support/temp_folder.hpp"
#include "panel/panel_fixture.hpp"

using namespace velmora;
using namespace velmora::test;
using velmora::testing::read_bytes;

// Separators read as "-" and accelerators are part of each label, so a changed key or a reordered
// item fails here.
TEST_F(WindowTest, MenuBarHoldsEveryItemInOrder) {
  start();
  const std::vector<std::pair<wxString, std::vector<wxString>>> expected = {
      {"&File",
       {"&New tab\tCtrl+N", "&Open\tCtrl+O", "&Save\tCtrl+S", "Save &As\tCtrl+Shift+S", "-", "&Close tab\tCtrl+W",
        "E&xit\tAlt+F4"}},
      {"&Edit",
       {"&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", L"&Find\u2026\tCtrl+F", "Find &next\tF3", "Find &previous\tShift+F3",
        "&Spell check\tF7", "Document &outline\tCtrl+F7", "-", "Toggle edit/read only mode\tCtrl+E",
        "Open current table in grid\tCtrl+Alt+T", "Document statistics\tCtrl+Shift+W", "Choose working directory", "-",
        "Add bookmark\tCtrl+B", "Bookmarks\tCtrl+Shift+B"}},
      {"&Insert",
       {"Heading level 1\tCtrl+1", "Heading level 2\tCtrl+2", "Heading level 3\tCtrl+3", "Heading level 4\tCtrl+4",
        "Heading level 5\tCtrl+5", "Heading level 6\tCtrl+6", "-", "Bullet list\tCtrl+L",
        "Numbered list\tCtrl+Shift+L", "Link\tCtrl+K", "Block quote\tCtrl+Q", "Code block", "-", "Table"}},
      {"&Options",
       {"Show heading levels in reader text", "Show bold and italic wording in reader text",
        "Show list wording in reader text", "-", L"Spell-check &language\u2026",
        L"Manage spelling &dictionaries\u2026", L"Advanced: set &Aspell executable\u2026"}},
      // GTK takes no Ctrl+Tab accelerator and drops it from these two labels;
      // the window catches the keys itself.
      {"&View", {"Read current item\tCtrl+R", "Read whole document\tCtrl+Shift+R", "Next tab", "Previous tab"}},
  };
  wxMenuBar* bar = win->GetMenuBar();
  // ASSERT stops the test before the loop can ask for a menu that does not exist.
  ASSERT_EQ(bar->GetMenuCount(), expected.size());
  for (size_t m = 0; m < expected.size(); ++m) {
    EXPECT_EQ(bar->GetMenuLabel(m), expected[m].first);
    std::vector<wxString> labels;
    for (const wxMenuItem* item : bar->GetMenu(m)->GetMenuItems())
      labels.push_back(item->IsSeparator() ? wxString("-") : item->GetItemLabel());
    EXPECT_EQ(labels, expected[m].second) << expected[m].first.utf8_string();
  }
  // Stock ids must find items whose label text, without access keys or accelerators, is the plain
  // name.
  for (const auto& [id, label] : std::vector<std::pair<int, wxString>>{
           {wxID_NEW, "New tab"}, {wxID_OPEN, "Open"}, {wxID_SAVE, "Save"}, {wxID_SAVEAS, "Save As"},
           {wxID_CLOSE, "Close tab"}, {wxID_EXIT, "Exit"}, {wxID_UNDO, "Undo"}, {wxID_REDO, "Redo"}})
    EXPECT_EQ(bar->FindItem(id)->GetItemLabelText(), label);
  // On a fresh settings file all three reader options start checked.
  for (const auto& [key, item] : win->option_items) {
    EXPECT_TRUE(item->IsCheckable()) << key;
    EXPECT_TRUE(item->IsChecked()) << key;
  }
  EXPECT_EQ(win->option_items.size(), 3u);
}

TEST_F(WindowTest, ReaderOptionIsStoredAppliedAndKeptForTheNextStart) {
  start();
  DocumentPanel* doc = win->current_document();
  doc->editor->SetValue("Intro\n\n- one\n- two\n");
  const std::u32string editor_before = text_of(doc->editor);

  // Editor mode: nothing changes but the option itself.
  choose("&Options", "Show list wording in reader text");
  EXPECT_FALSE(win->reader_options().show_lists);
  EXPECT_EQ(text_of(doc->editor), editor_before);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Option updated."});
  EXPECT_NE(read_bytes(win->settings_file).find("show_lists=0"), std::string::npos);

  // Reader mode: the reader text is rebuilt at once and keeps the focus.
  choose("&Options", "Show list wording in reader text");
  // Offset 8 lies inside "- one", after "Intro" and two newlines, so the reader starts inside the
  // list.
  doc->editor->SetInsertionPoint(8);
  doc->toggle_mode();
  const std::u32string with_lists = text_of(doc->reader);
  // The third choice turns the option off again while the reader shows, so its text must change.
  choose("&Options", "Show list wording in reader text");
  EXPECT_NE(text_of(doc->reader), with_lists);
  EXPECT_EQ(wxWindow::FindFocus(), doc->reader);
  EXPECT_EQ(spoken().back(), U"Option updated.");

  // With no tab the option still changes and is confirmed.
  win->notebook()->DeleteAllPages();
  choose("&Options", "Show heading levels in reader text");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Option updated."});

  // start() destroys and rebuilds the window over the same home folder, so the options come back
  // from the file written above.
  start();
  EXPECT_FALSE(win->option_items.at("show_lists")->IsChecked());
  EXPECT_FALSE(win->option_items.at("show_headings")->IsChecked());
  EXPECT_TRUE(win->option_items.at("show_formatting")->IsChecked());
  EXPECT_EQ(win->reader_options(), (ReaderOptions{false, true, false}));

  // A settings file that cannot be written: the failure is shown once, in
  // our words, and nothing claims the option was stored.
  std::filesystem::remove(win->settings_file);
  std::filesystem::create_directory(win->settings_file);
  wxString shown, caption;
  int boxes = 0;
  // The handler records the message, the caption and a count of every message dialog, and answers
  // OK.
  class box : public wxExpectModalBase<wxMessageDialog, box> {
   public:
    box(wxString& m, wxString& c, int& n) : m_(m), c_(c), n_(n) {}

   protected:
    int OnInvoked(wxMessageDialog* d) const override {
      m_ = d->GetMessage();
      c_ = d->GetCaption();
      ++n_;
      return wxID_OK;
    }

   private:
    wxString& m_;
    wxString& c_;
    int& n_;
  };
  wxTEST_DIALOG(choose("&Options", "Show list wording in reader text"), box(shown, caption, boxes));
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(caption, "Settings error");
  EXPECT_EQ(shown, "Could not store the setting:\nThe settings file " + wxString::FromUTF8(win->settings_file.string()) +
                       " cannot be written: Is a directory.\nThe change holds until Velmora closes.");
  // The option still changes in memory, but "Option updated." is not spoken after the failure.
  EXPECT_TRUE(win->reader_options().show_lists);
  EXPECT_TRUE(spoken().empty());
}

TEST_F(WindowTest, MenuCommandsGoToTheCurrentTab) {
  start();
  DocumentPanel* doc = win->current_document();
  // The heading dialog is answered by filling its text field, as a user would.
  wxTEST_DIALOG(choose("&Insert", "Heading level 3"), answer([](wxDialog* d) {
                  child<wxTextCtrl>(d, "Heading level 3 text")->SetValue("Title");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(doc->editor), U"### Title");
  choose("&View", "Read current item");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Heading level 3: Title"});
  choose("&Edit", "Undo");
  EXPECT_EQ(text_of(doc->editor), U"");
  choose("&Edit", "Redo");
  EXPECT_EQ(text_of(doc->editor), U"### Title");

  choose("&Edit", "Toggle edit/read only mode");
  EXPECT_TRUE(doc->readonly);
  // Discards the mode announcement so the next checks see only their own speech.
  spoken();
  // Undo and redo in reader mode leave the editor alone, and say nothing.
  choose("&Edit", "Undo");
  EXPECT_EQ(text_of(doc->editor), U"### Title");
  choose("&Insert", "Bullet list");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Switch to edit mode to insert a list."});
  choose("&View", "Read whole document");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Heading level 3: Title"});
  choose("&Edit", "Toggle edit/read only mode");
  EXPECT_FALSE(doc->readonly);
  choose("&Edit", "Open current table in grid");
  // Leaving reader mode announces "Edit mode." before the grid command reports that no table is
  // under the cursor.
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Edit mode.", U"The cursor is not in a table."}));
}

TEST_F(WindowTest, WithoutATabEveryDocumentCommandDoesNothing) {
  start();
  win->notebook()->DeleteAllPages();
  spoken();
  // None of these commands may open a tab, speak or throw when no document exists.
  for (const auto& [menu, label] : std::vector<std::pair<const char*, const char*>>{
           {"&Edit", "Undo"}, {"&Edit", "Redo"}, {"&Edit", "Find next"}, {"&Edit", "Find previous"},
           {"&Edit", "Spell check"}, {"&Edit", "Document outline"}, {"&Edit", "Toggle edit/read only mode"},
           {"&Edit", "Open current table in grid"}, {"&View", "Read current item"},
           {"&View", "Read whole document"}, {"&Insert", "Heading level 1"}, {"&Insert", "Bullet list"},
           {"&Insert", "Numbered list"}, {"&Insert", "Link"}, {"&Insert", "Block quote"},
           {"&Insert", "Code block"}, {"&Insert", "Table"}})
    choose(menu, label);
  // Find is chosen on its own because its label ends with a real ellipsis character, which needs a
  // wide string.
  choose("&Edit", wxString(L"Find\u2026"));
  EXPECT_TRUE(spoken().empty());
  EXPECT_EQ(win->notebook()->GetPageCount(), 0u);
}
