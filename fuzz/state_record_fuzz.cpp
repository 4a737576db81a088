// The tab state record: a record written and read back gives the tab's
// values, and any stored JSON value is read as a truth value, a whole number
// or a clear refusal, with positions held inside the text; what any stored
// record says of its file is read without an error, and written and read
// back it says the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "io/file_state.hpp"
#include "panel/state_record.hpp"
#include "text/utf8.hpp"

using namespace velmora;
using json = nlohmann::ordered_json;

namespace {

void read_every_value(const json& value, std::size_t last) {
  (void)panel::truthy(value);
  try {
    const std::int64_t n = panel::whole_number(value);
    FUZZ_CHECK(panel::clamp_position(n, last) <= last);
    if (n >= 0 && static_cast<std::uint64_t>(n) <= last) FUZZ_CHECK(panel::clamp_position(n, last) == static_cast<std::size_t>(n));
  } catch (const std::invalid_argument&) {
  }
  if (value.is_structured())
    for (const auto& child : value) read_every_value(child, last);
}

std::optional<std::u32string> maybe_text(FuzzedDataProvider& in) {
  if (!in.ConsumeBool()) return std::nullopt;
  return text::from_utf8_lossy(in.ConsumeRandomLengthString(32));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  panel::tab_state st;
  st.path = maybe_text(in);
  st.source_url = maybe_text(in);
  st.content = text::from_utf8_lossy(in.ConsumeRandomLengthString(64));
  st.changed = in.ConsumeBool();
  st.readonly = in.ConsumeBool();
  st.editor_position = in.ConsumeIntegral<std::uint32_t>();
  st.reader_source_position = in.ConsumeIntegral<std::uint32_t>();
  st.untitled_name = text::from_utf8_lossy(in.ConsumeRandomLengthString(16));

  const json back = json::parse(panel::state_record(st).dump(2));
  FUZZ_CHECK(back.size() == 9);
  FUZZ_CHECK(back["file"].is_null());
  auto text_of = [](const json& v) { return text::from_utf8(v.get<std::string>()); };
  FUZZ_CHECK(st.path ? text_of(back["path"]) == *st.path : back["path"].is_null());
  FUZZ_CHECK(st.source_url ? text_of(back["source_url"]) == *st.source_url : back["source_url"].is_null());
  FUZZ_CHECK(text_of(back["content"]) == st.content);
  FUZZ_CHECK(panel::truthy(back["changed"]) == st.changed);
  FUZZ_CHECK(panel::truthy(back["readonly"]) == st.readonly);
  FUZZ_CHECK(panel::whole_number(back["editor_position"]) == static_cast<std::int64_t>(st.editor_position));
  FUZZ_CHECK(panel::whole_number(back["reader_source_position"]) ==
             static_cast<std::int64_t>(st.reader_source_position));
  FUZZ_CHECK(text_of(back["untitled_name"]) == st.untitled_name);

  // The rest of the input as a stored record from a file.
  const json stored = json::parse(in.ConsumeRemainingBytesAsString(), nullptr, false);
  if (stored.is_discarded()) return 0;
  read_every_value(stored, st.content.size());
  const io::file_baseline known = io::restored_baseline(stored, io::file_baseline::nothing_known());
  FUZZ_CHECK(!known.holds_initial_text && !known.stored_at_ns);
  const io::file_baseline again = io::file_baseline_of(json::parse(io::file_value(known).dump(2)));
  FUZZ_CHECK(again.sha256 == known.sha256 && again.stamp == known.stamp &&
             again.stamp_taken_ns == known.stamp_taken_ns && again.chosen == known.chosen);
  return 0;
}
