// Tabs: untitled names, titles, cycling, closing, page changes and the keys
// the window takes before the controls do.
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include "window_fixture.hpp"

#include <wx/msgdlg.h>
#include <wx/testing.h>

using namespace velmora;
using namespace velmora::test;

namespace {

bool char_hook(wxWindow* win, wxWindow* focus, int key, unsigned mods) {
  wxKeyEvent e(wxEVT_CHAR_HOOK);
  e.m_keyCode = key;
  e.m_controlDown = (mods & ctrl) != 0;
  e.m_shiftDown = (mods & shift) != 0;
  e.SetEventObject(focus);
  const bool handled = win->GetEventHandler()->ProcessEvent(e);
  pump_events();
  return handled && !e.GetSkipped();
}

}  // namespace

TEST_F(WindowTest, UntitledNamesCountOnAndSkipNamesInUse) {
  start();
  win->new_document();
  EXPECT_EQ(win->current_document()->untitled_name, U"Untitled 2");
  // A tab given its name (as recovery and the session do) takes no number...
  win->add_document(std::nullopt, std::nullopt, U"restored", U"Untitled 4");
  // ...and a tab with a path still uses one up.
  win->add_document(U"/tmp/notes.md", std::nullopt, U"x");
  EXPECT_EQ(win->untitled_counter, 3);
  win->new_document();
  // Untitled 4 is held by the restored tab: two tabs never share a key.
  EXPECT_EQ(win->current_document()->untitled_name, U"Untitled 5");
  EXPECT_EQ(tab_labels(),
            (std::vector<std::u32string>{U"Untitled 1", U"Untitled 2", U"Untitled 4", U"notes.md", U"Untitled 5"}));
}

TEST_F(WindowTest, TitlesFollowTheCurrentTabAndItsChanges) {
  start();
  DocumentPanel* doc = win->add_document(U"/tmp/notes.md", std::nullopt, U"text");
  EXPECT_FALSE(doc->changed);
  EXPECT_EQ(title(), U"notes.md - Velmora, by Orrinwick.");
  doc->editor->SetInsertionPointEnd();
  doc->editor->WriteText("!");
  EXPECT_EQ(tab_labels()[1], U"*notes.md");
  EXPECT_EQ(title(), U"notes.md * - Velmora, by Orrinwick.");

  // A label change of another tab leaves the title on the current one.
  DocumentPanel* first = win->documents()[0];
  first->editor->WriteText("x");
  EXPECT_EQ(tab_labels()[0], U"*Untitled 1");
  EXPECT_EQ(title(), U"notes.md * - Velmora, by Orrinwick.");

  win->notebook()->DeleteAllPages();
  EXPECT_EQ(win->current_document(), nullptr);
  win->update_frame_title();
  EXPECT_EQ(title(), U"Velmora, by Orrinwick.");
}

TEST_F(WindowTest, TabCyclingWrapsAndSpeaksTheNewTab) {
  start();
  win->next_tab();
  win->previous_tab();
  EXPECT_TRUE(spoken().empty());  // one tab: nothing happens, nothing is said
  win->new_document();
  win->new_document();
  spoken();
  DocumentPanel* second = win->documents()[1];
  second->editor->WriteText("x");

  win->next_tab();  // from the third to the first
  EXPECT_EQ(win->notebook()->GetSelection(), 0);
  win->previous_tab();  // from the first to the third
  EXPECT_EQ(win->notebook()->GetSelection(), 2);
  win->previous_tab();
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Untitled 1", U"Untitled 3", U"Untitled 2, modified"}));

  // Ctrl+Tab and Ctrl+Shift+Tab reach the window before any control.
  EXPECT_TRUE(char_hook(win, second->editor, WXK_TAB, ctrl));
  EXPECT_EQ(win->notebook()->GetSelection(), 2);
  EXPECT_TRUE(char_hook(win, second->editor, WXK_TAB, ctrl | shift));
  EXPECT_EQ(win->notebook()->GetSelection(), 1);
  EXPECT_FALSE(char_hook(win, second->editor, WXK_TAB, none));  // plain Tab stays the editor's
}

TEST_F(WindowTest, SwitchingToAReaderTabFocusesItsReader) {
  start();
  DocumentPanel* reading = win->current_document();
  reading->toggle_mode();
  win->new_document();
  EXPECT_EQ(wxWindow::FindFocus(), win->current_document()->editor);
  win->previous_tab();
  EXPECT_EQ(wxWindow::FindFocus(), reading->reader);
}

// Tabs that come and Ctrl+Tab pressed before the window has caught up (a
// start opening files, a slow machine): each switch queues its focus call,
// and the queue runs them tab by tab, not in the order they came. The focus
// ends in the tab on screen, never in one the user has left.
TEST_F(WindowTest, QueuedTabSwitchesLeaveTheFocusInTheTabShown) {
  start();
  win->new_document();
  win->new_document();
  win->next_tab();  // from the third to the first
  win->next_tab();  // to the second
  pump_events();
  DocumentPanel* shown = win->current_document();
  ASSERT_EQ(shown, win->documents()[1]);
  EXPECT_EQ(wxWindow::FindFocus(), shown->editor);
}

TEST_F(WindowTest, ClosingTabsKeepsOneOpenAndSaysWhereYouAre) {
  start();
  win->new_document();
  win->new_document();
  win->previous_tab();
  win->current_document()->editor->WriteText("x");
  win->current_document()->toggle_mode();
  spoken();
  // the middle one, its change discarded
  wxTEST_DIALOG(win->close_current_tab(), wxExpectModal<wxMessageDialog>(wxNO));
  pump_events();
  EXPECT_EQ(tab_labels(), (std::vector<std::u32string>{U"Untitled 1", U"Untitled 3"}));
  const std::u32string landed = win->current_document()->display_name();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{landed});
  EXPECT_EQ(title(), landed + U" - Velmora, by Orrinwick.");
  EXPECT_EQ(wxWindow::FindFocus(), win->current_document()->editor);

  win->close_current_tab();
  spoken();
  win->close_current_tab();
  pump_events();
  EXPECT_EQ(tab_labels(), std::vector<std::u32string>{U"Untitled 4"});
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Untitled 4"});
  EXPECT_EQ(wxWindow::FindFocus(), win->current_document()->editor);
  EXPECT_EQ(title(), U"Untitled 4 - Velmora, by Orrinwick.");  // the last closed: a fresh tab

  win->closing = true;  // while the window shuts down no new tab is made
  win->close_current_tab();
  EXPECT_EQ(win->notebook()->GetPageCount(), 0u);
  win->close_current_tab();  // nothing selected: nothing happens
}

TEST_F(WindowTest, FindOpenPathMatchesNormalisedFilePathsOnly) {
  start();
  win->add_document(std::nullopt, U"https://example.org/a.md", U"fetched");
  win->add_document(U"/tmp/x/a.md", std::nullopt, U"file");
  EXPECT_EQ(win->find_open_path(U"/tmp/x/a.md"), 2);
  EXPECT_EQ(win->find_open_path(U"/tmp//x/./y/../a.md"), 2);
  EXPECT_EQ(win->find_open_path(U"/tmp/x/A.md"), wxNOT_FOUND);  // Linux paths keep their case
  EXPECT_EQ(win->find_open_path(U"https://example.org/a.md"), wxNOT_FOUND);
  EXPECT_EQ(win->find_open_path(U"Untitled 1"), wxNOT_FOUND);
}

TEST_F(WindowTest, ReaderModeLetsBookmarkAndReadAllKeysReachTheMenu) {
  start();
  DocumentPanel* doc = win->current_document();
  doc->editor->SetValue("Some **bold** text");
  // In editor mode the window leaves these keys to the tab.
  EXPECT_FALSE(char_hook(win, doc->editor, 'R', ctrl | shift));
  doc->toggle_mode();
  spoken();
  EXPECT_TRUE(char_hook(win, doc->reader, 'R', ctrl | shift));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Some bold(bold) text"});
  EXPECT_TRUE(char_hook(win, doc->reader, 'B', ctrl));
  struct close_dialog : wxExpectModalBase<wxDialog, close_dialog> {
    int OnInvoked(wxDialog* d) const override {
      EXPECT_EQ(d->GetTitle(), "Bookmarks");
      return wxID_CLOSE;
    }
  };
  bool took = false;
  wxTEST_DIALOG(took = char_hook(win, doc->reader, 'B', ctrl | shift), close_dialog());
  EXPECT_TRUE(took);
  // The bookmark was added; the bold quick key did not run.
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Bookmark added in reader mode, line 1."});
  EXPECT_FALSE(char_hook(win, doc->reader, 'B', none));
}
