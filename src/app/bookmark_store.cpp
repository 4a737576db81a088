// The bookmark list and its file; see bookmark_store.hpp.
#include "app/bookmark_store.hpp"

#include "io/atomic_write.hpp"
#include "app/bookmarks.hpp"

namespace velmora {

// Reads the file with a record depth of 1 and keeps whatever it could not read in unread_, so that
// the next save keeps a copy of the file before replacing it.
void bookmark_store::load() {
  io::state_json_read read = io::read_state_file(file_, 1);
  unread_ = std::move(read.lost);
  // A file that reads whole but holds some value other than a list also counts as unread, so its
  // content is not silently overwritten.
  if (unread_.empty() && !read.value.is_null() && !read.value.is_array())
    unread_ = "The file holds no list of bookmarks: " + file_.string();
  if (unread_.empty() && read.value.is_array())
    if (const std::string foreign = app::foreign_bookmark_part(read.value); !foreign.empty())
      unread_ = foreign + ": " + file_.string();
  records_ = read.value.is_array() ? std::move(read.value) : io::json::array();
}

void bookmark_store::save() {
  // The text is built first, so a failure here comes before any copy is kept or the file is
  // touched.
  const std::string text = io::json_text(records_);
  // A non-empty result means a copy was kept; it is logged only when a logger was given.
  if (const std::string kept = io::keep_before_replacing(file_, unread_); !kept.empty() && log_)
    log_("read bookmarks", kept);
  io::atomic_write(file_, std::string_view(text));
}

bool bookmark_store::add(io::json record) {
  if (app::has_duplicate(records_, record)) return false;
  records_.push_back(std::move(record));
  return true;
}

std::vector<std::size_t> bookmark_store::of(std::u32string_view document_key) const {
  return app::bookmarks_of(records_, document_key);
}

}  // namespace velmora
