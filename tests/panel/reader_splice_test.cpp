// The reader after edits, as the real GTK editor reports them: the blocks
// the edits changed are spliced into the previous rendering, and the
// editor's kept text follows every edit, undo and redo.
#include <random>

#include "engine/mdparser.hpp"
#include "panel/editor_ctrl.hpp"
#include "panel_fixture.hpp"
#include "support/splice_check.hpp"

using namespace velmora;
using namespace velmora::test;

namespace {

std::u32string sample_document() {
  std::u32string doc;
  for (int k = 0; k < 30; ++k) {
    doc += U"## Part " + to_u32(k) + U"\n\nSome **bold** words and a [link](http://e.org/" + to_u32(k) + U").\n\n";
    if (k % 3 == 0) doc += U"- one\n- two\n  - deeper\n\n";
    if (k % 4 == 0) doc += U"| a | b |\n|---|---|\n| 1 | \U0001F389 |\n\n";
    if (k % 5 == 0) doc += U"```\ncode " + to_u32(k) + U"\n```\n\n<!-- a note -->\n\n";
  }
  return doc;
}

}  // namespace

TEST_F(PanelTest, ReaderAfterEditsIsAWholeRendering) {
  DocumentPanel* p = open(sample_document());
  auto* editor = static_cast<panel::editor_ctrl*>(p->editor);
  std::mt19937 rng(16);
  const char* const pieces[] = {"x", "\n", "\n\n", "# ", "- ", "1. ", "```\n", "<!--", "-->", "|", "**",
                                "[x]: url", "\xC3\xA9", "\xF0\x9F\x8E\x89"};
  p->toggle_mode();
  p->toggle_mode();
  for (int step = 0; step < 60; ++step) {
    // A few edits of every kind the buffer reports, then a switch.
    for (int k = 0; k < 3; ++k) {
      const long last = p->editor->GetLastPosition();
      const long at = static_cast<long>(rng() % static_cast<unsigned>(last + 1));
      switch (rng() % 5) {
        case 4:
          // A program edit that sets the whole text.
          p->replace_range(static_cast<std::size_t>(at), static_cast<std::size_t>(at), U"**new** ");
          break;
        case 0:
          p->editor->SetInsertionPoint(at);
          p->editor->WriteText(wxString::FromUTF8(pieces[rng() % std::size(pieces)]));
          break;
        case 1:
          p->editor->Remove(at, std::min(last, at + static_cast<long>(rng() % 6)));
          break;
        case 2:
          if (editor->CanUndo()) editor->Undo();
          break;
        default:
          if (editor->CanRedo()) editor->Redo();
          break;
      }
    }
    const std::u32string source = text_of(p->editor);
    ASSERT_EQ(std::u32string(p->editor_view()), source) << "step " << step;
    p->editor->SetInsertionPoint(static_cast<long>(rng() % static_cast<unsigned>(source.size() + 1)));
    spoken();
    p->toggle_mode();
    const auto [text, view] = mdparser(source, frame->options).reader_document();
    ASSERT_EQ(text_of(p->reader), text.view()) << "step " << step;
    ASSERT_EQ(p->reader_view.objects.size(), view.objects.size()) << "step " << step;
    for (std::size_t k = 0; k < view.objects.size(); ++k)
      ASSERT_EQ(velmora::testing::object_difference(p->reader_view.objects[k], view.objects[k]), "") << "step " << step;
    // What the caret came to is what the user hears.
    const mdobject* at = view.object_at_pos(static_cast<std::size_t>(caret(p->reader)));
    const auto heard = spoken();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], at ? at->speakable() : U"No current item.");
    p->toggle_mode();
    spoken();
  }
}

TEST_F(PanelTest, FindRightAfterTypingSeesTheTypedText) {
  DocumentPanel* p = open(sample_document());
  p->find_text = U"needle";
  p->find_filters = {U"All text"};
  p->editor->SetInsertionPoint(0);
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"No matches found."});
  // Typed at the end, then in the middle: each find sees the text as it now is.
  p->editor->SetInsertionPointEnd();
  p->editor->WriteText("NEEDLE");
  p->editor->SetInsertionPoint(0);
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found NEEDLE."});
  EXPECT_EQ(caret(p->editor), p->editor->GetLastPosition() - 6);
  p->editor->SetInsertionPoint(40);
  p->editor->WriteText("needle");
  p->editor->SetInsertionPoint(0);
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found needle."});
  EXPECT_EQ(caret(p->editor), 40);
  p->editor->Undo();
  p->editor->SetInsertionPoint(0);
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found NEEDLE."});
  // A text set whole is read afresh.
  p->discard_changes();
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"No matches found."});
}
