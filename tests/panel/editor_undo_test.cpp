// The editor's own undo and redo on the real GTK control.
#include "panel_fixture.hpp"

#include <chrono>
#include <thread>

#include <wx/clipbrd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

void type(wxTextCtrl* editor, std::u32string_view text) {
  for (char32_t c : text) editor->WriteText(wxsupport::to_wx(std::u32string(1, c)));
}

}  // namespace

TEST_F(PanelTest, EditorUndoesTypingAndProgramEdits) {
  DocumentPanel* p = open(U"Start\n");
  EXPECT_FALSE(p->editor->CanUndo());  // the loaded text is no step
  p->editor->SetInsertionPointEnd();
  type(p->editor, U"one two");
  p->replace_range(0, 5, U"# Title");
  EXPECT_EQ(text_of(p->editor), U"# Title\none two");

  ASSERT_TRUE(p->editor->CanUndo());
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"Start\none two");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"Start\none ");
  EXPECT_EQ(caret(p->editor), 10);
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"Start\n");
  EXPECT_FALSE(p->editor->CanUndo());
  p->editor->Undo();  // nothing left: nothing happens
  EXPECT_EQ(text_of(p->editor), U"Start\n");

  ASSERT_TRUE(p->editor->CanRedo());
  p->editor->Redo();
  p->editor->Redo();
  p->editor->Redo();
  EXPECT_EQ(text_of(p->editor), U"# Title\none two");
  EXPECT_FALSE(p->editor->CanRedo());
  EXPECT_TRUE(p->changed);
}

TEST_F(PanelTest, LoadingWithoutAChangeEventStartsAFreshHistory) {
  DocumentPanel* p = open(U"abc");
  p->editor->SetInsertionPointEnd();
  type(p->editor, U"d");
  ASSERT_TRUE(p->editor->CanUndo());
  p->editor->ChangeValue("fresh text");
  EXPECT_FALSE(p->editor->CanUndo());
  EXPECT_FALSE(p->editor->CanRedo());
  // Positions are code points: an emoji before the change counts one.
  p->editor->ChangeValue(wxsupport::to_wx(U"😀x"));
  p->editor->SetInsertionPointEnd();
  type(p->editor, U"y");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"😀x");
}

TEST_F(PanelTest, EditorRecordsEachEditWhereItHappened) {
  // Typing in a run of equal letters: the step is where the caret was, so
  // undo puts the caret back there.
  DocumentPanel* p = open(U"aa\n");
  p->editor->SetInsertionPoint(0);
  type(p->editor, U"a");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"aa\n");
  EXPECT_EQ(caret(p->editor), 0);

  // Backspacing twice is one step; typing over a selection is one step.
  p->editor->ChangeValue("one two");
  p->editor->Remove(6, 7);
  p->editor->Remove(5, 6);
  EXPECT_EQ(text_of(p->editor), U"one t");
  p->editor->SetSelection(0, 3);
  type(p->editor, U"X");
  EXPECT_EQ(text_of(p->editor), U"X t");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"one t");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"one two");
  EXPECT_FALSE(p->editor->CanUndo());
  p->editor->Redo();
  p->editor->Redo();
  EXPECT_EQ(text_of(p->editor), U"X t");

  // A program edit after typing is a step of its own, and clears the redo steps.
  p->editor->Undo();
  p->replace_range(0, 0, U"> ");
  EXPECT_FALSE(p->editor->CanRedo());
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"one t");
}

TEST_F(PanelTest, TextWithCarriageReturnsIsOneStepAsItEntered) {
  // The line-end filter puts a clean text in place of the one given; the
  // history records that text once, so undo and redo keep the offsets true.
  DocumentPanel* p = open(U"x");
  p->editor->SetInsertionPointEnd();
  p->editor->WriteText("a\r\nb\rc");
  EXPECT_EQ(text_of(p->editor), U"xa\nb\nc");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"x");
  EXPECT_FALSE(p->editor->CanUndo());
  p->editor->Redo();
  EXPECT_EQ(text_of(p->editor), U"xa\nb\nc");
  EXPECT_EQ(caret(p->editor), 6);
}

TEST_F(PanelTest, PasteOverASelectionIsOneStep) {
  DocumentPanel* p = open(U"alpha beta");
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxTextDataObject("ZETA"));
  wxTheClipboard->Close();
  p->editor->SetFocus();
  p->editor->SetSelection(0, 5);
  p->editor->Paste();
  // The toolkit asks for the clipboard and pastes once the answer is in.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (text_of(p->editor) == U"alpha beta" && std::chrono::steady_clock::now() < deadline) {
    pump_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(text_of(p->editor), U"ZETA beta");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"alpha beta");
  EXPECT_FALSE(p->editor->CanUndo());
  p->editor->Redo();
  EXPECT_EQ(text_of(p->editor), U"ZETA beta");

  // Typed over a selection through the input method: the same, one step.
  p->editor->SetSelection(0, 4);
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(p->editor->GetConnectWidget()));
  gtk_text_buffer_begin_user_action(buffer);
  gtk_text_buffer_delete_selection(buffer, TRUE, TRUE);
  gtk_text_buffer_insert_interactive_at_cursor(buffer, "éta", -1, TRUE);
  gtk_text_buffer_end_user_action(buffer);
  EXPECT_EQ(text_of(p->editor), U"éta beta");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"ZETA beta");
  p->editor->Undo();
  EXPECT_EQ(text_of(p->editor), U"alpha beta");
}
