// Writing and reading the state files' JSON.
#include "io/json_store.hpp"

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "io/documents_io.hpp"
#include "io/posix_file.hpp"
#include "text/utf8.hpp"

namespace velmora::io {
namespace {

// The subtypes of the binary values that stand for unusable source text; a
// parser never makes a binary value of its own.
enum : std::uint8_t { TOO_DEEP = 1, OUT_OF_RANGE = 2, UNREADABLE = 3 };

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

// A list or map that stands `record_depth` levels down: its stretch of the
// source, whether it goes too deep, and the brackets that close everything
// open around it, innermost first.
struct record_span {
  std::size_t begin;
  std::size_t end;
  bool too_deep;
  std::string closers;
};

// What the parser must not meet as it is: numbers beyond range, and the
// records that go too deep or cannot be read on their own. Every number of
// the source outside such a record counts toward the ordinals.
struct scan_result {
  std::size_t end = 0;  // the source ends at a NUL byte outside any value
  std::vector<std::size_t> numbers;  // start of every number, for the ordinals
  std::vector<record_span> records;
  std::vector<std::pair<std::size_t, std::size_t>> out_of_range_numbers;
  bool too_deep_outside_records = false;
};

scan_result scan(std::string_view text, std::size_t record_depth) {
  scan_result r;
  std::size_t depth = 0;
  std::string open;  // the brackets open above the records
  std::size_t record_start = std::string_view::npos;
  bool record_too_deep = false;
  std::size_t i = 0;
  for (; i < text.size();) {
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
    } else if (c == '\0' && depth == 0) {
      // The parser takes a NUL byte for the end of its input (a file padded
      // with zeros still reads); nothing after it counts.
      break;
    } else if (c == '[' || c == '{') {
      if (record_depth > 0 && depth == record_depth) {
        record_start = i;
        record_too_deep = false;
      }
      if (depth < record_depth) open += c;
      if (++depth > MAX_JSON_DEPTH) {
        if (record_start != std::string_view::npos)
          record_too_deep = true;
        else
          r.too_deep_outside_records = true;
      }
      ++i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
      if (open.size() > depth) open.pop_back();
      ++i;
      if (record_start != std::string_view::npos && depth == record_depth) {
        std::string closers;
        for (auto b = open.rbegin(); b != open.rend(); ++b) closers += *b == '[' ? ']' : '}';
        r.records.push_back({record_start, i, record_too_deep, std::move(closers)});
        record_start = std::string_view::npos;
      }
    } else if (c == '-' || is_digit(c)) {
      const std::size_t start = i;
      while (i < text.size() && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E' ||
                                 text[i] == '+' || text[i] == '-'))
        ++i;
      const std::string_view token = text.substr(start, i - start);
      r.numbers.push_back(start);
      if (json_number(token) && out_of_range(token)) r.out_of_range_numbers.emplace_back(start, i);
    } else {
      ++i;
    }
  }
  r.end = i;
  return r;
}

// The stretches read as unusable values, in source order, for the records
// whose `why` is not 0: a cut record stands for one number in the parsed
// text and hides the numbers inside it.
std::vector<replaced> cuts_of(const scan_result& r, const std::vector<std::uint8_t>& why) {
  std::vector<replaced> cuts;
  std::size_t ordinal = 0, n = 0, o = 0;
  for (std::size_t k = 0; k < r.records.size(); ++k) {
    if (why[k] == 0) continue;
    const record_span& record = r.records[k];
    for (; n < r.numbers.size() && r.numbers[n] < record.begin; ++n, ++ordinal)
      if (o < r.out_of_range_numbers.size() && r.out_of_range_numbers[o].first == r.numbers[n])
        cuts.push_back({r.numbers[n], r.out_of_range_numbers[o++].second, OUT_OF_RANGE, ordinal});
    while (n < r.numbers.size() && r.numbers[n] < record.end) ++n;
    while (o < r.out_of_range_numbers.size() && r.out_of_range_numbers[o].first < record.end) ++o;
    cuts.push_back({record.begin, record.end, why[k], ordinal++});
  }
  for (; n < r.numbers.size(); ++n, ++ordinal)
    if (o < r.out_of_range_numbers.size() && r.out_of_range_numbers[o].first == r.numbers[n])
      cuts.push_back({r.numbers[n], r.out_of_range_numbers[o++].second, OUT_OF_RANGE, ordinal});
  return cuts;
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

bool valid_syntax(const std::string& text, std::string& error) {
  syntax_check check;
  if (json::sax_parse(text, &check)) return true;
  error = check.error;
  return false;
}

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

// A key as the log quotes it: escaped as JSON escapes it, a long one cut.
std::string quoted_key(const std::string& key) {
  constexpr std::size_t most = 40;
  const bool cut = key.size() > most;
  std::string quoted = json(cut ? key.substr(0, most) : key).dump(-1, ' ', false, json::error_handler_t::replace);
  if (cut) quoted.insert(quoted.size() - 1, "...");
  return quoted;
}

// Watches the parser's events for a key that stands twice in one map: the
// parser keeps the later value in the earlier place, and the earlier value
// (a stored tab's whole text, say) would be gone without a trace.
class key_twice_finder {
 public:
  void see(json::parse_event_t event, const json& parsed) {
    if (!found_.empty()) return;
    switch (event) {
      case json::parse_event_t::object_start:
        open_.push_back({true});
        break;
      case json::parse_event_t::array_start:
        open_.push_back({false});
        break;
      case json::parse_event_t::key: {
        level& map = open_.back();
        map.key = parsed.get<std::string>();
        if (!map.keys.insert(map.key).second) found_ = describe();
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        open_.pop_back();
        element_done();
        break;
      case json::parse_event_t::value:
        element_done();
        break;
    }
  }
  // "the key "content" written twice in ["documents"][0]", or empty.
  const std::string& found() const { return found_; }

 private:
  struct level {
    bool map;
    std::set<std::string> keys = {};
    std::string key = {};     // in a map: the key of the value being read
    std::size_t index = 0;    // in a list: the element being read
  };
  void element_done() {
    if (!open_.empty() && !open_.back().map) ++open_.back().index;
  }
  std::string describe() const {
    std::string where;
    for (std::size_t i = 0; i + 1 < open_.size(); ++i)
      where += open_[i].map ? "[" + quoted_key(open_[i].key) + "]" : "[" + std::to_string(open_[i].index) + "]";
    return "the key " + quoted_key(open_.back().key) + " written twice " + (where.empty() ? "at the top" : "in " + where);
  }

  std::vector<level> open_;
  std::string found_;
};

// parse_state_json, which also tells of a key written twice in one map
// (outside the records read as unusable, which are written back as they
// stand) when `twice` is given.
json parse_text(std::string_view text, std::size_t record_depth, std::string* twice);

}  // namespace

std::string json_text(const json& value) {
  std::string out;
  write_value(out, value, 0);
  return out;
}

json parse_state_json(std::string_view text, std::size_t record_depth) {
  return parse_text(text, record_depth, nullptr);
}

namespace {

json parse_text(std::string_view text, std::size_t record_depth, std::string* twice) {
  const scan_result found = scan(text, record_depth);
  text = text.substr(0, found.end);
  std::vector<std::uint8_t> why(found.records.size(), 0);
  for (std::size_t k = 0; k < why.size(); ++k)
    if (found.records[k].too_deep) why[k] = TOO_DEEP;

  // Numbers beyond range are syntax the parser refuses; everything else of
  // the source must be valid JSON, the too-deep records included. Failing
  // that, a record that is no valid JSON (or UTF-8) on its own spoils only
  // itself.
  std::string error;
  if (!valid_syntax(with_zeros(text, found.out_of_range_numbers), error)) {
    if (record_depth == 0) throw json_file_error("not valid JSON (" + error + ")");
    std::size_t o = 0;
    for (std::size_t k = 0; k < why.size(); ++k) {
      const record_span& record = found.records[k];
      std::vector<std::pair<std::size_t, std::size_t>> inside;
      for (; o < found.out_of_range_numbers.size() && found.out_of_range_numbers[o].first < record.end; ++o)
        if (found.out_of_range_numbers[o].first >= record.begin)
          inside.emplace_back(found.out_of_range_numbers[o].first - record.begin,
                              found.out_of_range_numbers[o].second - record.begin);
      std::string ignored;
      if (!valid_syntax(with_zeros(text.substr(record.begin, record.end - record.begin), inside), ignored))
        why[k] = UNREADABLE;
    }
  }
  const std::vector<replaced> cuts = cuts_of(found, why);
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
  for (const replaced& cut : cuts) stretches.emplace_back(cut.begin, cut.end);
  const std::string parsed_text = with_zeros(text, stretches);
  if (!error.empty() && !valid_syntax(parsed_text, error)) throw json_file_error("not valid JSON (" + error + ")");
  if (found.too_deep_outside_records)
    throw json_file_error("nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");

  std::size_t ordinal = 0;
  auto next = cuts.begin();
  key_twice_finder keys;
  const json::parser_callback_t mark = [&](int, json::parse_event_t event, json& parsed) {
    if (twice) keys.see(event, parsed);
    if (event != json::parse_event_t::value || !parsed.is_number()) return true;
    if (next != cuts.end() && next->ordinal == ordinal) {
      parsed = unusable(text.substr(next->begin, next->end - next->begin), next->why);
      ++next;
    }
    ++ordinal;
    return true;
  };
  try {
    json value = json::parse(parsed_text, mark);
    if (twice) *twice = keys.found();
    return value;
  } catch (const json::exception& e) {
    throw json_file_error(std::string("not valid JSON (") + e.what() + ")");
  }
}

}  // namespace

state_json_read read_state_json(std::string_view text, std::size_t record_depth) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::string lost;
  try {
    std::string twice;
    json value = parse_text(text, record_depth, &twice);
    // The parser keeps one of the values; the file holds both.
    if (!twice.empty()) lost = "not in the form the program writes (" + twice + ")";
    return {std::move(value), std::move(lost)};
  } catch (const json_file_error& e) {
    lost = e.what();
  }
  // Cut short or damaged between records: the records before the damage,
  // with what was open around them closed. The longest such text that reads
  // is found by halving, as every shorter one then reads too.
  const scan_result found = scan(text, record_depth);
  const auto candidate = [&](std::size_t k) {
    const record_span& record = found.records[k];
    return std::string(text.substr(0, record.end)) + record.closers;
  };
  json best;
  std::size_t lo = 0, hi = found.records.size();  // the texts up to a record before lo read, from hi on not
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    try {
      best = parse_state_json(candidate(mid), record_depth);
      lo = mid + 1;
    } catch (const json_file_error&) {
      hi = mid;
    }
  }
  // The last text that read is the one of record lo - 1; none read when lo
  // is 0, and `best` is still null.
  return {std::move(best), std::move(lost)};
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

namespace {

state_json_read read_file(const std::filesystem::path& path, std::size_t record_depth) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found ||
      (!ec && status.type() != std::filesystem::file_type::regular))
    return {};
  std::string bytes;
  try {
    bytes = read_regular_file(path);
  } catch (const document_error& e) {
    return {json(), e.what()};
  }
  if (bytes.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string::npos) return {};
  state_json_read read = read_state_json(bytes, record_depth);
  if (!read.lost.empty()) read.lost = "The file is " + read.lost + ": " + path.string();
  return read;
}

}  // namespace

state_json_read read_state_file(const std::filesystem::path& path, std::size_t record_depth) noexcept {
  try {
    return read_file(path, record_depth);
  } catch (const std::exception& e) {  // out of memory, say
    try {
      return {json(), "Cannot read " + path.string() + ": " + e.what()};
    } catch (...) {
    }
  }
  return {json(), "Cannot read the file"};
}

std::optional<std::filesystem::path> keep_unreadable_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::string bytes;
  try {
    bytes = read_regular_file(file);
  } catch (const document_error& e) {
    throw std::runtime_error(std::string("Cannot keep the file that could not be read: ") + e.what());
  }
  char stamp[32] = "";
  const time_t now = time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local)) strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &local);
  const std::string base = file.filename().string() + ".unreadable-" + stamp;
  for (int n = 1; n <= 1000; ++n) {
    const std::filesystem::path copy = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    const auto fail = [&](int err) {
      throw std::runtime_error("Cannot keep the file that could not be read as " + copy.string() + ": " +
                               std::strerror(err));
    };
    if (fd < 0) fail(errno);
    fd_guard guard(fd);
    int err = write_all(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (err == 0 && guard.close() != 0) err = errno;
    if (err != 0) {
      ::unlink(copy.c_str());
      fail(err);
    }
    // The copy's name on disk before the file it keeps is replaced.
    fd_guard folder(::open(copy.parent_path().empty() ? "." : copy.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return copy;
  }
  throw std::runtime_error("Cannot keep the file that could not be read: too many kept copies of " + file.string());
}

std::string keep_before_replacing(const std::filesystem::path& file, std::string& unread) {
  if (unread.empty()) return {};
  const std::optional<std::filesystem::path> copy = keep_unreadable_file(file);
  std::string entry;
  // The parser's message quotes the bytes it met, which need not be UTF-8.
  if (copy) entry = text::to_utf8(text::from_utf8_lossy(unread + "; it is kept as " + copy->string()));
  unread.clear();
  return entry;
}

std::optional<std::string> key_not_in(const json& value, const json& model) {
  for (auto it = value.begin(); it != value.end(); ++it)
    if (!model.contains(it.key())) return it.key();
  return std::nullopt;
}

bool is_unusable(const json& value) { return value.is_binary(); }

std::string unusable_reason(const json& value) {
  if (!value.is_binary()) return std::string(value.is_structured() ? "an " : "a ") + value.type_name();
  if (value.get_binary().subtype() == UNREADABLE) return "a record that cannot be read";
  if (value.get_binary().subtype() == TOO_DEEP)
    return "nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels";
  const auto& bytes = value.get_binary();
  std::string number(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 40)));
  if (bytes.size() > 40) number += "...";
  return "a number out of range (" + number + ")";
}

}  // namespace velmora::io
