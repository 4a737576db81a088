// The editing path, the text prompts and the insert commands, driven through
// their keys and context-menu items with the dialogs answered by name.
#include "panel_fixture.hpp"

#include <wx/menu.h>
#include <wx/spinctrl.h>

using namespace velmora;
using namespace velmora::test;
using wxsupport::to_wx;

namespace {

// Fills the named text field and presses OK.
answer type_into(const wxString& name, const wxString& value) {
  // The field is found by its accessible name, so the test breaks if a prompt renames its field.
  return answer([name, value](wxDialog* d) {
    child<wxTextCtrl>(d, name)->SetValue(value);
    return wxID_OK;
  });
}

answer cancel() {
  return answer([](wxDialog*) { return wxID_CANCEL; });
}

// What GTK does to the editor when a dialog's field takes the X primary
// selection: the selection is dropped, the caret stays.
void drop_selection(DocumentPanel* p) {
  // Moving the selection bound onto the insert mark collapses the selection and leaves the caret
  // where it was, which is what GTK does natively.
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(p->editor->GetConnectWidget()));
  GtkTextIter caret;
  gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
  gtk_text_buffer_move_mark(buffer, gtk_text_buffer_get_selection_bound(buffer), &caret);
}

// Drops the editor's selection as the dialog opens, then does `fill` and closes with `result`.
answer dropping(DocumentPanel* p, int result, std::function<void(wxDialog*)> fill = {}) {
  // Captures p, result and fill by value, so the handler still works after the helper has
  // returned.
  return answer([=](wxDialog* d) {
    drop_selection(p);
    if (fill) fill(d);
    return result;
  });
}

}  // namespace

TEST_F(PanelTest, ReplaceRangeSplicesMarksChangedAndPlacesTheCaret) {
  // Offsets count characters of the u32string, so the emoji is one position. Replacing 1..3
  // removes 'b' and the emoji, giving "acd", and the caret ends at 1, the end of the empty
  // replacement.
  DocumentPanel* p = open(U"ab😀cd");
  p->replace_range(1, 3, U"");
  EXPECT_EQ(text_of(p->editor), U"acd");
  EXPECT_EQ(caret(p->editor), 1);
  EXPECT_TRUE(p->changed);
  // Inserting two emoji at 1 puts the caret at 3, the end of the inserted text, and gives the
  // focus to the editor.
  p->replace_range(1, 1, U"😀😀");
  EXPECT_EQ(text_of(p->editor), U"a😀😀cd");
  EXPECT_EQ(caret(p->editor), 3);
  EXPECT_EQ(wxWindow::FindFocus(), p->editor);

  p->changed = false;
  // The same text written over itself still marks the document changed.
  p->replace_range(0, 1, U"a");
  EXPECT_TRUE(p->changed);

  // The extra offsets, taken from the start of the text, select 0..2 after the splice instead of
  // placing the caret.
  p->replace_range(1, 2, U"xyz", 0, 2);
  long from = 0, to = 0;
  p->editor->GetSelection(&from, &to);
  EXPECT_EQ(std::pair(from, to), std::pair(0L, 2L));

  // In reader mode the hidden editor changes; the reader keeps the old text.
  p->toggle_mode();
  const std::u32string shown = text_of(p->reader);
  p->replace_range(0, 0, U"new ");
  EXPECT_EQ(text_of(p->editor).substr(0, 4), U"new ");
  EXPECT_EQ(text_of(p->reader), shown);
}

// A one-line prompt cannot be resized, and its field's tooltip is its name. The answer comes back
// untrimmed. An empty answer is an empty string, and only Cancel gives no value.
TEST_F(PanelTest, TextPromptsAreNamedAndSized) {
  DocumentPanel* p = open(U"one two");
  std::optional<std::u32string> got;
  wxTEST_DIALOG(got = p->accessible_text_prompt("T", "Prompt:", "init", false, "Field name"),
                answer([](wxDialog* d) {
                  EXPECT_FALSE(d->HasFlag(wxRESIZE_BORDER));
                  auto* f = child<wxTextCtrl>(d, "Field name");
                  EXPECT_EQ(f->GetValue(), "init");
                  EXPECT_EQ(f->GetToolTipText(), "Field name");
                  f->SetValue("  typed  ");
                  return wxID_OK;
                }));
  EXPECT_EQ(got, U"  typed  ");
  // With no field name given, the field is named after the prompt text.
  wxTEST_DIALOG(got = p->accessible_text_prompt("T", "Prompt:"), answer([](wxDialog* d) {
                  child<wxTextCtrl>(d, "Prompt:")->SetValue("");
                  return wxID_OK;
                }));
  EXPECT_EQ(got, U"");
  wxTEST_DIALOG(got = p->accessible_text_prompt("T", "Prompt:"), cancel());
  EXPECT_EQ(got, std::nullopt);

  // The multi-line form opens on the selection and returns its range.
  p->editor->SetSelection(4, 7);
  std::optional<panel::prompt_answer> sel;
  // The multi-line form can be resized, and its field name adds ". Multiline text." to the label.
  // The field opens on the selected text, and the answer carries the selection's range.
  wxTEST_DIALOG(sel = p->selected_or_prompt("Insert block quote", "Quote text", "dflt"),
                answer([](wxDialog* d) {
                  EXPECT_TRUE(d->HasFlag(wxRESIZE_BORDER));
                  auto* f = child<wxTextCtrl>(d, "Quote text. Multiline text.");
                  EXPECT_TRUE(f->IsMultiLine());
                  EXPECT_EQ(f->GetValue(), "two");
                  return wxID_OK;
                }));
  ASSERT_TRUE(sel);
  EXPECT_EQ(std::tie(sel->text, sel->start, sel->end), std::tuple(U"two", 4u, 7u));
  p->editor->SetInsertionPoint(2);
  // With no selection the field opens on the default text, and the range is empty at the caret.
  wxTEST_DIALOG(sel = p->selected_or_prompt("t", "Code", "dflt"), answer([](wxDialog* d) {
                  EXPECT_EQ(child<wxTextCtrl>(d, "Code. Multiline text.")->GetValue(), "dflt");
                  return wxID_OK;
                }));
  EXPECT_EQ(std::tie(sel->start, sel->end), std::tuple(2u, 2u));
}

TEST_F(PanelTest, HeadingFromTheKeyboardReplacesTheMarker) {
  DocumentPanel* p = open(U"intro\n## Old text\nlast");
  // Offset 9 lies inside "## Old text", which starts at 6. The prompt opens on the text without
  // its marker, the answer is trimmed to "New", and the whole line becomes "# New". The caret
  // lands at 6 + 5 = 11, the end of the new line.
  p->editor->SetInsertionPoint(9);
  wxTEST_DIALOG(send_key(p->editor, '1', ctrl), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Insert heading level 1");
                  auto* f = child<wxTextCtrl>(d, "Heading level 1 text");
                  EXPECT_EQ(f->GetValue(), "Old text");
                  f->SetValue("  New  ");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"intro\n# New\nlast");
  EXPECT_EQ(caret(p->editor), 11);
  EXPECT_TRUE(p->changed);

  // Caret at the very end of an unterminated text: the last line; Cancel changes nothing.
  p->editor->SetInsertionPointEnd();
  // With the caret at the end of text that has no final line break, the last line "last" is
  // replaced. An empty answer leaves only the marker and its space.
  wxTEST_DIALOG(send_key(p->editor, '6', ctrl), type_into("Heading level 6 text", ""));
  EXPECT_EQ(text_of(p->editor), U"intro\n# New\n###### ");
  wxTEST_DIALOG(send_key(p->editor, '2', ctrl), cancel());
  EXPECT_EQ(text_of(p->editor), U"intro\n# New\n###### ");
}

TEST_F(PanelTest, ListsAndLinksFromTheKeyboard) {
  DocumentPanel* p = open(U"A B");
  p->editor->SetSelection(2, 3);
  // Ctrl+Shift+L asks for a numbered list and opens on the selection "B". The blank line gives no
  // item, so the tab-indented third line is numbered 3.
  wxTEST_DIALOG(send_key(p->editor, 'L', ctrl | shift), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Insert numbered list");
                  auto* f = child<wxTextCtrl>(d, "List items. One item per line.");
                  EXPECT_EQ(f->GetValue(), "B");
                  f->SetValue("first\n   second\n\n\tthird");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"A 1. first\n  2. second\n3. third");

  const std::u32string before = text_of(p->editor);
  // Items that are all blank insert nothing and speak nothing.
  wxTEST_DIALOG(send_key(p->editor, 'l', ctrl), type_into("List items. One item per line.", " \n "));
  EXPECT_EQ(text_of(p->editor), before);
  EXPECT_TRUE(spoken().empty());

  p->editor->ChangeValue("see here");
  p->editor->SetSelection(4, 8);
  // The URL is trimmed. The title's quotes are escaped with backslashes and the title is wrapped
  // in quotes after the URL.
  wxTEST_DIALOG(send_key(p->editor, 'K', ctrl), answer([](wxDialog* d) {
                  EXPECT_EQ(child<wxTextCtrl>(d, "Link text")->GetValue(), "here");
                  child<wxTextCtrl>(d, "Link URL")->SetValue(" https://x.org ");
                  child<wxTextCtrl>(d, "Optional link title")->SetValue("say \"hi\"");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"see [here](https://x.org \"say \\\"hi\\\"\")");
  // A blank URL is refused with a spoken message.
  wxTEST_DIALOG(send_key(p->editor, 'K', ctrl), type_into("Link URL", "   "));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"A URL is required."});
}

TEST_F(PanelTest, SelectionCommandsReplaceTheSelectionTheyBeganWith) {
  DocumentPanel* p = open(U"");
  const auto url = [](wxDialog* d) { child<wxTextCtrl>(d, "Link URL")->SetValue("https://e.x"); };
  const auto one_cell = [](wxDialog* d) {
    child<wxSpinCtrl>(d, "Number of table rows, including the header row")->SetValue(1);
    child<wxSpinCtrl>(d, "Number of table columns")->SetValue(1);
  };
  struct command_case {
    const char* name;
    std::function<void(int result)> run;  // the command, its dialogs closed with `result`
    std::u32string after_ok;
  };
  // Each command's answer drops the editor's selection first, as a GTK dialog field does. The
  // table case needs two dialogs on OK, one for the size and a second one, but only the first on
  // Cancel.
  const std::vector<command_case> cases = {
      {"link", [&](int r) { wxTEST_DIALOG(send_key(p->editor, 'K', ctrl), dropping(p, r, url)); },
       U"one [two](https://e.x) three"},
      {"bullet list", [&](int r) { wxTEST_DIALOG(send_key(p->editor, 'L', ctrl), dropping(p, r)); },
       U"one - two three"},
      {"numbered list", [&](int r) { wxTEST_DIALOG(p->insert_list(true), dropping(p, r)); }, U"one 1. two three"},
      {"table",
       [&](int r) {
         if (r == wxID_OK) {
           wxTEST_DIALOG(p->design_table(), dropping(p, r, one_cell), dropping(p, r));
         } else {
           wxTEST_DIALOG(p->design_table(), dropping(p, r));
         }
       },
       U"one |  |\n| --- |\n three"},
      {"quote", [&](int r) { wxTEST_DIALOG(p->insert_quote(), dropping(p, r)); }, U"one > two three"},
      {"code block", [&](int r) { wxTEST_DIALOG(p->insert_code_block(), dropping(p, r)); },
       U"one ```\ntwo\n``` three"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cancel leaves the text and the selection, made backwards here, as they were.
    p->editor->ChangeValue("one two three");
    // The caret is checked so the Cancel case can show it stays at the selection's start.
    p->editor->SetSelection(4, 7);  // the caret at 4, as Shift+Left leaves it
    ASSERT_EQ(caret(p->editor), 4);
    c.run(wxID_CANCEL);
    EXPECT_EQ(text_of(p->editor), U"one two three");
    long start = 0, end = 0;
    p->editor->GetSelection(&start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(4L, 7L));
    EXPECT_EQ(caret(p->editor), 4);
    // OK replaces exactly the selection, though the dialog dropped it.
    p->editor->SetSelection(7, 4);
    c.run(wxID_OK);
    EXPECT_EQ(text_of(p->editor), c.after_ok);
  }
}

TEST_F(PanelTest, OneLineFieldsNeverWriteALineBreak) {
  DocumentPanel* p = open(U"intro\nold\nnext");
  p->editor->SetInsertionPoint(7);
  wxTEST_DIALOG(p->insert_heading(2), answer([](wxDialog* d) {
                  auto* f = child<wxTextCtrl>(d, "Heading level 2 text");
                  // Selects the field's whole text, so the pasted text replaces it.
                  f->SetSelection(-1, -1);
                  // On a paste into a one-line field each break becomes a space, and \r\n becomes
                  // a single one. The written heading is then trimmed.
                  f->WriteText("My\ntitle\r\n");  // as a paste puts it in
                  EXPECT_EQ(f->GetValue(), "My title ");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"intro\n## My title\nnext");

  // A selection over two lines is the link's text on one line.
  p->editor->ChangeValue("see\nthis\nend");
  p->editor->SetSelection(0, 8);
  // The two-line selection is shown on one line. A break in the URL and a \r in the title also
  // become spaces.
  wxTEST_DIALOG(send_key(p->editor, 'K', ctrl), answer([](wxDialog* d) {
                  EXPECT_EQ(child<wxTextCtrl>(d, "Link text")->GetValue(), "see this");
                  child<wxTextCtrl>(d, "Link URL")->WriteText("https://e.x/a\nb");
                  child<wxTextCtrl>(d, "Optional link title")->SetValue("t\rx");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"[see this](https://e.x/a b \"t x\")\nend");
}

TEST_F(PanelTest, QuoteAndCodeBlock) {
  DocumentPanel* p = open(U"x\ncode here\ny");
  p->editor->SetSelection(2, 11);
  wxTEST_DIALOG(p->insert_code_block(), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Insert code block");
                  return wxID_OK;
                }));
  // The code fences go on their own lines around the selected text.
  EXPECT_EQ(text_of(p->editor), U"x\n```\ncode here\n```\ny");
  p->editor->SetInsertionPoint(0);
  // Each line of the quote gets "> ", and an empty line keeps "> ". The quote is inserted at
  // offset 0 with no break added, so it runs into "x".
  wxTEST_DIALOG(send_key(p->editor, 'Q', ctrl), type_into("Quote text. Multiline text.", "one\n\nthree"));
  EXPECT_EQ(text_of(p->editor).substr(0, 17), U"> one\n> \n> threex");
}

TEST_F(PanelTest, InsertCommandsInReaderMode) {
  DocumentPanel* p = open(U"para\n");
  p->toggle_mode();
  spoken();
  // In reader mode these four commands only speak a request to switch modes and change nothing.
  p->insert_heading(1);
  p->insert_list(false);
  p->insert_link();
  p->design_table();
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{
                          U"Switch to edit mode to insert a heading.", U"Switch to edit mode to insert a list.",
                          U"Switch to edit mode to insert a link.", U"Switch to edit mode to design a table."}));
  // Quote and code block edit the hidden source, and the reader keeps the focus.
  const std::u32string shown = text_of(p->reader);
  p->editor->SetInsertionPoint(0);
  // The quote goes into the hidden editor. The document stays in reader mode, the reader still
  // shows the old text, and the focus stays in the reader.
  wxTEST_DIALOG(p->insert_quote(), type_into("Quote text. Multiline text.", "q"));
  EXPECT_EQ(text_of(p->editor), U"> qpara\n");
  EXPECT_TRUE(p->changed);
  EXPECT_TRUE(p->readonly);
  EXPECT_EQ(text_of(p->reader), shown);
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
  wxTEST_DIALOG(p->insert_code_block(), type_into("Code. Multiline text.", "c"));
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
}

TEST_F(PanelTest, EditDuringADialogWritesNothing) {
  DocumentPanel* p = open(U"# Head\nbody\n");
  p->editor->SetInsertionPoint(2);
  // Work queued elsewhere changes the text while the dialog is open.
  wxTEST_DIALOG(p->insert_heading(2), answer([p](wxDialog* d) {
                  p->editor->AppendText("tail");
                  child<wxTextCtrl>(d, "Heading level 2 text")->SetValue("X");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"# Head\nbody\ntail");
  EXPECT_EQ(spoken(), std::vector<std::u32string>{
                          U"The document changed while the dialog was open. Nothing was changed."});
  p->editor->SetSelection(0, 2);
  // A splice made by the panel itself during the dialog also stops the quote from being written,
  // so only the "!" appears.
  wxTEST_DIALOG(p->insert_quote(), answer([p](wxDialog*) {
                  p->replace_range(0, 0, U"!");
                  return wxID_OK;
                }));
  EXPECT_EQ(text_of(p->editor), U"!# Head\nbody\ntail");
}

TEST_F(PanelTest, ContextMenuByModeAndTable) {
  const std::u32string src = U"para\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  DocumentPanel* p = open(src);
  auto labels = [](wxMenu* m) {
    std::vector<wxString> out;
    for (auto* item : m->GetMenuItems()) out.push_back(item->IsSeparator() ? "-" : item->GetItemLabel());
    return out;
  };
  std::unique_ptr<wxMenu> m(panel::build_context_menu(*p));
  const std::vector<wxString> inserts = {"Insert Heading level 1", "Insert Heading level 2",
                                         "Insert Bullet list",     "Insert Numbered list",
                                         "Insert Link",            "Insert Block quote",
                                         "Insert Code block",      "Design new table"};
  EXPECT_EQ(labels(m.get()), inserts);

  // Choosing "Insert Numbered list" asks for a numbered list.
  wxCommandEvent chosen(wxEVT_MENU, m->FindItem("Insert Numbered list"));
  // Sends the menu event to the menu itself, so the chosen item's handler runs and opens the
  // numbered list dialog.
  wxTEST_DIALOG(m->ProcessEvent(chosen), answer([](wxDialog* d) {
                  EXPECT_EQ(d->GetTitle(), "Insert numbered list");
                  return wxID_CANCEL;
                }));

  // Puts the editor caret in the table's body row, so the menu adds the table entries.
  p->editor->SetInsertionPoint(static_cast<long>(src.find(U"| 1")));
  m.reset(panel::build_context_menu(*p));
  auto all = inserts;
  for (const char* s : {"-", "Open table editor\tCtrl+Alt+T", "Columns", "Rows"}) all.push_back(s);
  EXPECT_EQ(labels(m.get()), all);
  // Position 11 is Rows: eight inserts, the separator, the table editor and Columns come before
  // it.
  wxMenu* rows = m->FindItemByPosition(11)->GetSubMenu();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(labels(rows), (std::vector<wxString>{"Insert row at top", "Insert row above current",
                                                 "Insert row below current", "Insert row at bottom",
                                                 "Delete row above current", "Delete current row",
                                                 "Delete row below current"}));
  wxCommandEvent bottom(wxEVT_MENU, rows->FindItem("Insert row at bottom"));
  rows->ProcessEvent(bottom);
  // Inserting a row at the bottom appends a row with one empty cell per column.
  EXPECT_EQ(text_of(p->editor), U"para\n\n| a | b |\n|---|---|\n| 1 | 2 |\n|  |  |\n");

  p->toggle_mode();
  p->reader->SetInsertionPoint(0);
  m.reset(panel::build_context_menu(*p));
  // With the reader caret on the paragraph, reader mode has no insert entries and no table, so the
  // menu is empty.
  EXPECT_EQ(m->GetMenuItemCount(), 0u);  // reader caret on the paragraph
  // "Header" is searched in the reader's text and taken to lie within the table, which gives the
  // table entries only.
  p->reader->SetInsertionPoint(static_cast<long>(text_of(p->reader).find(U"Header")));
  m.reset(panel::build_context_menu(*p));
  EXPECT_EQ(labels(m.get()), (std::vector<wxString>{"Open table editor\tCtrl+Alt+T", "Columns", "Rows"}));
}

// A command whose dialog was open while another tab came in front (a later
// start handed a file over) brings its own tab back as it ends, with the
// focus in its control: the keys never go to a tab not on screen.
TEST_F(PanelTest, ACommandBringsItsTabBackWhenAnotherCameInFront) {
  struct command_case {
    const char* name;
    std::function<void(DocumentPanel*)> run;  // answers its dialog with `other` in front
  };
  DocumentPanel* other = nullptr;
  // Called from inside a dialog's answer, this brings the other tab to the front while the
  // command's dialog is still open.
  const auto in_front = [&](wxDialog*) { frame->book->SetSelection(static_cast<size_t>(frame->book->FindPage(other))); };
  const std::vector<command_case> cases = {
      {"a heading", [&](DocumentPanel* p) {
         wxTEST_DIALOG(p->insert_heading(1), answer([&](wxDialog* d) {
                         in_front(d);
                         child<wxTextCtrl>(d, "Heading level 1 text")->SetValue("Title");
                         return wxID_OK;
                       }));
       }},
      {"a find", [&](DocumentPanel* p) {
         wxTEST_DIALOG(p->show_find_dialog(), answer([&](wxDialog* d) {
                         in_front(d);
                         child<wxTextCtrl>(d, "Find text")->SetValue("two");
                         return wxID_OK;
                       }));
       }},
      {"the grid", [&](DocumentPanel* p) {
         p->editor->SetInsertionPointEnd();
         wxTEST_DIALOG(p->open_table_view(), answer([&](wxDialog* d) {
                         in_front(d);
                         return wxID_OK;
                       }));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens new tabs. The text ends in a table, so the grid case can put the caret
    // inside it.
    DocumentPanel* p = open(U"one two\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    other = open(U"other");
    frame->book->SetSelection(static_cast<size_t>(frame->book->FindPage(p)));
    c.run(p);
    // Lets queued events run before the tab and the focus are checked, so the check sees where the
    // command ended.
    pump_events();
    EXPECT_EQ(frame->book->GetSelection(), frame->book->FindPage(p));
    EXPECT_EQ(wxWindow::FindFocus(), p->editor);
  }
}
