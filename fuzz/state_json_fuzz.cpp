// Reading the state files: any text is read as plain JSON, refused with a
// clear error, or read with its too-deep or unreadable records and
// out-of-range numbers as unusable values; whatever is read writes back and
// reads again the same. Read as a damaged file is, the text gives what can
// be read of it, the same when nothing is lost, and that too writes back and
// reads again the same, with nothing lost.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "io/json_store.hpp"
#include "fuzz_check.hpp"

using namespace velmora;
using io::json;

namespace {

// The input is at most a few thousand bytes: recursion is safe here.
std::size_t depth_of(const json& v) {
  std::size_t deepest = 0;
  if (v.is_structured())
    for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
  return v.is_structured() ? deepest + 1 : 0;
}

bool holds_unusable(const json& v) {
  if (io::is_unusable(v)) return true;
  if (v.is_structured())
    for (const auto& child : v)
      if (holds_unusable(child)) return true;
  return false;
}

// What can be read of a damaged text.
void check_damaged(const std::string& text, std::size_t record_depth) {
  const io::state_json_read read = io::read_state_json(text, record_depth);
  if (read.lost.empty()) {
    const std::string_view plain =
        std::string_view(text).starts_with("\xEF\xBB\xBF") ? std::string_view(text).substr(3) : std::string_view(text);
    FUZZ_CHECK(io::json_text(read.value) == io::json_text(io::parse_state_json(plain, record_depth)));
  }
  const std::string written = io::json_text(read.value);
  const io::state_json_read again = io::read_state_json(written, record_depth);
  FUZZ_CHECK(again.lost.empty());
  FUZZ_CHECK(io::json_text(again.value) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t record_depth = data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_damaged(text, record_depth);

  json read;
  try {
    read = io::parse_state_json(text, record_depth);
  } catch (const io::json_file_error&) {
    // Refused: so is it by the parser, or it holds a number out of range or
    // a nesting too deep for its records.
    const json plain = json::parse(text, nullptr, false);
    FUZZ_CHECK(plain.is_discarded() || (record_depth == 0 && depth_of(plain) > io::MAX_JSON_DEPTH));
    return 0;
  }
  // Plain JSON within the limit is read exactly as the parser reads it.
  const json plain = json::parse(text, nullptr, false);
  if (!plain.is_discarded() && depth_of(plain) <= io::MAX_JSON_DEPTH) FUZZ_CHECK(read == plain);
  FUZZ_CHECK(depth_of(read) <= io::MAX_JSON_DEPTH);

  std::string written;
  try {
    written = io::json_text(read);
  } catch (const json::type_error&) {
    return 0;  // text that is no valid UTF-8: the files refuse it before parsing
  }
  const json again = io::parse_state_json(written, record_depth);
  FUZZ_CHECK(io::json_text(again) == written);
  if (!holds_unusable(read)) FUZZ_CHECK(again == read);
  return 0;
}
