// The session file; see session_store.hpp.
#include "app/session_store.hpp"

#include "io/atomic_write.hpp"
#include "app/session.hpp"

namespace velmora {

namespace {

// Enough to find them in the file; a hostile file of many bad records does
// not make a log line of all of them.
constexpr std::size_t NAMED_TABS = 10;

}  // namespace

void session_store::not_restored(std::size_t index, std::string_view why) {
  if (++not_restored_count_ > NAMED_TABS) return;
  not_restored_ += not_restored_.empty() ? "Stored tab " : "; stored tab ";
  not_restored_ += std::to_string(index + 1);
  not_restored_ += " was not reopened (";
  not_restored_ += why;
  not_restored_ += ")";
}

void session_store::save(io::json tab_records, std::int64_t selected, std::uint64_t revision) {
  const std::string text = io::json_text(app::session_record(selected, std::move(tab_records), revision));
  if (not_restored_count_ > 0) {
    if (not_restored_count_ > NAMED_TABS)
      not_restored_ += "; and " + std::to_string(not_restored_count_ - NAMED_TABS) + " more";
    unread_ += (unread_.empty() ? "" : "; ") + not_restored_ + ": " + file_.string();
    not_restored_.clear();
    not_restored_count_ = 0;
  }
  if (const std::string kept = io::keep_before_replacing(file_, unread_); !kept.empty() && log_)
    log_("read session", kept);
  io::atomic_write(file_, std::string_view(text));
}

std::optional<io::json> session_store::load() {
  io::state_json_read read = io::read_state_file(file_, 2);
  unread_ = std::move(read.lost);
  not_restored_.clear();
  not_restored_count_ = 0;
  if (read.value.is_null()) return std::nullopt;
  // A stored tab that cannot be read is not restored, so the next save
  // would leave it out.
  if (unread_.empty() && !read.value.is_object())
    unread_ = "The file holds no session: " + file_.string();
  if (unread_.empty())
    if (const auto it = read.value.find("documents"); it != read.value.end() && !it->is_array())
      unread_ = "The file's stored tabs are " + io::unusable_reason(*it) + ", not a list: " + file_.string();
  if (unread_.empty())
    for (const io::json& record : app::stored_documents(read.value))
      if (io::is_unusable(record)) {
        unread_ = "The file holds a stored tab that is " + io::unusable_reason(record) + ": " + file_.string();
        break;
      }
  // What the program does not write, it would not write back.
  if (unread_.empty())
    if (const std::string foreign = app::foreign_session_part(read.value); !foreign.empty())
      unread_ = foreign + ": " + file_.string();
  return std::move(read.value);
}

}  // namespace velmora
