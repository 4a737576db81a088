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

bool undo_history::joins(const text_edit& last, const text_edit& e) const {
  if (sealed_ || e.removed.size() + e.inserted.size() != 1) return false;
  if (e.removed.empty()) {
    // Typing on after the last insertion (or after the selection it replaced).
    if (e.pos != last.pos + last.inserted.size()) return false;
    if (last.inserted.empty()) return true;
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
  sealed_ = !typed;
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
