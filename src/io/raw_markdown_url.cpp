// Splitting addresses and turning GitHub and Gist pages into raw addresses.
#include "io/raw_markdown_url.hpp"

#include <algorithm>
#include <vector>

#include "text/utf8.hpp"
#include "text/whitespace.hpp"

namespace velmora::io {
namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// Schemes whose last path segment may carry ";" parameters, as the standard
// splitter has them.
bool uses_params(std::string_view scheme) {
  static constexpr std::string_view schemes[] = {"",     "ftp",  "hdl",   "prospero", "http", "imap",
                                                 "https", "shttp", "rtsp", "rtsps",   "rtspu", "sip",
                                                 "sips", "mms",  "sftp", "tel"};
  return std::find(std::begin(schemes), std::end(schemes), scheme) != std::end(schemes);
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decoding as bytes, then UTF-8 with U+FFFD for what does not decode;
// a "%" without two hex digits stays, "+" stays "+".
std::string percent_decode(std::string_view s) {
  std::string bytes;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(s[i]);
    }
  }
  return text::to_utf8(text::from_utf8_lossy(bytes));
}

// Every byte but ASCII letters, digits and "_.-~" as %XX, upper-case hex.
std::string percent_encode(std::string_view s) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '_' || ch == '.' || ch == '-' || ch == '~') {
      out.push_back(ch);
    } else {
      const auto b = static_cast<unsigned char>(ch);
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

std::vector<std::string> path_parts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > from) parts.push_back(percent_decode(path.substr(from, slash - from)));
    from = slash + 1;
  }
  return parts;
}

std::string encoded_join(const std::vector<std::string>& parts, std::size_t first) {
  std::string out;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (i > first) out += '/';
    out += percent_encode(parts[i]);
  }
  return out;
}

bool is_host(const std::string& host, const std::string& name, bool www_too) {
  return host == name || (www_too && host == "www." + name);
}

}  // namespace

url_parts split_url(std::string_view input) {
  std::string url;
  for (const char c : input)
    if (c != '\t' && c != '\r' && c != '\n') url.push_back(c);

  url_parts parts;
  std::string_view rest = url;
  const std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos && colon > 0 && is_ascii_alpha(rest[0])) {
    const std::string_view scheme = rest.substr(0, colon);
    const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
      return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
    });
    if (valid) {
      parts.scheme = lower(scheme);
      rest.remove_prefix(colon + 1);
    }
  }
  if (rest.substr(0, 2) == "//") {
    parts.authority = true;
    const std::size_t end = std::min(rest.find_first_of("/?#", 2), rest.size());
    parts.netloc = std::string(rest.substr(2, end - 2));
    rest.remove_prefix(end);
    const bool open = parts.netloc.find('[') != std::string::npos;
    const bool close = parts.netloc.find(']') != std::string::npos;
    if (open != close) throw url_error("Invalid address " + url + ": the brackets around its host do not match.");
  }
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    parts.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (uses_params(parts.scheme)) {
    const std::size_t last_slash = rest.rfind('/');
    const std::size_t semi = rest.find(';', last_slash == std::string_view::npos ? 0 : last_slash);
    if (semi != std::string_view::npos) {
      parts.has_params = true;
      parts.params = std::string(rest.substr(semi + 1));
      rest = rest.substr(0, semi);
    }
  }
  parts.path = std::string(rest);
  return parts;
}

std::string join_url(const url_parts& parts) {
  std::string url;
  if (!parts.scheme.empty()) url = parts.scheme + ":";
  if (parts.authority || !parts.netloc.empty()) {
    url += "//" + parts.netloc;
    if (!parts.path.empty() && parts.path.front() != '/') url += '/';
  }
  url += parts.path;
  if (parts.has_params) url += ";" + parts.params;
  if (!parts.query.empty()) url += "?" + parts.query;
  if (!parts.fragment.empty()) url += "#" + parts.fragment;
  return url;
}

std::u32string raw_markdown_url(std::u32string_view url, const raw_url_hosts& hosts) {
  url_parts parts = split_url(text::to_utf8(text::trim(url)));
  parts.fragment.clear();
  std::string host = lower(parts.netloc);
  host = host.substr(0, host.find(':'));

  if (is_host(host, hosts.web, true)) {
    const auto p = path_parts(parts.path);
    if (p.size() >= 5 && p[2] == "blob") {
      return text::from_utf8("https://" + hosts.raw + "/" + percent_encode(p[0]) + "/" + percent_encode(p[1]) +
                             "/" + percent_encode(p[3]) + "/" + encoded_join(p, 4));
    }
  } else if (is_host(host, hosts.gist_web, true)) {
    const auto p = path_parts(parts.path);
    if (p.size() >= 2) {
      std::string tail;
      if (p.size() > 2) tail.append("/").append(encoded_join(p, 2));
      if (!tail.starts_with("/raw")) tail = "/raw";
      return text::from_utf8("https://" + hosts.gist_raw + "/" + percent_encode(p[0]) + "/" +
                             percent_encode(p[1]) + tail);
    }
  }
  // Raw hosts and every other address: as given, without the fragment.
  return text::from_utf8(join_url(parts));
}

}  // namespace velmora::io
