// Find and outline on a real panel: the dialogs answered by their control
// names, F3 and Shift+F3 through the key handler, and the caret, focus and
// speech in both modes.
#include "panel_fixture.hpp"

#include <wx/checklst.h>
#include <wx/dataview.h>

using namespace velmora;
using namespace velmora::test;

namespace {

const wxString FIELD = "Find text";
const wxString FILTERS = "Find filters. Check one or more document structure types.";
const wxString TREE = "Document outline. Press Enter to jump to the selected item.";

// Types the query, checks exactly the given filters and presses OK.
int fill_find(wxDialog* d, const wxString& query, const std::vector<wxString>& checked) {
  child<wxTextCtrl>(d, FIELD)->SetValue(query);
  auto* list = child<wxCheckListBox>(d, FILTERS);
  for (unsigned i = 0; i < list->GetCount(); ++i)
    list->Check(i, std::find(checked.begin(), checked.end(), list->GetString(i)) != checked.end());
  return wxID_OK;
}

answer find_with(const wxString& query, std::vector<wxString> checked = {"All text"}) {
  return answer([query, checked](wxDialog* d) { return fill_find(d, query, checked); });
}

// The character event that follows a key that types `c`.
bool type_char(wxWindow* target, int c, unsigned mods = none) {
  wxKeyEvent e(wxEVT_CHAR);
  e.m_keyCode = c;
  e.m_uniChar = static_cast<wxChar>(c);
  e.m_controlDown = (mods & ctrl) != 0;
  e.SetEventObject(target);
  return target->GetEventHandler()->ProcessEvent(e);
}

answer close_dialog() {
  return answer([](wxDialog*) { return wxID_CANCEL; });
}

std::vector<wxString> checked_labels(wxCheckListBox* list) {
  std::vector<wxString> out;
  for (unsigned i = 0; i < list->GetCount(); ++i)
    if (list->IsChecked(i)) out.push_back(list->GetString(i));
  return out;
}

}  // namespace

TEST_F(PanelTest, FindDialogShowsAndKeepsTheQueryAndFilters) {
  DocumentPanel* p = open(U"😀 one Two\n# two\n");
  wxTEST_DIALOG(EXPECT_TRUE(send_key(p->editor, 'F', ctrl)), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Find");
                  EXPECT_TRUE(d->HasFlag(wxRESIZE_BORDER));
                  auto* field = child<wxTextCtrl>(d, FIELD);
                  EXPECT_EQ(field->GetValue(), "");
                  EXPECT_EQ(field->GetToolTipText(), FIELD);
                  auto* list = child<wxCheckListBox>(d, FILTERS);
                  EXPECT_EQ(list->GetToolTipText(), FILTERS);
                  EXPECT_EQ(list->GetStrings(),
                            wxArrayString(9, std::array<wxString, 9>{"All text", "Headings", "Links", "Lists",
                                                                     "Tables", "Block quotes", "Code blocks",
                                                                     "Bold", "Italic"}
                                                 .data()));
                  EXPECT_EQ(checked_labels(list), std::vector<wxString>{"All text"});
                  return fill_find(d, " two", {"Headings"});
                }));
  EXPECT_EQ(p->find_text, U" two");  // as typed
  EXPECT_EQ(p->find_filters, std::set<std::u32string>{U"Headings"});
  EXPECT_EQ(p->last_find_start, 11);  // the heading's " two", after the emoji (one position)
  EXPECT_EQ(caret(p->editor), 11);
  EXPECT_EQ(wxWindow::FindFocus(), p->editor);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found  two."});

  // Reopened: the stored state; Cancel changes and says nothing.
  wxTEST_DIALOG(p->show_find_dialog(), answer([](wxDialog* d) {
                  EXPECT_EQ(child<wxTextCtrl>(d, FIELD)->GetValue(), " two");
                  EXPECT_EQ(checked_labels(child<wxCheckListBox>(d, FILTERS)), std::vector<wxString>{"Headings"});
                  return wxID_CANCEL;
                }));
  EXPECT_EQ(p->find_text, U" two");
  EXPECT_EQ(p->last_find_start, 11);
  EXPECT_TRUE(spoken().empty());

  // Nothing checked means all text.
  p->editor->SetInsertionPoint(0);
  wxTEST_DIALOG(p->show_find_dialog(), find_with("TWO", {}));
  EXPECT_EQ(p->find_filters, std::set<std::u32string>{U"All text"});
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found Two."});

  // An empty query opens the dialog again until one is given or it is cancelled.
  wxTEST_DIALOG(p->show_find_dialog(), find_with(""), close_dialog());
  EXPECT_EQ(p->find_text, U"");
  wxTEST_DIALOG(send_key(p->editor, WXK_F3), find_with("one"));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Wrapped. Found one."});  // the caret was past it
}

TEST_F(PanelTest, FindNextStepsAndWrapsFromTheCaret) {
  DocumentPanel* p = open(U"ab x ab y AB\n");
  p->editor->SetInsertionPoint(5);  // exactly at the second "ab"
  wxTEST_DIALOG(p->show_find_dialog(), find_with("ab"));
  EXPECT_EQ(caret(p->editor), 5);
  EXPECT_TRUE(send_key(p->editor, WXK_F3));
  EXPECT_EQ(caret(p->editor), 10);
  send_key(p->editor, WXK_F3);
  EXPECT_EQ(caret(p->editor), 0);
  send_key(p->editor, WXK_F3, shift);
  EXPECT_EQ(caret(p->editor), 10);
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Found ab.", U"Found AB.", U"Wrapped. Found ab.",
                                                   U"Wrapped. Found AB."}));

  // A single match at the caret: found again, wrapped.
  p->find_text = U"x";
  p->editor->SetInsertionPoint(3);
  send_key(p->editor, WXK_F3);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Wrapped. Found x."});

  // No match: the caret, selection and state stay.
  p->find_text = U"zzz";
  p->editor->SetInsertionPoint(2);
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"No matches found."});
  EXPECT_EQ(caret(p->editor), 2);
  EXPECT_EQ(p->last_find_start, 3);

  // A range beyond the text is cut back to its end.
  p->jump_to_source_range(100, 200, U"");
  EXPECT_EQ(caret(p->editor), p->editor->GetLastPosition());
  EXPECT_TRUE(spoken().empty());
  p->jump_to_source_range(-5, std::nullopt, U"said");
  EXPECT_EQ(caret(p->editor), 0);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"said"});
}

TEST_F(PanelTest, FindInReaderModeLandsOnTheNarrowestReaderObject) {
  const std::u32string src = U"Intro [site](https://x.org) here.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nEnd 2.\n";
  DocumentPanel* p = open(src);
  p->toggle_mode();
  spoken();
  wxTEST_DIALOG(send_key(p->reader, 'f', ctrl), find_with("2"));
  const std::u32string reader = text_of(p->reader);
  // The match is in the last cell; the caret goes to the first of the table's
  // narrowest objects (body cell lines are shorter than header cell lines).
  const mdobject* at = p->reader_view.object_at_pos(static_cast<std::size_t>(caret(p->reader)));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->type, "table_cell");
  EXPECT_EQ(at->text, U"1");
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found 2."});
  // F3 steps on from that match, to the "2" of the last paragraph.
  send_key(p->reader, WXK_F3);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found 2."});
  EXPECT_EQ(p->reader_view.object_at_pos(static_cast<std::size_t>(caret(p->reader)))->text, U"End 2.");

  // A match in a paragraph with a link lands on the link.
  p->reader->SetInsertionPoint(0);
  p->find_text = U"here";
  p->find_next();
  at = p->reader_view.object_at_pos(static_cast<std::size_t>(caret(p->reader)));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->type, "link");
}

TEST_F(PanelTest, FindNextInReaderModeStepsOnThroughMatchesOfOneBlock) {
  DocumentPanel* p = open(U"One Foo and two FOO here.\n\nLater fOO again.\n");
  p->toggle_mode();
  spoken();
  wxTEST_DIALOG(send_key(p->reader, 'f', ctrl), find_with("foo"));
  for (int i = 0; i < 3; ++i) send_key(p->reader, WXK_F3);
  send_key(p->reader, WXK_F3, shift);
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Found Foo.", U"Found FOO.", U"Found fOO.", U"Wrapped. Found Foo.",
                                                   U"Wrapped. Found fOO."}));
  send_key(p->reader, WXK_F3, shift);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found FOO."});

  // Once the user moves the caret, the search starts from the block under it.
  p->reader->SetInsertionPoint(p->reader->GetLastPosition());
  send_key(p->reader, WXK_F3);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found fOO."});
  // A reader text rendered anew forgets where the find left the caret.
  send_key(p->reader, WXK_F3);
  send_key(p->reader, WXK_F3);
  p->refresh_reader(0);
  send_key(p->reader, WXK_F3);
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Wrapped. Found Foo.", U"Found FOO.", U"Found Foo."}));
}

TEST_F(PanelTest, OutlineTreeAndJumpAfterTheDialogCloses) {
  const std::u32string src = U"- first\n\n# One\n\n### Three [l](u)\n\n## Two\n\n> q\n";
  DocumentPanel* p = open(src);
  p->editor->SetInsertionPoint(3);
  wxTEST_DIALOG(EXPECT_TRUE(send_key(p->editor, WXK_F7, ctrl)), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Document outline");
                  auto* tree = child<wxDataViewTreeCtrl>(d, TREE);
                  EXPECT_EQ(tree->GetToolTipText(), TREE);
                  EXPECT_EQ(accessible_name(tree), TREE.utf8_string());
                  EXPECT_NE(wxWindow::FindWindowById(wxID_CANCEL, d), nullptr);
                  // The document's name is the one top item, the outline's root.
                  EXPECT_EQ(tree->GetChildCount(wxDataViewItem()), 1);
                  const wxDataViewItem root = tree->GetNthChild(wxDataViewItem(), 0);
                  EXPECT_EQ(tree->GetItemText(root), "Untitled 1");
                  EXPECT_TRUE(tree->IsExpanded(root));
                  EXPECT_EQ(tree->GetChildCount(root), 2);
                  const wxDataViewItem list = tree->GetNthChild(root, 0);
                  EXPECT_EQ(tree->GetItemText(list), "List of 1 items.");
                  EXPECT_EQ(tree->GetSelection(), list);
                  EXPECT_EQ(tree->GetCurrentItem(), list);
                  const wxDataViewItem one = tree->GetNthChild(root, 1);
                  EXPECT_EQ(tree->GetItemText(one), "Heading level 1: One");
                  EXPECT_FALSE(tree->IsExpanded(one));
                  const wxDataViewItem three = tree->GetNthChild(one, 0);
                  EXPECT_EQ(tree->GetItemText(three), "Heading level 3: Three Link: l");
                  EXPECT_EQ(tree->GetItemText(tree->GetNthChild(three, 0)), "Link: l");
                  const wxDataViewItem two = tree->GetNthChild(one, 1);
                  EXPECT_EQ(tree->GetItemText(two), "Heading level 2: Two");
                  EXPECT_EQ(tree->GetItemText(tree->GetNthChild(two, 0)), "Block quote starts.");

                  // The root carries nothing: Enter on it leaves the dialog open.
                  tree->Select(root);
                  EXPECT_TRUE(send_key(tree, WXK_RETURN));
                  EXPECT_NE(d->GetReturnCode(), wxID_OK);  // still open
                  tree->Select(two);
                  EXPECT_TRUE(send_key(tree, WXK_NUMPAD_ENTER));
                  EXPECT_EQ(d->GetReturnCode(), wxID_OK);
                  EXPECT_FALSE(send_key(tree, WXK_DOWN));  // other keys go to the tree
                  return wxID_OK;
                }));
  // Nothing has moved until the dialog is gone.
  EXPECT_EQ(caret(p->editor), 3);
  EXPECT_TRUE(spoken().empty());
  pump_events();
  EXPECT_EQ(caret(p->editor), static_cast<long>(src.find(U"## Two")));
  EXPECT_EQ(wxWindow::FindFocus(), p->editor);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Heading level 2: Two"});

  // Closed without a choice: nothing moves, nothing is said.
  wxTEST_DIALOG(p->show_outline(), close_dialog());
  pump_events();
  EXPECT_EQ(caret(p->editor), static_cast<long>(src.find(U"## Two")));
  EXPECT_TRUE(spoken().empty());
}

TEST_F(PanelTest, OutlineInReaderModeAndOfAnEmptyDocument) {
  const std::u32string src = U"# Top\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  DocumentPanel* p = open(src);
  p->toggle_mode();
  spoken();
  wxTEST_DIALOG(send_key(p->reader, WXK_F7, ctrl | shift), answer([](wxDialog* d) {
                  auto* tree = child<wxDataViewTreeCtrl>(d, TREE);
                  const wxDataViewItem top = tree->GetNthChild(tree->GetNthChild(wxDataViewItem(), 0), 0);
                  const wxDataViewItem table = tree->GetNthChild(top, 0);
                  tree->Select(table);
                  wxDataViewEvent activated(wxEVT_DATAVIEW_ITEM_ACTIVATED, tree, table);
                  tree->GetEventHandler()->ProcessEvent(activated);
                  return wxID_OK;
                }));
  pump_events();
  const mdobject* at = p->reader_view.object_at_pos(static_cast<std::size_t>(caret(p->reader)));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->type, "table_cell");
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Table with 2 rows and 2 columns."});

  DocumentPanel* empty = open(U"just text\n");
  wxTEST_DIALOG(empty->show_outline(), answer([](wxDialog* d) {
                  auto* tree = child<wxDataViewTreeCtrl>(d, TREE);
                  const wxDataViewItem root = tree->GetNthChild(wxDataViewItem(), 0);
                  EXPECT_EQ(tree->GetChildCount(root), 0);
                  const wxDataViewItem sel = tree->GetSelection();
                  EXPECT_TRUE(!sel.IsOk() || sel == root);
                  EXPECT_TRUE(send_key(tree, WXK_RETURN));
                  return wxID_CANCEL;
                }));
  pump_events();
  EXPECT_TRUE(spoken().empty());
}

// The tree keys screen-reader users know: Right opens a heading, then goes
// in; Left closes it, then goes up; "*" opens every heading; a letter goes
// to the next shown entry starting with it. The selection, which Enter
// takes, follows the cursor.
TEST_F(PanelTest, OutlineOpensAndClosesWithTheArrows) {
  DocumentPanel* p = open(U"# One\n\n## Two\n\ntext [l](u)\n\n# Three\n\n- a\n");
  wxTEST_DIALOG(p->show_outline(), answer([](wxDialog* d) {
                  auto* tree = child<wxDataViewTreeCtrl>(d, TREE);
                  EXPECT_FALSE(gtk_tree_view_get_enable_search(GTK_TREE_VIEW(tree->GtkGetTreeView())));
                  const wxDataViewItem root = tree->GetNthChild(wxDataViewItem(), 0);
                  const wxDataViewItem one = tree->GetNthChild(root, 0), three = tree->GetNthChild(root, 1);
                  const wxDataViewItem two = tree->GetNthChild(one, 0);
                  auto open_ones = [&] {
                    std::string out;
                    for (const wxDataViewItem& i : {one, two, three})
                      if (tree->IsExpanded(i)) out += tree->GetItemText(i).utf8_string().substr(17) + " ";
                    return out;
                  };
                  struct step {
                    const char* what;
                    int key;             // a key pressed, or 0 for
                    int typed;           // a character typed
                    const char* at;      // the current entry afterwards
                    const char* opened;  // the headings open afterwards
                  };
                  const step steps[] = {
                      {"Left on a closed heading goes up", WXK_LEFT, 0, "Untitled 1", ""},
                      {"Right on an open one goes in", WXK_RIGHT, 0, "Heading level 1: One", ""},
                      {"Right opens", WXK_RIGHT, 0, "Heading level 1: One", "One "},
                      {"Right goes in", WXK_RIGHT, 0, "Heading level 2: Two", "One "},
                      {"Right opens", WXK_NUMPAD_RIGHT, 0, "Heading level 2: Two", "One Two "},
                      {"Right goes in", WXK_RIGHT, 0, "Link: l", "One Two "},
                      {"Right on a leaf stays", WXK_RIGHT, 0, "Link: l", "One Two "},
                      {"Left on a leaf goes up", WXK_LEFT, 0, "Heading level 2: Two", "One Two "},
                      {"Left closes", WXK_LEFT, 0, "Heading level 2: Two", "One "},
                      {"Left goes up", WXK_NUMPAD_LEFT, 0, "Heading level 1: One", "One "},
                      {"Left closes", WXK_LEFT, 0, "Heading level 1: One", ""},
                      {"* opens every heading", 0, '*', "Heading level 1: One", "One Two Three "},
                      {"a letter goes to the next entry", 0, 'l', "Link: l", "One Two Three "},
                      {"and on", 0, 'l', "List of 1 items.", "One Two Three "},
                      {"and round", 0, 'L', "Link: l", "One Two Three "},
                      {"a letter no entry starts with stays", 0, 'x', "Link: l", "One Two Three "},
                      {"Left on a leaf goes up", WXK_LEFT, 0, "Heading level 2: Two", "One Two Three "},
                      {"Left closes", WXK_LEFT, 0, "Heading level 2: Two", "One Three "},
                      {"* opens them again", 0, '*', "Heading level 2: Two", "One Two Three "},
                  };
                  for (const step& s : steps) {
                    EXPECT_TRUE(s.key ? send_key(tree, s.key) : type_char(tree, s.typed)) << s.what;
                    EXPECT_EQ(tree->GetItemText(tree->GetCurrentItem()), s.at) << s.what;
                    EXPECT_EQ(tree->GetSelection(), tree->GetCurrentItem()) << s.what;
                    EXPECT_EQ(open_ones(), s.opened) << s.what;
                  }
                  // Shifted arrows, control keys, space and signs keep the tree's
                  // own meaning; a key that types a character goes on to be typed.
                  EXPECT_FALSE(send_key(tree, WXK_RIGHT, shift));
                  EXPECT_FALSE(send_key(tree, '8', shift, '8'));
                  EXPECT_FALSE(send_key(tree, 'L', none, 'L'));
                  EXPECT_FALSE(type_char(tree, 'f', ctrl));
                  EXPECT_FALSE(type_char(tree, ' '));
                  EXPECT_FALSE(type_char(tree, '-'));
                  return wxID_CANCEL;
                }));
}

TEST_F(PanelTest, KeptReaderMatchesAndOutlineFollowEveryChange) {
  // What a repeated switch, find or outline reuses must follow the text
  // however it changed, and the reader options.
  DocumentPanel* p = open(U"# One\n\nalpha\n");
  p->toggle_mode();
  EXPECT_EQ(text_of(p->reader), U"Heading level 1: One\nalpha");
  p->toggle_mode();
  p->toggle_mode();  // no change: the same reader, the caret on the heading again
  EXPECT_EQ(caret(p->reader), 0);
  p->toggle_mode();

  auto steps = std::vector<std::function<void()>>{
      [&] { p->editor->SetInsertionPointEnd(); p->editor->WriteText("# Two\n"); },  // typing
      [&] { p->editor->ChangeValue("# Two\n# One\n\nalpha\n"); },                   // loading
      [&] { p->replace_range(0, 0, U"# Two\n"); },                                   // a command
      [&] {                                                                          // undo and redo
        p->editor->SetInsertionPointEnd();
        p->editor->WriteText("# Two\n");
        p->source_matches(U"Two");
        p->editor->Undo();
        EXPECT_EQ(p->source_matches(U"Two").size(), 0u);
        p->editor->Redo();
      },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    p->editor->ChangeValue("# One\n\nalpha\n");
    EXPECT_EQ(p->outline_items().size(), 1u);
    EXPECT_EQ(p->source_matches(U"Two").size(), 0u);
    p->refresh_reader();
    steps[i]();
    EXPECT_EQ(p->outline_items().size(), 2u) << "step " << i;
    EXPECT_EQ(p->source_matches(U"Two").size(), 1u) << "step " << i;
    p->refresh_reader();
    EXPECT_NE(text_of(p->reader).find(U"Heading level 1: Two"), std::u32string::npos) << "step " << i;
  }

  frame->options.show_headings = false;
  p->refresh_reader();
  EXPECT_EQ(text_of(p->reader).find(U"Heading level"), std::u32string::npos);
}
