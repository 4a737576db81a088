// Writing and reading the state files' JSON.
#include "io/json_store.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "io/documents_io.hpp"
#include "text/utf8.hpp"

namespace velmora::io {
namespace {

// The subtypes of the binary values that stand for unusable source text; a
// parser never makes a binary value of its own.
enum : std::uint8_t { TOO_DEEP = 1, OUT_OF_RANGE = 2 };

void write_value(std::string& out, const json& value, std::size_t indent) {
  const auto scalar = [](const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::strict); };
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    out.append(bytes.begin(), bytes.end());
    return;
  }
  if (!value.is_structured()) {
    out += scalar(value);
    return;
  }
  const bool map = value.is_object();
  if (value.empty()) {
    out += map ? "{}" : "[]";
    return;
  }
  out += map ? "{\n" : "[\n";
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out += ",\n";
    first = false;
    out.append(indent + 2, ' ');
    if (map) {
      out += scalar(json(it.key()));
      out += ": ";
    }
    write_value(out, it.value(), indent + 2);
  }
  out += '\n';
  out.append(indent, ' ');
  out += map ? '}' : ']';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `token` is one whole JSON number.
bool json_number(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// Whether the number is beyond a double's range, which nlohmann's parser
// refuses for the whole text. Read as the parser reads it, whatever the
// process's locale.
bool out_of_range(std::string_view token) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string s(token);
  return std::isinf(strtod_l(s.c_str(), nullptr, c_locale));
}

// A stretch of the source read as one unusable value.
struct replaced {
  std::size_t begin;
  std::size_t end;
  std::uint8_t why;
  std::size_t ordinal = 0;  // among the numbers of the text handed to the parser
};

// Everything of the source the parser must not meet as it is, in source
// order: numbers beyond range, and the records that go too deep (the
// numbers inside those are dropped with them). Every number of the source
// outside a too-deep record counts toward the ordinals.
struct scan_result {
  std::vector<replaced> cuts;
  std::vector<std::pair<std::size_t, std::size_t>> out_of_range_numbers;  // for the check of the whole text
  bool too_deep_outside_records = false;
};

scan_result scan(std::string_view text, std::size_t record_depth) {
  scan_result r;
  std::vector<std::size_t> numbers;  // start of every number, for the ordinals
  std::vector<replaced> records;
  std::size_t depth = 0;
  std::size_t record_start = std::string_view::npos;
  bool record_too_deep = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
        } else if (text[i] == '"') {
          ++i;
          break;
        }
      }
    } else if (c == '[' || c == '{') {
      if (record_depth > 0 && depth == record_depth) {
        record_start = i;
        record_too_deep = false;
      }
      if (++depth > MAX_JSON_DEPTH) {
        if (record_start != std::string_view::npos)
          record_too_deep = true;
        else
          r.too_deep_outside_records = true;
      }
      ++i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
      ++i;
      if (record_start != std::string_view::npos && depth == record_depth) {
        if (record_too_deep) records.push_back({record_start, i, TOO_DEEP});
        record_start = std::string_view::npos;
      }
    } else if (c == '-' || is_digit(c)) {
      const std::size_t start = i;
      while (i < text.size() && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                                 text[i] == '+' || text[i] == '-'))
        ++i;
      const std::string_view token = text.substr(start, i - start);
      numbers.push_back(start);
      if (json_number(token) && out_of_range(token)) r.out_of_range_numbers.emplace_back(start, i);
    } else {
      ++i;
    }
  }

  // Merge in source order: a too-deep record stands for one number in the
  // parsed text, and hides the numbers inside it.
  std::size_t ordinal = 0, n = 0, o = 0;
  for (const replaced& record : records) {
    for (; n < numbers.size() && numbers[n] < record.begin; ++n, ++ordinal)
      if (o < r.out_of_range_numbers.size() && r.out_of_range_numbers[o].first == numbers[n])
        r.cuts.push_back({numbers[n], r.out_of_range_numbers[o++].second, OUT_OF_RANGE, ordinal});
    while (n < numbers.size() && numbers[n] < record.end) ++n;
    while (o < r.out_of_range_numbers.size() && r.out_of_range_numbers[o].first < record.end) ++o;
    r.cuts.push_back({record.begin, record.end, TOO_DEEP, ordinal++});
  }
  for (; n < numbers.size(); ++n, ++ordinal)
    if (o < r.out_of_range_numbers.size() && r.out_of_range_numbers[o].first == numbers[n])
      r.cuts.push_back({numbers[n], r.out_of_range_numbers[o++].second, OUT_OF_RANGE, ordinal});
  return r;
}

// The parser's verdict on the text without building anything: its check
// keeps its own stack, so any depth is safe.
struct syntax_check {
  std::string error;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = e.what();
    return false;
  }
};

// The source with each stretch put as the number 0.
std::string with_zeros(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& stretches) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const auto& [begin, end] : stretches) {
    out.append(text.substr(at, begin - at));
    out += '0';
    at = end;
  }
  out.append(text.substr(at));
  return out;
}

json unusable(std::string_view source, std::uint8_t why) {
  return json::binary(json::binary_t::container_type(source.begin(), source.end()), why);
}

}  // namespace

std::string json_text(const json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

json parse_state_json(std::string_view text, std::size_t record_depth) {
  // The parser takes a NUL byte for the end of its input (a file padded with
  // zeros still reads); nothing after it may count toward depth or numbers.
  text = text.substr(0, text.find('\0'));
  const scan_result found = scan(text, record_depth);

  // Numbers beyond range are syntax the parser refuses; everything else of
  // the source must be valid JSON, the too-deep records included.
  syntax_check check;
  if (!json::sax_parse(with_zeros(text, found.out_of_range_numbers), &check))
    throw json_file_error("not valid JSON (" + check.error + ")");
  if (found.too_deep_outside_records)
    throw json_file_error("nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");

  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  for (const replaced& cut : found.cuts) stretches.emplace_back(cut.begin, cut.end);
  std::size_t ordinal = 0;
  auto next = found.cuts.begin();
  const json::parser_callback_t mark = [&](int, json::parse_event_t event, json& parsed) {
    if (event != json::parse_event_t::value || !parsed.is_number()) return true;
    if (next != found.cuts.end() && next->ordinal == ordinal) {
      parsed = unusable(text.substr(next->begin, next->end - next->begin), next->why);
      ++next;
    }
    ++ordinal;
    return true;
  };
  try {
    return json::parse(with_zeros(text, stretches), mark);
  } catch (const json::exception& e) {
    throw json_file_error(std::string("not valid JSON (") + e.what() + ")");
  }
}

json read_json_file(const std::filesystem::path& path, std::size_t record_depth) {
  std::string bytes;
  try {
    bytes = read_regular_file(path);
  } catch (const document_error& e) {
    throw json_file_error(e.what());
  }
  // The parser would skip a byte-order mark by itself; the files never have one.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    throw json_file_error("The file begins with a byte-order mark: " + path.string());
  try {
    (void)text::from_utf8(bytes);
  } catch (const text::utf8_error& e) {
    throw json_file_error(std::string("The file is not valid UTF-8 (") + e.what() + "): " + path.string());
  }
  try {
    return parse_state_json(bytes, record_depth);
  } catch (const json_file_error& e) {
    throw json_file_error(std::string("The file is ") + e.what() + ": " + path.string());
  }
}

bool is_unusable(const json& value) { return value.is_binary(); }

std::string unusable_reason(const json& value) {
  if (!value.is_binary()) return std::string(value.is_structured() ? "an " : "a ") + value.type_name();
  if (value.get_binary().subtype() == TOO_DEEP)
    return "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
  const auto& bytes = value.get_binary();
  std::string number(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 40)));
  if (bytes.size() > 40) number += "...";
  return "a number out of range (" + number + ")";
}

}  // namespace velmora::io
