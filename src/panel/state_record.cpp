// Building and reading the tab state record.
#include "panel/state_record.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::panel {
namespace {

using json = nlohmann::ordered_json;
// The saturation bounds for every conversion below.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

json text_or_null(const std::optional<std::u32string>& s) {
  return s ? json(text::to_utf8(*s)) : json(nullptr);
}

// Decodes lossily and trims; an optional sign, then digits only. Empty digits or any non-digit
// throws, even after saturation, since the digit test runs before the saturated skip.
std::int64_t parse_decimal(const std::string& utf8) {
  const std::u32string whole = text::from_utf8_lossy(utf8);
  std::u32string_view s = text::trim(whole);
  bool negative = false;
  if (!s.empty() && (s.front() == U'+' || s.front() == U'-')) {
    negative = s.front() == U'-';
    s.remove_prefix(1);
  }
  if (s.empty()) throw std::invalid_argument("not a whole number: \"" + utf8 + "\"");
  // Accumulated toward the sign so that the most negative value fits.
  std::int64_t n = 0;
  bool saturated = false;
  for (char32_t c : s) {
    if (c < U'0' || c > U'9') throw std::invalid_argument("not a whole number: \"" + utf8 + "\"");
    const int digit = static_cast<int>(c - U'0');
    if (saturated) continue;
    // Tested before multiplying, so the step cannot overflow: for "-9223372036854775808" the last
    // step has n = -922337203685477580 and digit 8, (MIN + 8) / 10 equals n, and n * 10 - 8 is
    // exactly MIN.
    if (negative ? n < (MIN + digit) / 10 : n > (MAX - digit) / 10) {
      saturated = true;
      n = negative ? MIN : MAX;
      continue;
    }
    n = n * 10 + (negative ? -digit : digit);
  }
  return n;
}

}  // namespace

// ordered_json keeps insertion order, so the keys are stored in the order written here.
json state_record(const tab_state& st) {
  json record = json::object();
  record["path"] = text_or_null(st.path);
  record["source_url"] = text_or_null(st.source_url);
  record["content"] = text::to_utf8(st.content);
  record["changed"] = st.changed;
  record["readonly"] = st.readonly;
  record["editor_position"] = st.editor_position;
  record["reader_source_position"] = st.reader_source_position;
  record["untitled_name"] = text::to_utf8(st.untitled_name);
  record["file"] = st.file;
  return record;
}

bool truthy(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return false;
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    // Any comparison with NaN is unequal, so NaN != 0.0 holds and NaN reads as true.
    case json::value_t::number_float: return v.get<double>() != 0.0;  // NaN counts as true
    case json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
    case json::value_t::binary: return !v.empty();
    case json::value_t::discarded: return false;
  }
  return false;
}

std::int64_t whole_number(const json& v) {
  switch (v.type()) {
    case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
    case json::value_t::number_integer: return v.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      // An unsigned value above the signed maximum saturates rather than wrapping.
      return u > static_cast<std::uint64_t>(MAX) ? MAX : static_cast<std::int64_t>(u);
    }
    case json::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isnan(d)) throw std::invalid_argument("not a whole number: NaN");
      const double t = std::trunc(d);
      // 2^63 is exactly representable; anything at or beyond it saturates.
      if (t >= 9223372036854775808.0) return MAX;
      // -2^63 itself passes this test and converts exactly; only values below it saturate to MIN.
      if (t < -9223372036854775808.0) return MIN;
      return static_cast<std::int64_t>(t);
    }
    case json::value_t::string: return parse_decimal(v.get_ref<const std::string&>());
    // How the state files hold a number beyond a double's range.
    case json::value_t::binary: throw std::invalid_argument("not a whole number: a number out of range");
    // Null, arrays, objects and discarded values reach here and throw, naming the JSON type.
    default: throw std::invalid_argument(std::string("not a whole number: ") + v.type_name());
  }
}

std::size_t clamp_position(std::int64_t n, std::size_t last) {
  // Zero and negatives go to 0; a positive value is compared as unsigned, so it cannot be mistaken
  // for a negative one.
  if (n <= 0) return 0;
  return static_cast<std::uint64_t>(n) > last ? last : static_cast<std::size_t>(n);
}

}  // namespace velmora::panel
