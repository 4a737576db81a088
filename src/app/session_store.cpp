// The session file; see session_store.hpp.
#include "app/session_store.hpp"

#include "io/atomic_write.hpp"
#include "app/session.hpp"

namespace velmora {

void session_store::save(io::json tab_records, std::int64_t selected) const {
  const io::json session = app::session_record(selected, std::move(tab_records));
  io::atomic_write(file_, std::string_view(io::json_text(session)));
}

std::optional<io::json> session_store::load() const {
  try {
    return io::read_json_file(file_, 2);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velmora
