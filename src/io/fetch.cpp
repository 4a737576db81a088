// libcurl and iconv behind fetch.hpp.
#include "io/fetch.hpp"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "text/utf8.hpp"

namespace velmora::io {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// A charset name as servers and iconv variously spell it ("UTF-16le",
// "utf_16", "ucs-2be"): lower case, without "-" and "_".
std::string squeezed_name(std::string_view charset) {
  std::string out;
  for (char c : charset)
    if (c != '-' && c != '_') out += ascii_lower(c);
  return out;
}

std::string_view trim_ascii(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// curl_global_init is not thread-safe; run it once, before the first handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw fetch_error("The network library could not be started.");
  });
}

struct easy_deleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct slist_deleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using clock = std::chrono::steady_clock;

struct transfer {
  const std::function<void(std::string_view)>* sink = nullptr;
  std::exception_ptr sink_error;  // what the sink threw; rethrown after the transfer
  std::uint64_t received = 0;
  std::uint64_t max_bytes = 0;
  std::string reason;  // reason phrase of the last status line
  clock::time_point started = clock::now();
  clock::time_point last_data = clock::now();
  std::chrono::milliseconds data_wait{};
  std::chrono::milliseconds total{};
  std::stop_token stop;
  bool stalled = false, too_long = false, too_big = false, stopped = false;
};

// Returning less than was given makes libcurl end the transfer with an error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  const size_t n = size * count;
  if (t->stop.stop_requested()) {
    t->stopped = true;
    return 0;
  }
  t->last_data = clock::now();
  t->received += n;
  if (t->received > t->max_bytes) {
    t->too_big = true;
    return 0;
  }
  try {
    (*t->sink)(std::string_view(data, n));
  } catch (...) {
    t->sink_error = std::current_exception();
    return 0;
  }
  return n;
}

// "1000 bytes", "256 MB": the limit as a reader takes it in.
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t mb = 1024 * 1024;
  if (bytes >= mb && bytes % mb == 0) return std::to_string(bytes / mb) + " MB";
  return std::to_string(bytes) + " bytes";
}

// libcurl's own low-speed limit averages over several seconds, so a stall
// after a burst of data would run long past the limit; this ends the transfer
// once no byte has come for the whole wait, or once the whole fetch has taken
// too long. libcurl calls it at least about once a second while it waits.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(user);
  if (t->stop.stop_requested()) {
    t->stopped = true;
    return 1;
  }
  const auto now = clock::now();
  if (now - t->started >= t->total) {
    t->too_long = true;
    return 1;
  }
  if (now - t->last_data < t->data_wait) return 0;
  t->stalled = true;
  return 1;
}

std::string seconds_text(std::chrono::milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", std::chrono::duration<double>(ms).count());
  return text;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found"),
// so an error names it as the server gave it.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  const std::string_view line(data, size * count);
  static_cast<transfer*>(user)->last_data = clock::now();
  if (line.substr(0, 5) == "HTTP/") {
    auto& reason = static_cast<transfer*>(user)->reason;
    reason.clear();
    const auto sp1 = line.find(' ');
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 != std::string_view::npos) reason = std::string(trim_ascii(line.substr(sp2 + 1)));
  }
  return size * count;
}

template <class T>
void set(CURL* h, CURLoption option, T value) {
  if (curl_easy_setopt(h, option, value) != CURLE_OK)
    throw fetch_error("The network library refused a setting.");
}

// A charset name as a server may write it, or nothing we would hand to
// iconv: its names are short and plain, and "//" suffixes change what it does.
bool plain_charset_name(std::string_view name) {
  if (name.empty() || name.size() > 40) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':' || c == '+';
  });
}

class iconv_handle {
 public:
  explicit iconv_handle(iconv_t cd) : cd_(cd) {}
  ~iconv_handle() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  iconv_handle(const iconv_handle&) = delete;
  iconv_handle& operator=(const iconv_handle&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

iconv_t open_decoder(const std::string& charset) {
  iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) return cd;
  // Servers write "latin-1" where iconv knows "latin1".
  return iconv_open("UTF-32LE", squeezed_name(charset).c_str());
}

void append_utf32le(std::u32string& out, const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i + k])); };
    out += b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
  }
}

}  // namespace

http_response http_get(const std::string& url, const fetch_limits& limits) {
  std::string body;
  http_response response = http_get_to(url, limits, [&body](std::string_view piece) { body.append(piece); });
  response.body = std::move(body);
  return response;
}

http_response http_get_to(const std::string& url, const fetch_limits& limits,
                          const std::function<void(std::string_view)>& sink, std::stop_token stop) {
  if (stop.stop_requested()) throw fetch_error("The download was stopped.");
  global_init();
  std::unique_ptr<CURL, easy_deleter> handle(curl_easy_init());
  if (!handle) throw fetch_error("The network library could not make a request.");
  CURL* h = handle.get();
  transfer got;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string agent = "User-Agent: " + std::string(USER_AGENT);
  std::unique_ptr<curl_slist, slist_deleter> headers(curl_slist_append(nullptr, agent.c_str()));
  if (!headers) throw fetch_error("The network library could not make a request.");

  set(h, CURLOPT_URL, url.c_str());
  set(h, CURLOPT_HTTPGET, 1L);
  set(h, CURLOPT_HTTPHEADER, headers.get());
  set(h, CURLOPT_ERRORBUFFER, error_text);
  set(h, CURLOPT_NOSIGNAL, 1L);
  const char* protocols = limits.https_only ? "https" : "http,https";
  set(h, CURLOPT_PROTOCOLS_STR, protocols);
  set(h, CURLOPT_FOLLOWLOCATION, 1L);
  set(h, CURLOPT_MAXREDIRS, limits.max_redirects);
  set(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  got.sink = &sink;
  set(h, CURLOPT_SSL_VERIFYPEER, 1L);
  set(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca && *ca) set(h, CURLOPT_CAINFO, ca);
  set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  got.data_wait = limits.data_wait;
  got.total = limits.total;
  got.max_bytes = limits.max_bytes;
  got.stop = std::move(stop);
  set(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  set(h, CURLOPT_NOPROGRESS, 0L);
  set(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  set(h, CURLOPT_XFERINFODATA, &got);
  set(h, CURLOPT_WRITEFUNCTION, on_body);
  set(h, CURLOPT_WRITEDATA, &got);
  set(h, CURLOPT_HEADERFUNCTION, on_header);
  set(h, CURLOPT_HEADERDATA, &got);

  got.started = got.last_data = clock::now();
  const CURLcode rc = curl_easy_perform(h);
  if (got.stopped) throw fetch_error("The download was stopped.");
  if (got.too_big || rc == CURLE_FILESIZE_EXCEEDED)
    throw fetch_error("The download is larger than the limit of " + size_text(limits.max_bytes) + ".");
  // A time-out after the connection was made, with data still coming, can only
  // be the limit on the whole fetch; libcurl's clock may reach it a moment
  // before ours does.
  curl_off_t connect_time = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
  const bool whole_fetch_timed_out = rc == CURLE_OPERATION_TIMEDOUT && !got.stalled &&
                                     (connect_time > 0 || clock::now() - got.started >= limits.total);
  if (got.too_long || whole_fetch_timed_out)
    throw fetch_error("Timed out: the document took longer than " + seconds_text(limits.total) +
                      " seconds to arrive.");
  if (got.stalled) throw fetch_error("Timed out: no data came for " + seconds_text(limits.data_wait) + " seconds.");
  if (got.sink_error) std::rethrow_exception(got.sink_error);
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && limits.https_only) {
    long redirects = 0;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (redirects > 0 || next) throw fetch_error("The server sent the download on to an address that is not HTTPS.");
    throw fetch_error("Only HTTPS addresses are allowed.");
  }
  if (rc != CURLE_OK) {
    std::string why = error_text[0] ? error_text : curl_easy_strerror(rc);
    if (rc == CURLE_OPERATION_TIMEDOUT) why = "Timed out: " + why;
    throw fetch_error(why);
  }
  http_response response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status >= 400) {
    std::string why = "HTTP error " + std::to_string(response.status);
    if (!got.reason.empty()) why += ": " + got.reason;
    throw fetch_error(why);
  }
  const char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.content_type = type;
  return response;
}

std::string charset_of(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    const std::size_t next = content_type.find(';', semi + 1);
    std::string_view param = trim_ascii(content_type.substr(semi + 1, next == std::string_view::npos ? std::string_view::npos : next - semi - 1));
    const std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower(trim_ascii(param.substr(0, eq))) == "charset") {
      std::string_view value = trim_ascii(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) return lower(value);
    }
    semi = next;
  }
  return "utf-8";
}

namespace {

// UTF-16 and UTF-32 by hand: iconv stops at a bad code unit, and skipping a
// byte there would misalign all that follows. Each bad unit becomes U+FFFD
// alone. Without a stated byte order a leading byte-order mark decides it
// and is dropped; without one, big-endian.
struct unicode_form {
  int unit = 0;  // 2 or 4 bytes
  std::optional<bool> big_endian;  // not stated: from the byte-order mark
};

// Every name of UTF-16, UTF-32 and their UCS forms that a server may send or
// that iconv would take, squeezed. Those that state no byte order read the
// byte-order mark, else big-endian.
std::optional<unicode_form> unicode_form_of(std::string_view squeezed) {
  constexpr unicode_form utf16{2, std::nullopt}, utf16be{2, true}, utf16le{2, false};
  constexpr unicode_form utf32{4, std::nullopt}, utf32be{4, true}, utf32le{4, false};
  static const std::pair<std::string_view, unicode_form> forms[] = {
      {"utf16", utf16}, {"ucs2", utf16}, {"unicode", utf16}, {"csunicode", utf16}, {"csutf16", utf16},
      {"iso10646ucs2", utf16},
      {"utf16be", utf16be}, {"ucs2be", utf16be}, {"unicodebig", utf16be}, {"csutf16be", utf16be},
      {"utf16le", utf16le}, {"ucs2le", utf16le}, {"unicodelittle", utf16le}, {"csutf16le", utf16le},
      {"utf32", utf32}, {"ucs4", utf32}, {"csucs4", utf32}, {"csutf32", utf32}, {"iso10646ucs4", utf32},
      {"iso10646", utf32}, {"106461:1993", utf32},
      {"utf32be", utf32be}, {"ucs4be", utf32be}, {"csutf32be", utf32be},
      {"utf32le", utf32le}, {"ucs4le", utf32le}, {"csutf32le", utf32le}};
  for (const auto& [name, form] : forms)
    if (squeezed == name) return form;
  return std::nullopt;
}

std::u32string decode_unicode_form(std::string_view body, unicode_form form) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(body[i])); };
  const auto unit_at = [&](std::size_t i, bool big) {
    char32_t v = 0;
    for (int k = 0; k < form.unit; ++k) v |= byte(i + k) << (8 * (big ? form.unit - 1 - k : k));
    return v;
  };
  std::size_t i = 0;
  bool big = form.big_endian.value_or(true);
  if (!form.big_endian && body.size() >= static_cast<std::size_t>(form.unit)) {
    if (unit_at(0, true) == 0xFEFF) {
      big = true;
      i = form.unit;
    } else if (unit_at(0, false) == 0xFEFF) {
      big = false;
      i = form.unit;
    }
  }
  const std::size_t n = static_cast<std::size_t>(form.unit);
  std::u32string out;
  out.reserve(body.size() / n);
  for (; i + n <= body.size(); i += n) {
    const char32_t u = unit_at(i, big);
    if (form.unit == 4) {
      out += (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) ? U'\uFFFD' : u;
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 2 * n <= body.size() && unit_at(i + n, big) >= 0xDC00 &&
               unit_at(i + n, big) <= 0xDFFF) {
      out += 0x10000 + ((u - 0xD800) << 10) + (unit_at(i + n, big) - 0xDC00);
      i += n;
    } else {
      out += (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u;
    }
  }
  if (i < body.size()) out += U'\uFFFD';  // the body ends inside a unit
  text::sanitize(out);
  return out;
}

}  // namespace

std::u32string decode_body(std::string_view body, std::string_view charset_name) {
  const std::string charset = lower(charset_name);
  const std::string squeezed = squeezed_name(charset);
  if (squeezed == "utf8") return text::from_utf8_lossy(body);
  if (squeezed == "utf8sig") {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    return text::from_utf8_lossy(body);
  }
  if (const auto form = unicode_form_of(squeezed)) return decode_unicode_form(body, *form);
  if (!plain_charset_name(charset)) throw fetch_error("Unknown text encoding: " + std::string(charset_name));
  iconv_handle cd(open_decoder(charset));
  if (!cd.ok()) throw fetch_error("Unknown text encoding: " + std::string(charset_name));

  std::u32string out;
  out.reserve(body.size());
  char buffer[16384];
  char* in = const_cast<char*>(body.data());
  std::size_t in_left = body.size();
  bool flushing = false;
  for (;;) {
    char* o = buffer;
    std::size_t o_left = sizeof buffer;
    const std::size_t r = flushing ? iconv(cd.get(), nullptr, nullptr, &o, &o_left)
                                   : iconv(cd.get(), &in, &in_left, &o, &o_left);
    const int err = errno;
    append_utf32le(out, buffer, sizeof buffer - o_left);
    if (r != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;  // input done; let a stateful decoder finish
      continue;
    }
    if (err == E2BIG) continue;
    out += U'\uFFFD';
    if (err == EILSEQ && in_left > 0) {
      ++in;
      --in_left;
      continue;
    }
    break;  // EINVAL: the body ends inside a sequence
  }
  text::sanitize(out);
  return out;
}

std::u32string fetch_text(const std::string& url, const fetch_limits& limits) {
  const http_response response = http_get(url, limits);
  return decode_body(response.body, charset_of(response.content_type));
}

}  // namespace velmora::io
