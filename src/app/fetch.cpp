// HTTP through libcurl; decoding through our UTF-8 boundary or iconv.
#include "app/fetch.hpp"

#include <curl/curl.h>
#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "text/utf8.hpp"

namespace velmora::app {
namespace {

using clock = std::chrono::steady_clock;

// http_get drives one libcurl transfer whose callbacks share a transfer record. on_body collects
// the bytes and on_header keeps the last Content-Type. Those two callbacks and on_connected also
// refresh last_data, so on_progress can abort once no data has come for the whole timeout.
// decode_body takes a charset such as charset_of returns, decodes UTF-8 itself and hands other
// charsets to iconv, turning each byte that fails into U+FFFD.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// stalled lets http_get report a time-out instead of libcurl's generic abort error.
struct transfer {
  std::string body;
  std::string content_type;
  clock::time_point last_data = clock::now();
  std::chrono::milliseconds timeout{};
  bool stalled = false;
};

// Returning any count other than size * count makes libcurl abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  t->body.append(data, size * count);
  t->last_data = clock::now();
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<transfer*>(user);
  t->last_data = clock::now();
  const std::string_view line(data, size * count);
  const std::size_t colon = line.find(':');
  // Each response of a redirect chain sends its own headers; the last wins.
  if (line.starts_with("HTTP/")) t->content_type.clear();
  // "Content-Type: text/plain; charset=UTF-8\r\n" stores "text/plain; charset=UTF-8"; the header
  // name is matched in any case.
  if (colon != std::string_view::npos && lower(std::string(line.substr(0, colon))) == "content-type")
    t->content_type = std::string(trim(line.substr(colon + 1)));
  return size * count;
}

// The connection is up: the wait for data starts now.
int on_connected(void* user, char*, char*, int, int) {
  static_cast<transfer*>(user)->last_data = clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this periodically even while nothing arrives, which is what lets the stall check
// run; a non-zero return aborts. With a 20000 ms timeout, just over 20 s of silence sets stalled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<transfer*>(user);
  if (clock::now() - t->last_data > t->timeout) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

struct curl_global {
  curl_global() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

std::u32string decode_with_iconv(std::string_view bytes, const std::string& charset) {
  static_assert(std::endian::native == std::endian::little, "char32_t is read as UTF-32LE");
  iconv_t cd = iconv_open("UTF-32LE", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) throw fetch_error("unknown encoding: " + charset);
  // Closes the descriptor on every return and every throw below.
  std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
  std::u32string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char32_t buffer[4096];
  while (in_left > 0) {
    char* dst = reinterpret_cast<char*>(buffer);
    std::size_t dst_left = sizeof buffer;
    const std::size_t r = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Whatever was converted before an error is kept; the count is bytes written divided by four.
    out.append(buffer, (sizeof buffer - dst_left) / sizeof(char32_t));
    if (r != static_cast<std::size_t>(-1)) continue;
    // The buffer filled up: the loop empties it and continues.
    if (errno == E2BIG) continue;
    // A byte that does not decode (EILSEQ) or a sequence cut off at the end
    // (EINVAL): one replacement character, then on with the next byte.
    out.push_back(U'\uFFFD');
    ++in;
    --in_left;
    // Resets the shift state after the skipped byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  text::sanitize(out);
  return out;
}

}  // namespace

// Walks each parameter after a ';'. "text/plain; Charset=\"ISO-8859-1\"" yields "iso-8859-1"; an
// empty value keeps searching.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = content_type.find(';');
  while (pos != std::string_view::npos) {
    std::string_view param = content_type.substr(pos + 1);
    const std::size_t next = param.find(';');
    if (next != std::string_view::npos) param = param.substr(0, next);
    pos = next == std::string_view::npos ? next : pos + 1 + next;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (lower(std::string(trim(param.substr(0, eq)))) != "charset") continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!value.empty()) return lower(std::string(value));
  }
  return "utf-8";
}

std::u32string decode_body(std::string_view bytes, const std::string& charset) {
  std::string name = lower(charset);
  // "UTF_8" becomes "utf-8" and takes the built-in path.
  std::replace(name.begin(), name.end(), '_', '-');
  if (name == "utf-8" || name == "utf8") return text::from_utf8_lossy(bytes);
  // The names servers use that iconv spells otherwise.
  if (name == "latin-1" || name == "l1") name = "iso-8859-1";
  return decode_with_iconv(bytes, name);
}

http_response http_get(const std::string& url, const fetch_options& options) {
  static curl_global global;
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw fetch_error("the HTTP client could not start");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(curl_slist_append(nullptr, "User-Agent: Velmora/1.0"),
                                                               curl_slist_free_all);
  transfer t;
  t.timeout = options.timeout;
  char error[CURL_ERROR_SIZE] = "";
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The same limit bounds the connection; no limit is set on the whole transfer.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, on_connected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Without this libcurl never calls on_progress.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca && *ca) curl_easy_setopt(c, CURLOPT_CAINFO, ca);

  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc, which the abort also makes an error.
  if (t.stalled) {
    char seconds[32];
    // "%g" turns 20000 ms into "20" and 1500 ms into "1.5".
    std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(options.timeout.count()) / 1000.0);
    throw fetch_error(std::string("timed out: the server sent nothing for ") + seconds + " seconds");
  }
  // The error buffer's text is more specific; an empty buffer falls back to the code's generic
  // text.
  if (rc != CURLE_OK) throw fetch_error(*error ? error : curl_easy_strerror(rc));
  return http_response{std::move(t.body), charset_of(t.content_type)};
}

}  // namespace velmora::app
