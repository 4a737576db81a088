// Fetching a Markdown document over HTTP or HTTPS with libcurl, and decoding
// its body with the charset the server names. Blocking; no window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora::io {

// A fetch that failed: no connection, a time-out, an error status, a refused
// redirect, a certificate that does not verify, or a charset we cannot decode.
// The text is shown to the user as it stands.
class fetch_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct fetch_limits {
  // For making the connection, and for each wait for data: a transfer that
  // brings no byte for this long is given up.
  std::chrono::milliseconds connect{20000};
  std::chrono::milliseconds data_wait{20000};
  // Redirects followed, to http and https addresses only.
  long max_redirects = 10;
  // For the whole fetch, and for the size of the body: no real Markdown
  // document comes near either, and a server that trickles or never ends
  // must not hold the window or fill the memory.
  std::chrono::milliseconds total{120000};
  std::uint64_t max_bytes = std::uint64_t{64} << 20;
  // https alone, for the first request and every redirect.
  bool https_only = false;
};

inline constexpr std::string_view USER_AGENT = "Velmora/1.0";

struct http_response {
  long status = 0;
  std::string content_type;  // as the last response gave it; may be empty
  std::string body;
};

// GET with the "User-Agent" header. Only http and https are spoken, also after
// a redirect; certificates are checked against the system's store, or against
// the file named by CURL_CA_BUNDLE when that is set. A status of 400 or above
// throws fetch_error naming the status.
http_response http_get(const std::string& url, const fetch_limits& limits = {});

// http_get with the body handed to `sink` piece by piece as it arrives, for
// bodies too large to hold; the response's body stays empty. An exception
// from `sink` ends the transfer and comes out of this call. A request on
// `stop` ends the transfer within about a second (libcurl's progress
// callback runs that often even while no data comes) with fetch_error.
http_response http_get_to(const std::string& url, const fetch_limits& limits,
                          const std::function<void(std::string_view)>& sink, std::stop_token stop = {});

// The charset parameter of a Content-Type value, in lower case, or "utf-8".
std::string charset_of(std::string_view content_type);

// Decodes with `charset`, replacing what cannot be decoded with U+FFFD: in
// UTF-16 and UTF-32 (under any of their names, "ucs-2le" or "unicodebig"
// as well) each bad code unit alone; where the name states no byte order a
// leading byte-order mark decides it and is dropped, else big-endian.
// "utf-8-sig" is UTF-8 whose leading byte-order mark is dropped. Names are
// compared without case, "-" or "_". Line ends stay as they are. A charset
// we do not know throws fetch_error.
std::u32string decode_body(std::string_view body, std::string_view charset);

// http_get and decode_body together: the text of the document at `url`.
std::u32string fetch_text(const std::string& url, const fetch_limits& limits = {});

}  // namespace velmora::io
