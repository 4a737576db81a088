/*
 * Answers reader-mode lookups over the view's objects with linear scans: the tightest span holding
 * a position, and the next or previous object of a wanted kind, both filtered through _matches.
 */
#include "engine/mdview.hpp"

namespace velmora {

const mdobject* mdview::object_at_pos(std::size_t pos) const {
  const mdobject* best = nullptr;
  for (const auto& obj : objects) {
    if (obj.start > pos || pos > obj.end) continue;
    if (!best) {
      best = &obj;
      continue;
    }
    const std::size_t span = obj.end - obj.start;
    const std::size_t best_span = best->end - best->start;
    // Objects 0–10 and 2–5 both hold pos 3; the span of 3 beats 10, so the inner one wins.
    if (span < best_span || (span == best_span && obj.start > best->start)) best = &obj;
  }
  return best;
}

bool mdview::_matches(const mdobject& obj, std::optional<std::string_view> type, int level) {
  if (!type) return true;
  if (*type == "heading") return obj.type == "heading" && (level == 0 || obj.level == level);
  return obj.type == *type;
}

const mdobject* mdview::next_object(std::size_t pos, std::optional<std::string_view> type,
                                    int level) const {
  for (const auto& obj : objects)
    if (obj.start > pos && _matches(obj, type, level)) return &obj;
  return nullptr;
}

const mdobject* mdview::prev_object(std::size_t pos, std::optional<std::string_view> type,
                                    int level) const {
  const mdobject* found = nullptr;
  for (const auto& obj : objects) {
    // Stopping here relies on the list being sorted by start: no later object can start before
    // pos.
    if (obj.start >= pos) break;
    if (_matches(obj, type, level)) found = &obj;
  }
  return found;
}

}  // namespace velmora
