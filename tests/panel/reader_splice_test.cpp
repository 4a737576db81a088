// The reader after edits, as the real GTK editor reports them: the blocks
// the edits changed are spliced into the previous rendering, and the
// editor's kept text follows every edit, undo and redo.
#include <functional>
#include <random>
#include <utility>

#include "engine/mdparser.hpp"
#include "panel/editor_ctrl.hpp"
#include "panel/outline_tree.hpp"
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

// What differs between the panel's outline and that of a fresh parse of its
// text; empty when they are the same.
std::string outline_difference(DocumentPanel* p, const ReaderOptions& options) {
  const std::vector<panel::outline_entry> want =
      panel::outline_items(mdparser(wxsupport::from_wx(p->editor->GetValue()), options));
  const std::vector<panel::outline_entry>& got = p->outline_items();
  if (got.size() != want.size()) return "entries: " + std::to_string(got.size()) + " for " + std::to_string(want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const mdobject& a = got[k].object;
    const mdobject& b = want[k].object;
    const auto* ta = a.extra.text(extra_key::target);
    const auto* tb = b.extra.text(extra_key::target);
    if (got[k].label != want[k].label || a.type != b.type || a.start != b.start || a.end != b.end ||
        a.level != b.level || a.text != b.text || !ta != !tb || (ta && *ta != *tb))
      return "entry " + std::to_string(k) + ": " + wxsupport::to_wx(got[k].label).utf8_string() + " for " +
             wxsupport::to_wx(want[k].label).utf8_string();
  }
  return "";
}

}  // namespace

TEST_F(PanelTest, ReaderAfterEditsIsAWholeRendering) {
  DocumentPanel* p = open(sample_document());
  auto* editor = p->editor;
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
    ASSERT_EQ(std::u32string(p->editor->text_view()), source) << "step " << step;
    // The outline right after the edits: from the kept rendering, spliced
    // (now and then, so that most switches splice for themselves).
    if (step % 3 == 0) {
      ASSERT_EQ(outline_difference(p, frame->options), "") << "step " << step;
    }
    p->editor->SetInsertionPoint(static_cast<long>(rng() % static_cast<unsigned>(source.size() + 1)));
    spoken();
    p->toggle_mode();
    ASSERT_EQ(outline_difference(p, frame->options), "") << "step " << step;
    const auto [text, view] = mdparser(source, frame->options).reader_document();
    ASSERT_EQ(text_of(p->reader), text.str()) << "step " << step;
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
  // Typed at `at`, then a find from the start lands there.
  auto type_and_find = [&](long at) {
    p->editor->SetInsertionPoint(at);
    p->editor->WriteText("needle");
    p->editor->SetInsertionPoint(0);
    p->find_next();
    EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found needle."});
    EXPECT_EQ(caret(p->editor), at);
  };
  type_and_find(40);
  p->editor->Undo();
  p->editor->SetInsertionPoint(0);
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"Found NEEDLE."});
  // The kept text freed (as while the outline is open), then an edit: the
  // text is read afresh.
  p->editor->release_text();
  type_and_find(10);
  EXPECT_EQ(std::u32string(p->editor->text_view()), text_of(p->editor));
  // A text set whole is read afresh.
  p->discard_changes();
  p->find_next();
  EXPECT_EQ(spoken(), std::vector<std::u32string>{U"No matches found."});
}

// The outline is made from the reader's rendering where that is of the text
// as it now is (spliced after edits), and from a parse otherwise: the same
// entries either way.
TEST_F(PanelTest, OutlineAfterEveryKindOfChange) {
  DocumentPanel* p = open(sample_document());
  auto* editor = p->editor;
  EXPECT_EQ(outline_difference(p, frame->options), "");  // never rendered: a parse
  p->toggle_mode();
  EXPECT_EQ(outline_difference(p, frame->options), "");  // in reader mode
  p->toggle_mode();
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"typing a heading", [&] { p->editor->SetInsertionPoint(0); p->editor->WriteText("# New top\n\n"); }},
      {"typing into a heading", [&] { p->editor->SetInsertionPoint(5); p->editor->WriteText("more "); }},
      {"a link typed", [&] { p->editor->SetInsertionPointEnd(); p->editor->WriteText("\n[late](x \"t\")\n"); }},
      {"a fence left open", [&] { p->editor->SetInsertionPoint(0); p->editor->WriteText("```\n"); }},
      {"undo", [&] { editor->Undo(); }},
      {"removing", [&] { p->editor->Remove(0, 40); }},
      {"undo again", [&] { editor->Undo(); }},
      {"redo", [&] { editor->Redo(); }},
      {"a list item", [&] { p->editor->SetInsertionPoint(p->editor->GetLastPosition() / 2); p->editor->WriteText("\n- item\n"); }},
      {"a command", [&] { p->replace_range(3, 9, U"| a |\n|---|\n| 1 |\n\n> quoted\n"); }},
      {"the whole text set", [&] { p->editor->SetValue(wxsupport::to_wx(U"# Only\n\n- a\n- [b](c)\n")); }},
      {"a text loaded", [&] { p->editor->ChangeValue(wxsupport::to_wx(sample_document())); }},
      {"changes discarded", [&] { p->editor->WriteText("# Gone\n"); p->discard_changes(); }},
      {"other reader options", [&] { frame->options.show_headings = false; frame->options.show_lists = false; }},
  };
  for (const auto& [what, step] : steps) {
    step();
    ASSERT_EQ(outline_difference(p, frame->options), "") << what;
    // Asked again with nothing changed: the same.
    ASSERT_EQ(outline_difference(p, frame->options), "") << what;
    // The reader, brought up to date for the outline, is what a switch shows.
    p->toggle_mode();
    const auto [text, view] = mdparser(text_of(p->editor), frame->options).reader_document();
    ASSERT_EQ(text_of(p->reader), text.str()) << what;
    ASSERT_EQ(outline_difference(p, frame->options), "") << what;
    p->toggle_mode();
  }
}
