// Fetching a Markdown document over HTTP or HTTPS, and decoding its body
// with the charset the server names.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::app {

// A fetch that failed: no connection, a time-out, an error status, a
// redirect to another scheme, an unknown charset.
class fetch_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct fetch_options {
  // The limit for connecting and for each wait for data.
  std::chrono::milliseconds timeout{20000};
  long max_redirects = 5;
};

struct http_response {
  std::string body;
  std::string charset;  // lower case; "utf-8" when the server names none
};

// GET with "User-Agent: Velmora/1.0" and nothing else of ours. Redirects are
// followed to http and https addresses only. HTTPS trusts the system's
// certificates, or the file named by CURL_CA_BUNDLE when that is set.
http_response http_get(const std::string& url, const fetch_options& options = {});

// The charset parameter of a Content-Type value, unquoted and in lower case;
// "utf-8" when there is none.
std::string charset_of(std::string_view content_type);

// Decodes `bytes`; every sequence that does not decode becomes U+FFFD. A
// charset the decoder does not know throws fetch_error.
std::u32string decode_body(std::string_view bytes, const std::string& charset);

}  // namespace velmora::app
