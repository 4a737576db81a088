// The editor's undo and redo history. The GTK text view keeps none, so the
// editor records every change of its text as an edit and replays them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/function_ref.hpp"

namespace velmora::panel {

// At `pos`, `removed` was replaced by `inserted`.
struct text_edit {
  std::size_t pos = 0;
  std::u32string removed;
  std::u32string inserted;
  bool operator==(const text_edit&) const = default;
};

// The one span in which `after` differs from `before`; nullopt when equal.
std::optional<text_edit> diff_texts(std::u32string_view before, std::u32string_view after);

// The edit that takes the text back.
text_edit inverse(const text_edit& e);

// `first` and then `second` as one edit of the text `first` was made on;
// nullopt when `second` does not touch the text `first` put in place.
std::optional<text_edit> compose(const text_edit& first, const text_edit& second);

class undo_history {
 public:
  // Records a change. A `typed` change of one character joins the step
  // before it while the user goes on typing or deleting in one place; a
  // typed change that put in more than one character (a paste, a drop) takes
  // no typing after it, and typing after a deletion starts a step of its
  // own. (A cut or a word deleted seals, below.) Typing also breaks into a
  // new step after a line feed and at the start of a word. A step that comes
  // to change nothing is not kept. Recording empties the redo steps.
  void record(const text_edit& e, bool typed);
  // Records `e`, a later part of the change that the newest step is part of
  // (the toolkit replaces a selection by a deletion and then an insertion),
  // into that step, so one command is undone and redone at once. When the two
  // do not touch, the step takes in the text between them, which
  // `between(from, to)` gives as it stands before `e`. The step takes more
  // typing when `e` is one character typed (over a selection).
  void extend(const text_edit& e, text::function_ref<std::u32string(std::size_t, std::size_t)> between);
  // The next change starts a step of its own, and no typing joins the step
  // before it: a command (a paste, a cut, a word deleted) seals before and
  // after its change.
  void seal() { sealed_ = true; }
  void clear();

  bool can_undo() const { return !done_.empty(); }
  bool can_redo() const { return !undone_.empty(); }
  // The edit to apply to the current text; nullopt when there is none.
  std::optional<text_edit> undo();
  std::optional<text_edit> redo();

  // The oldest steps go once this many are kept.
  static constexpr std::size_t MAX_STEPS = 1000;

 private:
  bool joins(const text_edit& last, const text_edit& e) const;
  void drop_if_unchanged();
  // Moves the newest step of `from` onto `to` and returns it as recorded.
  std::optional<text_edit> move_step(std::vector<text_edit>& from, std::vector<text_edit>& to);
  std::vector<text_edit> done_;
  std::vector<text_edit> undone_;
  bool sealed_ = true;
};

}  // namespace velmora::panel
