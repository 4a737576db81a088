// The editor's own undo and redo on the real GTK control.
#include "panel_fixture.hpp"

#include <chrono>
#include <thread>


using namespace velmora;
using namespace velmora::test;

namespace {

void type(wxTextCtrl* editor, std::u32string_view text) {
  for (char32_t c : text) editor->WriteText(wxsupport::to_wx(std::u32string(1, c)));
}

// A key pressed and released on the editor's text view, through the toolkit's
// own path: the key bindings (Backspace, Ctrl+X, Ctrl+Backspace) and the
// input method, which types a character over the selection as one user
// action.
void press(wxTextCtrl* editor, guint keyval, GdkModifierType state = GdkModifierType(0)) {
  GtkWidget* view = editor->GetConnectWidget();
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  ASSERT_GT(count, 0) << "no key for " << keyval;
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
  g_free(keys);
}

void press_text(wxTextCtrl* editor, std::string_view text) {
  for (char c : text) press(editor, gdk_unicode_to_keyval(static_cast<guint32>(c)));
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
  p->editor->SetFocus();
  p->editor->SetSelection(0, 3);
  press_text(p->editor, "X");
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
  // Set through the toolkit, which keeps its own copy: the display's
  // clipboard is shared with the tests running beside this one, and a data
  // object of ours would be lost when one of them takes the clipboard.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "ZETA", -1);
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

// Each Ctrl+Z and each Ctrl+Y changes the text: typing after a deletion, a
// cut or a word deleted is a step of its own, and a step that changed
// nothing is not kept.
TEST_F(PanelTest, EveryUndoAndRedoOfKeysChangesTheText) {
  // Keys pressed from the end of `start`: a letter types it; "<" is
  // Backspace, "^<" Ctrl+Backspace, "^>" Ctrl+Delete, "[" Shift+Left, "{"
  // Ctrl+Shift+Left, "#" Ctrl+X, "~" Ctrl+Home. `texts` are what each undo
  // leaves, in turn.
  struct key_case {
    const char* name;
    std::u32string start;
    std::string keys;
    std::vector<std::u32string> texts;
  };
  const std::vector<key_case> cases = {
      {"x, Backspace, x", U"", "x<x", {U"", U"x", U""}},
      {"a word, Backspaces over it, the same word", U"", " one<<<one", {U" ", U" one", U" ", U""}},
      {"Backspace, then a letter", U"ab", "<y", {U"a", U"ab"}},
      {"a selection deleted, then typing", U"ab", "[<y", {U"a", U"ab"}},
      {"a selection typed over with its own letter", U"ab", "[b", {}},
      {"a selection typed over with another letter", U"ab", "[cd", {U"ab"}},
      {"typing after a cut", U"alpha beta", "{#xy", {U"alpha ", U"alpha beta"}},
      {"typing after Ctrl+Backspace", U"alpha beta", "^<xy", {U"alpha ", U"alpha beta"}},
      {"typing after Ctrl+Delete", U"alpha beta", "~^>xy", {U" beta", U"alpha beta"}},
      {"Backspace after a cut", U"alpha beta", "{#<", {U"alpha ", U"alpha beta"}},
      {"Backspace after Ctrl+Backspace", U"alpha beta", "^<<", {U"alpha ", U"alpha beta"}},
  };
  DocumentPanel* p = open(U"");
  p->editor->SetFocus();
  pump_events();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    p->editor->ChangeValue(wxsupport::to_wx(c.start));
    p->editor->SetInsertionPointEnd();
    const auto ctrl = GDK_CONTROL_MASK;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      const char k = c.keys[i];
      const bool with_ctrl = k == '^' && i + 1 < c.keys.size();
      const char key = with_ctrl ? c.keys[++i] : k;
      if (key == '<')
        press(p->editor, GDK_KEY_BackSpace, with_ctrl ? ctrl : GdkModifierType(0));
      else if (key == '>')
        press(p->editor, GDK_KEY_Delete, with_ctrl ? ctrl : GdkModifierType(0));
      else if (key == '~')
        press(p->editor, GDK_KEY_Home, ctrl);
      else if (key == '[')
        press(p->editor, GDK_KEY_Left, GDK_SHIFT_MASK);
      else if (key == '{')
        press(p->editor, GDK_KEY_Left, GdkModifierType(GDK_SHIFT_MASK | GDK_CONTROL_MASK));
      else if (key == '#')
        press(p->editor, GDK_KEY_x, ctrl);
      else
        press_text(p->editor, std::string(1, key));
    }
    const std::u32string last = text_of(p->editor);
    std::vector<std::u32string> seen;
    while (p->editor->CanUndo()) {
      const std::u32string before = text_of(p->editor);
      p->editor->Undo();
      EXPECT_NE(text_of(p->editor), before) << "a Ctrl+Z changed nothing";
      seen.push_back(text_of(p->editor));
    }
    EXPECT_EQ(seen, c.texts);
    while (p->editor->CanRedo()) {
      const std::u32string before = text_of(p->editor);
      p->editor->Redo();
      EXPECT_NE(text_of(p->editor), before) << "a Ctrl+Y changed nothing";
    }
    EXPECT_EQ(text_of(p->editor), last);
  }
}
