// The panel under Xvfb: construction, names and titles, the mode switch with
// the caret carried across, reading, and the reader-mode keys.
#include "panel_fixture.hpp"

#include "panel/control_text.hpp"

using namespace velmora;
using namespace velmora::test;
using wxsupport::to_wx;

TEST_F(PanelTest, ConstructionNamesAndUntitledCounter) {
  DocumentPanel* p = open(U"abc");
  EXPECT_FALSE(p->changed);
  EXPECT_FALSE(p->readonly);
  EXPECT_EQ(text_of(p->editor), U"abc");
  EXPECT_EQ(p->untitled_name, U"Untitled 1");
  EXPECT_EQ(p->GetName(), "Markdown document");
  EXPECT_EQ(p->editor->GetName(), "Markdown editor. Control E switches to reader mode.");
  EXPECT_EQ(p->reader->GetName(), "Markdown reader. Read only mode. Control E switches to editor mode.");
  EXPECT_TRUE(p->editor->IsShown());
  EXPECT_FALSE(p->reader->IsShown());
  EXPECT_FALSE(p->AcceptsFocus());
  EXPECT_FALSE(p->AcceptsFocusFromKeyboard());

  auto* titled = new DocumentPanel(*frame, std::nullopt, std::nullopt, U"", U"Notes");
  EXPECT_EQ(titled->untitled_name, U"Notes");
  auto* empty_title = new DocumentPanel(*frame, std::nullopt, std::nullopt, U"", U"");
  EXPECT_EQ(empty_title->untitled_name, U"Untitled 2");
  EXPECT_EQ(frame->counter, 2);
  EXPECT_EQ(empty_title->document_key(), U"untitled:Untitled 2");
}

TEST_F(PanelTest, TextBoundaryNormalisesAndRefuses) {
  DocumentPanel* p = open(U"a\r\nb\rc");
  EXPECT_EQ(text_of(p->editor), U"a\nb\nc");
  EXPECT_EQ(p->initial_content, "a\nb\nc");
  const auto pages = frame->book->GetPageCount();
  const auto children = frame->book->GetChildren().size();
  EXPECT_THROW(DocumentPanel(*frame, std::nullopt, std::nullopt, std::u32string(U"x\0y", 3)),
               panel::unholdable_text);
  EXPECT_EQ(frame->book->GetPageCount(), pages);
  EXPECT_EQ(frame->book->GetChildren().size(), children);
}

TEST_F(PanelTest, TypingMarksChangedAndRenewsTitles) {
  DocumentPanel* p = open(U"abc");
  const int before = frame->title_updates;
  p->editor->SetInsertionPointEnd();
  p->editor->WriteText("d");
  EXPECT_TRUE(p->changed);
  EXPECT_EQ(frame->book->GetPageText(0), "*Untitled 1");
  EXPECT_GT(frame->title_updates, before);
}

TEST_F(PanelTest, ToggleCarriesTheCaretAcrossWithEmoji) {
  const std::u32string src = U"# T😀tle\n\nSome **b😀ld** text.\n\n- one\n- two\n- thr😀e\n";
  DocumentPanel* p = open(src);
  p->editor->SetInsertionPoint(3);
  p->toggle_mode();
  EXPECT_TRUE(p->readonly);
  EXPECT_TRUE(p->reader->IsShown());
  EXPECT_FALSE(p->editor->IsShown());
  EXPECT_EQ(caret(p->reader), 0);
  EXPECT_EQ(wxWindow::FindFocus(), p->reader);
  // The mode message interrupts; the item after it must not cut it off.
  const auto said = speech_test::take();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].text, U"Read only mode.");
  EXPECT_TRUE(said[0].interupt);
  EXPECT_EQ(said[1].text, U"Heading level 1: T😀tle");
  EXPECT_FALSE(said[1].interupt);

  // Positions are code points in the control: the caret lands on the list item.
  const std::u32string reader = text_of(p->reader);
  const long item = static_cast<long>(reader.find(U"thr😀e"));
  p->reader->SetInsertionPoint(item + 4);
  p->read_current();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"• thr😀e"});
  p->toggle_mode();
  EXPECT_FALSE(p->readonly);
  EXPECT_EQ(caret(p->editor), static_cast<long>(src.find(U"- one")));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Edit mode."});
  EXPECT_EQ(wxWindow::FindFocus(), p->editor);

  // From the paragraph (after an emoji) to its reader copy, and from the bold word back.
  p->editor->SetInsertionPoint(static_cast<long>(src.find(U"ld**")));
  p->toggle_mode();
  EXPECT_EQ(caret(p->reader), static_cast<long>(reader.find(U"Some")));
  p->reader->SetInsertionPoint(static_cast<long>(reader.find(U"b😀ld")) + 1);
  p->toggle_mode();
  EXPECT_EQ(caret(p->editor), static_cast<long>(src.find(U"Some")));
  EXPECT_FALSE(p->changed);
}

// The reader takes only the span a new rendering changes; what it then shows
// must be the fresh rendering, wherever the edits were.
TEST_F(PanelTest, ReaderShowsAFreshRenderingAfterEveryEdit) {
  DocumentPanel* p = open(U"# T😀tle\n\nSome **bold** text.\n\n- one\n- two\n");
  auto fresh = [&] {
    const auto [text, view] = mdparser(text_of(p->editor), frame->options).reader_document();
    return text;
  };
  const struct {
    long from, to;
    std::u32string_view with;
  } edits[] = {{0, 0, U"Intro é\n\n"}, {2, 3, U"😃"}, {-1, -1, U"\n| a | b |\n|---|---|\n| 1 | 2 |\n"},
               {5, 40, U""}, {0, -1, U"- x\n  - y😀\n"}, {0, -1, U""}, {0, 0, U"## again\n"}};
  for (const auto& e : edits) {
    const long last = p->editor->GetLastPosition();
    const long from = e.from < 0 ? last : std::min(e.from, last);
    const long to = e.to < 0 ? last : std::min(e.to, last);
    p->editor->Replace(from, to, wxsupport::to_wx(e.with));
    p->toggle_mode();
    EXPECT_EQ(text_of(p->reader), fresh()) << wxsupport::to_wx(text_of(p->editor)).utf8_string();
    p->toggle_mode();
  }
  // New reader options render the same text anew.
  frame->options.show_headings = false;
  p->toggle_mode();
  EXPECT_EQ(text_of(p->reader), fresh());
}

// A long document's reader is rendered on a worker while the user pauses; a
// switch then shows it as a fresh rendering would, and a rendering of a text
// that has changed since is never shown.
TEST_F(PanelTest, ReaderRenderedAheadWhileTheUserPauses) {
  DocumentPanel* p = open(U"# Title\n\nFirst paragraph.\n");
  p->reader_ahead.from = 0;
  auto fresh = [&] {
    const auto [text, view] = mdparser(text_of(p->editor), frame->options).reader_document();
    return text;
  };
  auto pause = [&](int line) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The GTK main context runs the timers (pump_events runs only wx's own
    // queue while no event loop is active).
    do {
      wxMilliSleep(20);
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    } while ((p->preparing_reader() || std::chrono::steady_clock::now() < until - std::chrono::seconds(19)) &&
             std::chrono::steady_clock::now() < until);
    EXPECT_FALSE(p->preparing_reader()) << "pause at line " << line;
  };
  // Before the reader was ever shown, and again once it has been.
  for (int round = 0; round < 2; ++round) {
    p->editor->AppendText("\nPara " + std::to_string(round) + ".\n");
    pause(__LINE__);
    // The hidden reader takes the worker's rendering at once.
    EXPECT_EQ(text_of(p->reader), fresh());
    p->editor->SetInsertionPoint(p->editor->GetLastPosition());
    p->toggle_mode();
    EXPECT_EQ(text_of(p->reader), fresh());
    EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Read only mode.", U"Para " + to_u32(round) + U"."}));
    p->toggle_mode();
    spoken();
  }
  // A filtered find's matches come from a whole parse, so with such a query
  // the pause starts the worker even where a splice would do.
  p->find_text = U"more";
  p->find_filters = {U"Headings"};
  // An edit while the worker runs: the switch shows the text as it now is,
  // and the worker's rendering, once done, is dropped.
  p->editor->AppendText("\n## Late\n");
  p->prepare_reader();
  ASSERT_TRUE(p->preparing_reader());
  p->editor->AppendText("\nLast words.\n");
  p->toggle_mode();
  EXPECT_EQ(text_of(p->reader), fresh());
  p->toggle_mode();
  pause(__LINE__);
  p->toggle_mode();
  EXPECT_EQ(text_of(p->reader), fresh());
  p->toggle_mode();
  // A switch while the worker renders this very text splices in the
  // changed blocks at once; the worker's rendering, once done, changes nothing.
  p->editor->AppendText("\nOne more.\n");
  p->prepare_reader();
  ASSERT_TRUE(p->preparing_reader());
  p->toggle_mode();
  EXPECT_EQ(text_of(p->reader), fresh());
  p->toggle_mode();
  pause(__LINE__);
  EXPECT_EQ(text_of(p->reader), fresh());
  // The last query's matches come from the worker's parse, for the text as it is.
  p->editor->AppendText("\n## Heading with more\n");
  pause(__LINE__);
  p->editor->SetInsertionPoint(0);
  spoken();
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found more."});
  EXPECT_EQ(caret(p->editor), static_cast<long>(text_of(p->editor).rfind(U"more")));
}

TEST_F(PanelTest, EmptyDocumentAndBlankLines) {
  DocumentPanel* p = open(U"");
  p->toggle_mode();
  EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Read only mode.", U"No current item."}));
  p->toggle_mode();
  EXPECT_EQ(caret(p->editor), 0);

  const std::u32string src = U"# H\n\nPara\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";
  p->editor->ChangeValue(to_wx(src));
  p->editor->SetInsertionPoint(4);  // blank line after the heading
  p->read_current();
  p->toggle_mode();  // a blank block has no reader copy
  EXPECT_EQ(caret(p->reader), 0);
  p->toggle_mode();
  p->editor->SetInsertionPoint(static_cast<long>(src.find(U"Para") + 5));  // blank after the paragraph
  p->toggle_mode();
  EXPECT_EQ(caret(p->reader), static_cast<long>(text_of(p->reader).find(U"Para")));
  p->toggle_mode();
  spoken();
  p->editor->SetInsertionPoint(static_cast<long>(src.find(U"| 1")));
  p->read_current();
  const auto said = spoken();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].substr(0, 10), U"Table with");

  p->read_all();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{p->parse().readtext()});
}

TEST_F(PanelTest, RefreshAndGotoInReaderMode) {
  DocumentPanel* p = open(U"# One\n\ntext\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
  p->toggle_mode();
  p->reader->SetInsertionPoint(5);
  p->goto_object(nullptr);
  EXPECT_EQ(caret(p->reader), 5);
  p->refresh_reader();
  EXPECT_TRUE(p->readonly);
  EXPECT_TRUE(p->reader->IsShown());
  EXPECT_EQ(caret(p->reader), 0);
  spoken();
  // A cell reads as its own text.
  const auto cells = p->reader_view.objects;
  for (const auto& o : cells)
    if (o.type == "table_cell" && o.text == U"2") p->reader->SetInsertionPoint(static_cast<long>(o.start));
  p->read_current();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"2"});
}

TEST_F(PanelTest, ReaderQuickKeys) {
  const std::u32string src =
      U"# One\n\nSee [site](docs/a.md) and *it*.\n\n## Two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- x\n";
  DocumentPanel* p = open(src);
  p->toggle_mode();
  spoken();
  wxTextCtrl* r = p->reader;
  const std::u32string reader = text_of(r);

  EXPECT_TRUE(send_key(r, 'H'));
  EXPECT_EQ(caret(r), static_cast<long>(reader.find(U"Heading level 2")));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Heading level 2: Two"});
  send_key(r, 'H', shift);
  EXPECT_EQ(caret(r), 0);
  send_key(r, '2');
  EXPECT_EQ(caret(r), static_cast<long>(reader.find(U"Heading level 2")));
  send_key(r, '3');
  EXPECT_EQ(spoken().back(), U"Not found.");
  EXPECT_FALSE(send_key(r, '7'));

  // Table key resets the cursor; Enter and Alt+arrows walk it.
  p->table_row = 1;
  p->table_col = 1;
  r->SetInsertionPoint(0);
  send_key(r, 'T');
  EXPECT_EQ(std::pair(p->table_row, p->table_col), std::pair(0, 0));
  spoken();
  EXPECT_TRUE(send_key(r, WXK_RETURN));
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"a"});
  send_key(r, WXK_NUMPAD_ENTER, shift);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"2"});
  EXPECT_EQ(std::pair(p->table_row, p->table_col), std::pair(1, 1));
  send_key(r, WXK_UP, alt);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Row 1, column 2: b"});
  EXPECT_FALSE(send_key(r, WXK_UP, alt | ctrl));

  // Container jump and read again.
  r->SetInsertionPoint(static_cast<long>(reader.find(U"Heading level 2")));
  send_key(r, ',');
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"After heading."});
  send_key(r, '<', shift);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Start of heading."});
  send_key(r, 'R');
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Heading level 2: Two"});

  // A relative link is not launched.
  r->SetInsertionPoint(0);
  send_key(r, 'K');
  spoken();
  send_key(r, WXK_RETURN);
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"This link type cannot be launched safely."});

  // Enter elsewhere and keys without a character are passed on.
  r->SetInsertionPoint(0);
  EXPECT_FALSE(send_key(r, WXK_RETURN));
  EXPECT_FALSE(send_key(r, WXK_F5));
  EXPECT_TRUE(send_key(r, 'E', ctrl));
  EXPECT_FALSE(p->readonly);
}

TEST_F(PanelTest, EditorKeysPassOnWhatTheyDoNotBind) {
  DocumentPanel* p = open(U"text\n");
  EXPECT_FALSE(send_key(p->editor, '7', ctrl));
  EXPECT_FALSE(send_key(p->editor, '1', ctrl | alt));
  EXPECT_FALSE(send_key(p->editor, '1'));
  EXPECT_FALSE(send_key(p->editor, 'L', ctrl | alt));
  EXPECT_FALSE(send_key(p->editor, WXK_RETURN));
  EXPECT_FALSE(send_key(p->editor, WXK_RIGHT, alt));
  EXPECT_TRUE(send_key(p->editor, 'e', ctrl | shift));
  EXPECT_TRUE(p->readonly);
}
