// The session file; see session_store.hpp.
#include "app/session_store.hpp"

#include "io/atomic_write.hpp"
#include "app/session.hpp"

namespace velmora {

void session_store::save(io::json tab_records, std::int64_t selected) {
  const std::string text = io::json_text(app::session_record(selected, std::move(tab_records)));
  if (const std::string kept = io::keep_before_replacing(file_, unread_); !kept.empty() && log_)
    log_("read session", kept);
  io::atomic_write(file_, std::string_view(text));
}

std::optional<io::json> session_store::load() {
  io::state_json_read read = io::read_state_file(file_, 2);
  unread_ = std::move(read.lost);
  if (read.value.is_null()) return std::nullopt;
  // A stored tab that cannot be read is not restored, so the next save
  // would leave it out.
  if (unread_.empty() && !read.value.is_object())
    unread_ = "The file holds no session: " + file_.string();
  if (unread_.empty())
    for (const io::json& record : app::stored_documents(read.value))
      if (io::is_unusable(record)) {
        unread_ = "The file holds a stored tab that is " + io::unusable_reason(record) + ": " + file_.string();
        break;
      }
  return std::move(read.value);
}

}  // namespace velmora
