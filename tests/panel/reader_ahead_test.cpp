// The reader rendered ahead of time once a document is opened or edited and
// the user pauses: it goes into the hidden reader, a piece at a time when the
// reader was never shown, and a switch never shows a text older than the
// editor's, whenever the edits, the switches and the worker meet.
#include <chrono>
#include <random>

#include "engine/mdparser.hpp"
#include "panel_fixture.hpp"
#include "support/splice_check.hpp"

using namespace velmora;
using namespace velmora::test;

namespace {

std::u32string long_document(int parts) {
  std::u32string doc;
  for (int k = 0; k < parts; ++k) {
    doc += U"## Part " + to_u32(k) + U" é\n\nSome **bold** words, \U0001F389 and a [link](http://e.org/" + to_u32(k) +
           U").\n\n";
    if (k % 3 == 0) doc += U"- one\n- two\n  - deeper\n\n";
    if (k % 4 == 0) doc += U"| a | b |\n|---|---|\n| 1 | \U0001F389 |\n\n";
    if (k % 5 == 0) doc += U"```\ncode " + to_u32(k) + U"\n```\n\n<!-- a note -->\n\n";
  }
  return doc;
}

class ReaderAheadTest : public PanelTest {
 protected:
  // A document rendered ahead from any size, put into the hidden reader in
  // small pieces, so that a test can meet it half put in.
  DocumentPanel* open_long(std::u32string_view content) {
    DocumentPanel* p = open(content);
    p->reader_ahead.from = 0;
    p->reader_ahead.piece = 61;
    return p;
  }

  // Runs the GTK main context (which runs the timers) until `done` holds or
  // ten seconds have gone by.
  template <class Done>
  static bool run_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      wxMilliSleep(2);
    }
  }

  // A user's pause: the worker has rendered and the hidden reader holds its text.
  static void pause(DocumentPanel* p, int line) {
    // The pause timer has to fire first.
    wxMilliSleep(450);
    EXPECT_TRUE(run_until([p] { return !p->preparing_reader(); })) << "pause at line " << line;
  }

  std::u32string fresh(DocumentPanel* p) {
    const auto [text, view] = mdparser(text_of(p->editor), frame->options).reader_document();
    return text.str();
  }

  // The reader as a whole rendering of the editor's text makes it, objects
  // included, and the switch's speech for the caret it came to.
  void expect_fresh_reader(DocumentPanel* p, int line) {
    const std::u32string source = text_of(p->editor);
    const auto [text, view] = mdparser(source, frame->options).reader_document();
    EXPECT_EQ(text_of(p->reader), text.str()) << "line " << line;
    ASSERT_EQ(p->reader_view.objects.size(), view.objects.size()) << "line " << line;
    for (std::size_t k = 0; k < view.objects.size(); ++k)
      ASSERT_EQ(velmora::testing::object_difference(p->reader_view.objects[k], view.objects[k]), "")
          << "line " << line;
  }

  // Switches to the reader and checks what it shows and says; back again.
  void switch_and_check(DocumentPanel* p, int line) {
    spoken();
    p->toggle_mode();
    ASSERT_TRUE(p->readonly);
    EXPECT_TRUE(p->reader->IsShown());
    EXPECT_FALSE(p->reader->IsFrozen());
    EXPECT_EQ(wxWindow::FindFocus(), p->reader);
    expect_fresh_reader(p, line);
    const mdobject* at = p->reader_view.object_at_pos(static_cast<std::size_t>(caret(p->reader)));
    EXPECT_EQ(spoken(), (std::vector<std::u32string>{U"Read only mode.", at ? at->speakable() : U"No current item."}))
        << "line " << line;
    p->toggle_mode();
    spoken();
  }
};

}  // namespace

TEST_F(ReaderAheadTest, OpenedDocumentGoesIntoTheHiddenReaderWithoutLayout) {
  DocumentPanel* p = open_long(long_document(40));
  EXPECT_TRUE(text_of(p->reader).empty());
  pause(p, __LINE__);
  // All of it, put in piece by piece while the reader stays hidden and its
  // view lays nothing out.
  EXPECT_EQ(text_of(p->reader), fresh(p));
  EXPECT_FALSE(p->reader->IsShown());
  EXPECT_TRUE(p->reader->IsFrozen());
  EXPECT_FALSE(p->readonly);
  // The caret's heading, as the Part has the switch say it.
  p->editor->SetInsertionPoint(static_cast<long>(text_of(p->editor).find(U"## Part 7")));
  switch_and_check(p, __LINE__);
  // Thawed once, the reader stays so; later renderings go in whole.
  p->editor->AppendText("\nMore words.\n");
  pause(p, __LINE__);
  EXPECT_FALSE(p->reader->IsFrozen());
  EXPECT_EQ(text_of(p->reader), fresh(p));
  switch_and_check(p, __LINE__);
}

TEST_F(ReaderAheadTest, SwitchWhileTheHiddenReaderIsHalfFilled) {
  // As it is, and after an edit made while the reader was being filled.
  for (int edit = 0; edit < 2; ++edit) {
    DocumentPanel* p = open_long(long_document(30));
    const std::u32string whole = fresh(p);
    ASSERT_TRUE(run_until([&] {
      const std::u32string now = text_of(p->reader);
      return !now.empty() && now.size() < whole.size() / 2;
    }));
    if (edit) {
      p->editor->SetInsertionPoint(20);
      p->editor->WriteText("# Inserted\n\n");
      p->editor->SetInsertionPoint(21);
    }
    switch_and_check(p, __LINE__);
    frame->book->DeletePage(static_cast<size_t>(frame->book->FindPage(p)));
  }
}

TEST_F(ReaderAheadTest, EditsWhileTheWorkerRendersNeverShowAnOlderText) {
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    DocumentPanel* p = open_long(long_document(60));
    p->reader_ahead.piece = 2000;
    // The worker starts on the text as opened.
    p->prepare_reader();
    ASSERT_TRUE(p->preparing_reader());
    const long last = p->editor->GetLastPosition();
    p->editor->SetInsertionPoint(static_cast<long>(rng() % static_cast<unsigned>(last)));
    p->editor->WriteText(round % 2 ? "\n\n## New heading\n\n" : "x");
    switch (round % 4) {
      case 0:
        // A switch at once, while the worker may still run.
        switch_and_check(p, __LINE__);
        break;
      case 1:
        // Its result, now of an older text, once it is done.
        ASSERT_TRUE(run_until([p] { return !p->preparing_reader(); }));
        switch_and_check(p, __LINE__);
        break;
      case 2:
        // A pause: the older rendering goes into the reader, a new one is made.
        pause(p, __LINE__);
        switch_and_check(p, __LINE__);
        break;
      default:
        // Reader options changed meanwhile: the older rendering is of no use.
        frame->options.show_formatting = !frame->options.show_formatting;
        switch_and_check(p, __LINE__);
        frame->options.show_formatting = !frame->options.show_formatting;
        break;
    }
    // And after the worker is done, with one more edit.
    pause(p, __LINE__);
    p->editor->AppendText("tail\n");
    switch_and_check(p, __LINE__);
    frame->book->DeletePage(static_cast<size_t>(frame->book->FindPage(p)));
  }
}

TEST_F(ReaderAheadTest, ClosingATabWhileItsReaderIsMadeLeavesTheOthersRight) {
  DocumentPanel* first = open_long(long_document(30));
  // Closed while its worker runs, and another while its reader is filled.
  first->prepare_reader();
  ASSERT_TRUE(first->preparing_reader());
  frame->book->DeletePage(static_cast<size_t>(frame->book->FindPage(first)));
  DocumentPanel* second = open_long(long_document(20));
  ASSERT_TRUE(run_until([&] { return !text_of(second->reader).empty(); }));
  frame->book->DeletePage(static_cast<size_t>(frame->book->FindPage(second)));
  pump_events();

  // Two documents open: the one out of sight renders nothing ahead until it
  // is shown; each reader shows its own text.
  DocumentPanel* a = open_long(long_document(25));
  DocumentPanel* b = open_long(U"# Other document\n\nIts only paragraph.\n");
  ASSERT_EQ(frame->book->GetCurrentPage(), b);
  pause(b, __LINE__);
  wxMilliSleep(450);
  run_until([] { return true; });
  EXPECT_FALSE(a->preparing_reader());
  EXPECT_TRUE(text_of(a->reader).empty());
  EXPECT_EQ(text_of(b->reader), fresh(b));
  frame->book->SetSelection(static_cast<size_t>(frame->book->FindPage(a)));
  ASSERT_TRUE(run_until([&] { return !text_of(a->reader).empty() && !a->preparing_reader(); }));
  EXPECT_EQ(text_of(a->reader), fresh(a));
  switch_and_check(a, __LINE__);
  frame->book->SetSelection(static_cast<size_t>(frame->book->FindPage(b)));
  switch_and_check(b, __LINE__);
}

// Read current item in the editor takes the block from the reader's rendering
// when it is there (or a splice brings it there), and says what a parse says.
TEST_F(ReaderAheadTest, ReadCurrentInTheEditorFromTheRenderingAhead) {
  DocumentPanel* p = open_long(long_document(12) + U"\n\n");
  pause(p, __LINE__);
  auto check_every_caret = [&](int line) {
    const std::u32string source = text_of(p->editor);
    const mdparser parser(source, frame->options);
    for (std::size_t pos = 0; pos <= source.size() + 1; pos += 3) {
      p->editor->SetInsertionPoint(static_cast<long>(pos));
      const auto at = static_cast<std::size_t>(caret(p->editor));
      p->read_current();
      const mdobject* obj = parser.object_at_markdown_pos(at);
      ASSERT_EQ(spoken(), std::vector<std::u32string>{obj ? obj->speakable() : U"No current item."})
          << "caret " << at << ", line " << line;
    }
  };
  check_every_caret(__LINE__);
  // After an edit, before the worker has rendered it again.
  p->editor->SetInsertionPoint(30);
  p->editor->WriteText("\n\n| x | y |\n|---|---|\n| 1 | 2 |\n\nAfter.");
  check_every_caret(__LINE__);
  p->editor->ChangeValue("");
  check_every_caret(__LINE__);
}
