// The editor's undo history: diffs, typed steps, redo.
#include <gtest/gtest.h>

#include "panel/undo_history.hpp"

using namespace velmora::panel;

namespace {

// Applies an edit to a copy of the text by replacing `e.removed.size()` characters at `e.pos` with
// `e.inserted`. Edits that undo and redo return are used the same way, so each one must describe
// the current text: what stands there now and what goes in its place.
std::u32string applied(std::u32string text, const text_edit& e) {
  return text.replace(e.pos, e.removed.size(), e.inserted);
}

// Types `typed` one character at a time at the end of `text`, recording each.
void type(undo_history& h, std::u32string& text, std::u32string_view typed) {
  // Each character is recorded on its own as a one-character insertion marked as typing. The
  // history alone decides which of these join into one step. `diff_texts` never returns nullopt
  // here, because `after` is always one character longer than `text`.
  for (char32_t c : typed) {
    const std::u32string after = text + c;
    h.record(*diff_texts(text, after), true);
    text = after;
  }
}

}  // namespace

// The common prefix is taken as far as it goes before the suffix. So "aaa" to "aaaa" puts the
// insertion at 3, not 0. Positions count char32_t units, so each emoji is a single unit at
// position 1.
TEST(UndoHistory, DiffFindsTheOneChangedSpan) {
  EXPECT_EQ(diff_texts(U"abc", U"abc"), std::nullopt);
  EXPECT_EQ(diff_texts(U"abc", U"abXc"), (text_edit{2, U"", U"X"}));
  EXPECT_EQ(diff_texts(U"aaa", U"aaaa"), (text_edit{3, U"", U"a"}));
  EXPECT_EQ(diff_texts(U"hello world", U"hello"), (text_edit{5, U" world", U""}));
  EXPECT_EQ(diff_texts(U"a😀c", U"a😃c"), (text_edit{1, U"😀", U"😃"}));
  EXPECT_EQ(diff_texts(U"", U"new"), (text_edit{0, U"", U"new"}));
}

// Typing "one two\nthree" undoes as "three", then "two\n", then "one ". A word joins the spaces or
// line feed that follow it, and a new step begins at the next non-space character.
TEST(UndoHistory, TypingUndoesWordByWordAndRedoes) {
  undo_history h;
  std::u32string text;
  type(h, text, U"one two\nthree");
  const std::u32string full = text;
  std::vector<std::u32string> seen;
  // Undo returns nullopt once no step is left, which ends the loop.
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
  // Recorded with false, this change is kept apart from the joined backspace run before it and
  // from the "x" typed after it. That gives three separate undos.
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

// A record after an undo drops the redo step, and `clear` empties both stacks.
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

// `extend` folds a second edit into the step that the last record made. Its callback hands back
// the range [from, to) of the text as the first edit left it, for the parts the second edit
// reaches outside the first. Example: "ab" becomes "aXYZb", then "aX-". One undo must turn "aX-"
// back into "ab".
TEST(UndoHistory, PartsOfOneChangeUndoAndRedoAsOneStep) {
  // Each case: a text, then two edits made one after the other as one change
  // (the second on the text the first left).
  struct change_case {
    const char* name;
    std::u32string text;
    text_edit first, second;
  };
  const std::vector<change_case> cases = {
      {"a selection deleted, then the paste", U"alpha beta", {0, U"alpha", U""}, {0, U"", U"ZETA"}},
      {"a paste, then part of it taken back", U"ab", {1, U"", U"XYZ"}, {2, U"YZb", U"-"}},
      {"the second reaching before the first", U"abcdef", {3, U"d", U"D"}, {1, U"bcD", U"😀"}},
      {"the second after the first, with text between", U"one two three", {0, U"one", U"1"},
       {6, U"three", U"3"}},
      {"the second before the first, with text between", U"one two three", {8, U"three", U"3"},
       {0, U"one", U"1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    undo_history h;
    std::u32string text = c.text;
    const std::u32string before = text;
    text = applied(text, c.first);
    h.record(c.first, true);
    const std::u32string middle = text;
    h.extend(c.second, [&](std::size_t from, std::size_t to) { return middle.substr(from, to - from); });
    text = applied(text, c.second);
    const std::u32string after = text;
    text = applied(text, *h.undo());
    EXPECT_EQ(text, before);
    EXPECT_FALSE(h.can_undo());
    text = applied(text, *h.redo());
    EXPECT_EQ(text, after);
  }
}

// `sealed` wraps the change in seals. The unsealed paste and drop are recorded as typing, yet they
// still end up as a step apart from the typing after them. In every case two undos first remove
// "xy", then the change.
TEST(UndoHistory, TypingAfterAChangeThatIsNotTypingStartsAStep) {
  // Each case: the text, the change (`sealed`: made by a command, which
  // seals before and after it), then "xy" typed where it left the caret.
  struct change_case {
    const char* name;
    std::u32string text;
    text_edit change;
    bool sealed;
  };
  const std::vector<change_case> cases = {
      {"a paste", U"ab", {1, U"", U"ZETA"}, false},
      {"a cut", U"abcd", {1, U"bc", U""}, true},
      {"a word deleted", U"one two", {4, U"two", U""}, true},
      {"a drop", U"ab", {2, U"", U"dropped"}, false},
      {"a paste of one character", U"ab", {1, U"", U"Z"}, true},
      {"a word of one character deleted", U"a b", {2, U"b", U""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    undo_history h;
    std::u32string text = c.text;
    if (c.sealed) h.seal();
    h.record(c.change, true);
    if (c.sealed) h.seal();
    text = applied(text, c.change);
    const std::u32string changed = text;
    // The typing starts where the change left the caret: right after its inserted text.
    std::size_t at = c.change.pos + c.change.inserted.size();
    for (char32_t ch : std::u32string(U"xy")) {
      const text_edit typed{at++, U"", std::u32string(1, ch)};
      h.record(typed, true);
      text = applied(text, typed);
    }
    text = applied(text, *h.undo());
    EXPECT_EQ(text, changed);
    text = applied(text, *h.undo());
    EXPECT_EQ(text, c.text);
  }
  // A character typed over a selection is typing: the word goes on in its step.
  undo_history h;
  std::u32string text = U"abc d";
  h.record({0, U"abc", U""}, true);
  h.extend({0, U"", U"x"}, [](std::size_t, std::size_t) { return std::u32string(); });
  text = U"x d";
  h.record({1, U"", U"y"}, true);
  text = U"xy d";
  EXPECT_EQ(applied(text, *h.undo()), U"abc d");
}

// An undo or redo that leaves the text as it was must not exist. "[b" replaces "b" with itself, so
// it leaves no step at all and `texts` is empty. In "x<x", each key stays a step of its own: undos
// give "", "x", "".
TEST(UndoHistory, EveryUndoAndRedoChangesTheText) {
  // Keys on a text with its caret at the end: a character types it (over
  // the selection, as one user action), '<' is Backspace, '[' selects the
  // character before the caret. `texts` are what each Ctrl+Z leaves.
  struct key_case {
    const char* name;
    std::u32string start;
    std::u32string keys;
    std::vector<std::u32string> texts;
  };
  const std::vector<key_case> cases = {
      {"x, Backspace, x", U"", U"x<x", {U"", U"x", U""}},
      {"a word, Backspaces over it, the same word again", U"", U" one<<<one", {U" ", U" one", U" ", U""}},
      {"Backspace, then a letter", U"ab", U"<y", {U"a", U"ab"}},
      {"Backspaces, then a word", U"abc", U"<<yz", {U"a", U"abc"}},
      {"a selection typed over with its own letter", U"ab", U"[b", {}},
      {"a selection typed over with its own letter, then typing", U"ab", U"[bc", {U"ab"}},
      {"a selection typed over with another", U"ab", U"[c", {U"ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    undo_history h;
    std::u32string text = c.start;
    std::size_t caret = text.size();
    std::optional<std::size_t> selected_from;
    for (char32_t k : c.keys) {
      if (k == U'[') {
        // The selection is always the single character before the caret, and the caret does not
        // move.
        selected_from = caret - 1;
      } else if (k == U'<') {
        const text_edit e{caret - 1, text.substr(caret - 1, 1), U""};
        h.record(e, true);
        text = applied(text, e);
        --caret;
      } else if (selected_from) {
        const text_edit gone{*selected_from, text.substr(*selected_from, caret - *selected_from), U""};
        h.record(gone, true);
        text = applied(text, gone);
        caret = *selected_from;
        const std::u32string middle = text;
        const text_edit typed{caret, U"", std::u32string(1, k)};
        h.extend(typed, [&](std::size_t from, std::size_t to) { return middle.substr(from, to - from); });
        text = applied(text, typed);
        ++caret;
        selected_from.reset();
      } else {
        const text_edit typed{caret, U"", std::u32string(1, k)};
        h.record(typed, true);
        text = applied(text, typed);
        ++caret;
      }
    }
    const std::u32string last = text;
    std::vector<std::u32string> seen;
    while (auto e = h.undo()) {
      const std::u32string before = text;
      text = applied(text, *e);
      EXPECT_NE(text, before) << "an undo changed nothing";
      seen.push_back(text);
    }
    EXPECT_EQ(seen, c.texts);
    while (auto e = h.redo()) {
      const std::u32string before = text;
      text = applied(text, *e);
      EXPECT_NE(text, before) << "a redo changed nothing";
    }
    EXPECT_EQ(text, last);
  }
}
