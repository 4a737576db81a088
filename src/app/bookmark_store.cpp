// The bookmark list and its file; see bookmark_store.hpp.
#include "app/bookmark_store.hpp"

#include "io/atomic_write.hpp"
#include "app/bookmarks.hpp"

namespace velmora {

void bookmark_store::load() { records_ = app::load_bookmark_list(file_); }

void bookmark_store::save() const { io::atomic_write(file_, std::string_view(io::json_text(records_))); }

bool bookmark_store::add(io::json record) {
  if (app::has_duplicate(records_, record)) return false;
  records_.push_back(std::move(record));
  return true;
}

std::vector<std::size_t> bookmark_store::of(std::u32string_view document_key) const {
  return app::bookmarks_of(records_, document_key);
}

}  // namespace velmora
