// Undo steps: diffing two texts, joining typed characters into steps.
#include "panel/undo_history.hpp"

#include <algorithm>

#include "text/whitespace.hpp"

namespace velmora::panel {

std::optional<text_edit> diff_texts(std::u32string_view before, std::u32string_view after) {
  const std::size_t shorter = std::min(before.size(), after.size());
  std::size_t head = 0;
  while (head < shorter && before[head] == after[head]) ++head;
  if (head == before.size() && head == after.size()) return std::nullopt;
  std::size_t tail = 0;
  while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
  return text_edit{head, std::u32string(before.substr(head, before.size() - head - tail)),
                   std::u32string(after.substr(head, after.size() - head - tail))};
}

text_edit inverse(const text_edit& e) { return text_edit{e.pos, e.inserted, e.removed}; }

std::optional<text_edit> compose(const text_edit& first, const text_edit& second) {
  // Offsets in the text between the two edits, where `first` put its text at [a, b).
  const std::size_t a = first.pos;
  const std::size_t b = first.pos + first.inserted.size();
  const std::size_t from = second.pos;
  const std::size_t to = second.pos + second.removed.size();
  if (from > b || to < a) return std::nullopt;
  const std::size_t start = std::min(a, from);
  const std::size_t end = std::max(b, to);
  // What `second` removed outside `first`'s text was there before both.
  const std::u32string_view head = std::u32string_view(second.removed).substr(0, a - start);
  const std::u32string_view tail =
      std::u32string_view(second.removed).substr(second.removed.size() - (end - b));
  std::u32string between = std::u32string(head) + first.inserted + std::u32string(tail);
  between.replace(from - start, second.removed.size(), second.inserted);
  return text_edit{start, std::u32string(head) + first.removed + std::u32string(tail), std::move(between)};
}

bool undo_history::joins(const text_edit& last, const text_edit& e) const {
  if (sealed_ || e.removed.size() + e.inserted.size() != 1) return false;
  if (e.removed.empty()) {
    // Typing on after the last insertion (or after the selection it
    // replaced). Typing after a deletion is a step of its own: joined, an
    // undo would put back what was typed over and change nothing.
    if (last.inserted.empty() || e.pos != last.pos + last.inserted.size()) return false;
    const char32_t prev = last.inserted.back();
    if (prev == U'\n') return false;
    return !(text::is_space(prev) && !text::is_space(e.inserted.front()));
  }
  if (!last.inserted.empty()) return false;
  return e.pos + 1 == last.pos || e.pos == last.pos;  // backspace or delete going on
}

void undo_history::record(const text_edit& e, bool typed) {
  undone_.clear();
  if (typed && !done_.empty() && joins(done_.back(), e)) {
    text_edit& last = done_.back();
    if (e.removed.empty()) {
      last.inserted += e.inserted;
    } else if (e.pos < last.pos) {
      last.pos = e.pos;
      last.removed = e.removed + last.removed;
    } else {
      last.removed += e.removed;
    }
  } else {
    done_.push_back(e);
    if (done_.size() > MAX_STEPS) done_.erase(done_.begin());
  }
  sealed_ = !typed || e.inserted.size() > 1;
  drop_if_unchanged();
}

void undo_history::drop_if_unchanged() {
  // A step that puts back what it took (a selection typed over with its own
  // text) changes nothing: an undo of it would be a Ctrl+Z the user hears
  // nothing of. The typing that follows starts afresh.
  if (done_.empty() || done_.back().removed != done_.back().inserted) return;
  done_.pop_back();
  sealed_ = true;
}

void undo_history::extend(const text_edit& e,
                          text::function_ref<std::u32string(std::size_t, std::size_t)> between) {
  if (done_.empty()) return record(e, true);
  undone_.clear();
  text_edit& last = done_.back();
  text_edit part = e;
  const std::size_t last_end = last.pos + last.inserted.size();
  if (part.pos > last_end) {
    const std::u32string gap = between(last_end, part.pos);
    part = text_edit{last_end, gap + part.removed, gap + part.inserted};
  } else if (part.pos + part.removed.size() < last.pos) {
    const std::u32string gap = between(part.pos + part.removed.size(), last.pos);
    part = text_edit{part.pos, part.removed + gap, part.inserted + gap};
  }
  last = *compose(last, part);
  sealed_ = !(e.removed.empty() && e.inserted.size() == 1);
  drop_if_unchanged();
}

void undo_history::clear() {
  done_.clear();
  undone_.clear();
  sealed_ = true;
}

std::optional<text_edit> undo_history::move_step(std::vector<text_edit>& from, std::vector<text_edit>& to) {
  if (from.empty()) return std::nullopt;
  to.push_back(std::move(from.back()));
  from.pop_back();
  sealed_ = true;
  return to.back();
}

std::optional<text_edit> undo_history::undo() {
  auto e = move_step(done_, undone_);
  if (e) *e = inverse(*e);
  return e;
}

std::optional<text_edit> undo_history::redo() { return move_step(undone_, done_); }

}  // namespace velmora::panel
