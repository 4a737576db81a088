// The editor's undo history: diffs, typed steps, redo.
#include <gtest/gtest.h>

#include "panel/undo_history.hpp"

using namespace velmora::panel;

namespace {

std::u32string applied(std::u32string text, const text_edit& e) {
  return text.replace(e.pos, e.removed.size(), e.inserted);
}

// Types `typed` one character at a time at the end of `text`, recording each.
void type(undo_history& h, std::u32string& text, std::u32string_view typed) {
  for (char32_t c : typed) {
    const std::u32string after = text + c;
    h.record(*diff_texts(text, after), true);
    text = after;
  }
}

}  // namespace

TEST(UndoHistory, DiffFindsTheOneChangedSpan) {
  EXPECT_EQ(diff_texts(U"abc", U"abc"), std::nullopt);
  EXPECT_EQ(diff_texts(U"abc", U"abXc"), (text_edit{2, U"", U"X"}));
  EXPECT_EQ(diff_texts(U"aaa", U"aaaa"), (text_edit{3, U"", U"a"}));
  EXPECT_EQ(diff_texts(U"hello world", U"hello"), (text_edit{5, U" world", U""}));
  EXPECT_EQ(diff_texts(U"a😀c", U"a😃c"), (text_edit{1, U"😀", U"😃"}));
  EXPECT_EQ(diff_texts(U"", U"new"), (text_edit{0, U"", U"new"}));
}

TEST(UndoHistory, TypingUndoesWordByWordAndRedoes) {
  undo_history h;
  std::u32string text;
  type(h, text, U"one two\nthree");
  const std::u32string full = text;
  std::vector<std::u32string> seen;
  while (auto e = h.undo()) {
    text = applied(text, *e);
    seen.push_back(text);
  }
  EXPECT_EQ(seen, (std::vector<std::u32string>{U"one two\n", U"one ", U""}));
  EXPECT_FALSE(h.can_undo());
  while (auto e = h.redo()) text = applied(text, *e);
  EXPECT_EQ(text, full);
}

TEST(UndoHistory, BackspaceRunsJoinAndWholeChangesStandAlone) {
  undo_history h;
  std::u32string text = U"abcdef";
  for (int i = 0; i < 3; ++i) {  // three backspaces at the end
    const std::u32string after = text.substr(0, text.size() - 1);
    h.record(*diff_texts(text, after), true);
    text = after;
  }
  // A program edit (a whole SetValue) is one step and is never joined.
  const std::u32string replaced = U"# " + text;
  h.record(*diff_texts(text, replaced), false);
  text = replaced;
  type(h, text, U"x");
  text = applied(text, *h.undo());
  EXPECT_EQ(text, U"# abc");
  text = applied(text, *h.undo());
  EXPECT_EQ(text, U"abc");
  text = applied(text, *h.undo());
  EXPECT_EQ(text, U"abcdef");
  EXPECT_FALSE(h.can_undo());
}

TEST(UndoHistory, NewChangeDropsRedoAndClearForgets) {
  undo_history h;
  std::u32string text;
  type(h, text, U"ab");
  text = applied(text, *h.undo());
  EXPECT_TRUE(h.can_redo());
  type(h, text, U"c");
  EXPECT_FALSE(h.can_redo());
  h.clear();
  EXPECT_FALSE(h.can_undo());
  EXPECT_FALSE(h.can_redo());
}
