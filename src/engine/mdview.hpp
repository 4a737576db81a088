// mdview: the reader view. The objects of one reader text, with the three
// lookups reader mode is navigated by. Plain data and linear scans; a view
// lives until the reader text is rebuilt.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/mdobject.hpp"

namespace velmora {

class mdview {
 public:
  mdview() = default;
  // Keeps the list as given (the reader document hands it sorted by start, end).
  explicit mdview(std::vector<mdobject> objects) : objects(std::move(objects)) {}

  std::vector<mdobject> objects;

  // The innermost object whose span holds `pos` (start <= pos <= end): the
  // shortest; on a tie the latest start; on the same range the first in the list.
  const mdobject* object_at_pos(std::size_t pos) const;

  // Whether `obj` is of the wanted kind: any kind when `type` is absent; for
  // "heading" a `level` other than 0 must equal the heading's level.
  static bool _matches(const mdobject& obj, std::optional<std::string_view> type = std::nullopt,
                       int level = 0);

  // The first wanted object whose start is after `pos`; no wrap-around.
  const mdobject* next_object(std::size_t pos, std::optional<std::string_view> type = std::nullopt,
                              int level = 0) const;
  // The last wanted object, in list order, before the first object whose
  // start is at or after `pos`; no wrap-around.
  const mdobject* prev_object(std::size_t pos, std::optional<std::string_view> type = std::nullopt,
                              int level = 0) const;
};

}  // namespace velmora
