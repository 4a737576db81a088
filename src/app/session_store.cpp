// The session file; see session_store.hpp.
#include "app/session_store.hpp"

#include "io/atomic_write.hpp"
#include "app/session.hpp"

namespace velmora {

void session_store::save(app::json tab_records, std::int64_t selected) const {
  const app::json session = app::session_record(selected, std::move(tab_records));
  atomic_write(file_, std::string_view(app::json_text(session)));
}

std::optional<app::json> session_store::load() const {
  try {
    return app::read_json_file(file_, 2);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velmora
