// Fetching against a real HTTP(S) server on loopback: headers, charsets,
// redirects, error statuses and time-outs.
#include "io/fetch.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"
#include "support/http_server.hpp"
#include "text/utf8.hpp"

namespace velmora::io {
namespace {

using testing::http_server;
using namespace std::chrono_literals;

std::string utf8(const std::u32string& s) { return text::to_utf8(s); }

class fetch_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new http_server(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string url(const std::string& path) { return server_->url(path); }
  static http_server* server_;
};
http_server* fetch_test::server_ = nullptr;

TEST_F(fetch_test, sends_the_user_agent_and_keeps_line_ends) {
  const std::string headers = utf8(fetch_text(url("/headers")));
  EXPECT_NE(headers.find("User-Agent: Velmora/1.0"), std::string::npos) << headers;
  EXPECT_EQ(utf8(fetch_text(url("/plain.md"))), "# Café\r\nline two\n");
}

TEST_F(fetch_test, decodes_with_the_charset_the_server_names) {
  struct row {
    const char* path;
    const char* expected;
  } rows[] = {
      {"/latin1", "Café ½"},
      {"/bad-utf8", "ok \xEF\xBF\xBD\xEF\xBF\xBD end \xEF\xBF\xBD"},  // no charset: UTF-8, replaced
      {"/bad-shift-jis", "a\xE3\x81\x82" "b\xEF\xBF\xBD"},
      // One bad code unit (a lone surrogate, a value past U+10FFFF, a last
      // odd byte) is replaced; the rest stays intact.
      {"/utf16-bad", "a\xEF\xBF\xBD" "b\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"/utf32-bad", "x\xEF\xBF\xBDy\xC3\xA9"},
      {"/utf8-sig", "# Sig\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(utf8(fetch_text(url(r.path))), r.expected) << r.path;
  EXPECT_THROW(fetch_text(url("/unknown-charset")), fetch_error);
}

// UTF-16 and UTF-32 under every spelling that servers and iconv use: one bad
// code unit (a lone surrogate) in the middle becomes one U+FFFD and all that
// follows stays aligned; a byte-order mark decides the order and is dropped,
// and without one a name that states no order means big-endian.
TEST_F(fetch_test, every_spelling_of_utf16_and_utf32_replaces_only_the_bad_unit) {
  struct row {
    const char* hex;  // "a", the bad unit, "é", "😀", "z"
    std::vector<const char*> names;
  } rows[] = {
      {"0061" "dc00" "00e9" "d83dde00" "007a",
       {"utf-16", "UTF16", "utf_16", "ucs-2", "UCS2", "unicode", "csUnicode", "utf16be", "utf_16be",
        "UTF-16BE", "ucs-2be", "unicodebig", "utf16-be"}},
      {"6100" "00dc" "e900" "3dd800de" "7a00",
       {"utf16le", "utf-16le", "UTF_16LE", "utf16-le", "ucs-2le", "unicodelittle"}},
      {"fffe" "6100" "00dc" "e900" "3dd800de" "7a00", {"utf-16", "utf_16", "ucs-2", "unicode"}},
      {"feff" "0061" "dc00" "00e9" "d83dde00" "007a", {"utf16", "ucs2"}},
      {"00000061" "0000d800" "000000e9" "0001f600" "0000007a",
       {"utf-32", "utf32", "UTF_32", "ucs-4", "ucs4", "utf-32be", "utf32be", "ucs-4be"}},
      {"61000000" "00d80000" "e9000000" "00f60100" "7a000000", {"utf32le", "utf-32le", "UTF_32LE", "ucs-4le"}},
      {"fffe0000" "61000000" "00d80000" "e9000000" "00f60100" "7a000000", {"utf-32", "ucs4"}},
  };
  for (const auto& r : rows)
    for (const char* name : r.names)
      EXPECT_EQ(utf8(fetch_text(url(std::string("/as?charset=") + name + "&hex=" + r.hex))),
                "a\xEF\xBF\xBD\xC3\xA9\xF0\x9F\x98\x80z")
          << name << " " << r.hex;
}

TEST(charset, parameter_of_the_content_type) {
  EXPECT_EQ(charset_of(""), "utf-8");
  EXPECT_EQ(charset_of("text/plain"), "utf-8");
  EXPECT_EQ(charset_of("text/plain; Charset=\"ISO-8859-1\""), "iso-8859-1");
  EXPECT_EQ(charset_of("text/plain;format=flowed; charset=KOI8-R "), "koi8-r");
  // A name that would change what the decoder does is not taken as a charset.
  EXPECT_THROW(decode_body("x", "utf-16//ignore"), fetch_error);
  EXPECT_EQ(utf8(decode_body("caf\xe9", "latin-1")), "café");
}

TEST_F(fetch_test, follows_redirects_to_http_only) {
  EXPECT_EQ(utf8(fetch_text(url("/redirect"))), "# Café\r\nline two\n");
  for (const char* path : {"/redirect-file", "/redirect-ftp", "/loop"})
    EXPECT_THROW(fetch_text(url(path)), fetch_error) << path;
  EXPECT_THROW(fetch_text("file:///etc/hostname"), fetch_error);
}

TEST_F(fetch_test, error_statuses_fail_and_name_the_status) {
  try {
    fetch_text(url("/missing"));
    FAIL() << "a 404 was taken as a document";
  } catch (const fetch_error& e) {
    EXPECT_STREQ(e.what(), "HTTP error 404: Not Found");
  }
  EXPECT_THROW(fetch_text(url("/broken")), fetch_error);
}

TEST_F(fetch_test, a_stalled_server_times_out_but_a_trickle_does_not) {
  const fetch_limits short_limits{2000ms, 700ms, 10};
  for (const char* path : {"/stall-headers", "/stall-body"}) {
    const auto start = std::chrono::steady_clock::now();
    try {
      fetch_text(url(path), short_limits);
      ADD_FAILURE() << path << " did not time out";
    } catch (const fetch_error& e) {
      EXPECT_STREQ(e.what(), "Timed out: no data came for 0.7 seconds.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << path;
  }
  // Longer in all than one wait, but never a whole wait without a byte.
  EXPECT_EQ(utf8(fetch_text(url("/trickle"), short_limits)), "slow but steady");
}

// A body past the size limit, and a server that trickles a byte at a time
// past the overall limit, fail with a clear reason and promptly.
TEST_F(fetch_test, a_fetch_has_a_size_limit_and_an_overall_time_limit) {
  fetch_limits limits;
  limits.max_bytes = 1 << 20;
  try {
    fetch_text(url("/endless"), limits);
    ADD_FAILURE() << "an endless body was taken";
  } catch (const fetch_error& e) {
    EXPECT_STREQ(e.what(), "The download is larger than the limit of 1 MB.");
  }
  limits.total = 1500ms;
  const auto start = std::chrono::steady_clock::now();
  try {
    fetch_text(url("/drip"), limits);
    ADD_FAILURE() << "a drip was waited for to its end";
  } catch (const fetch_error& e) {
    EXPECT_STREQ(e.what(), "Timed out: the document took longer than 1.5 seconds to arrive.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The limit on the whole fetch that the program uses.
  EXPECT_EQ(fetch_limits{}.total, 120s);
}

// A body of exactly the limit is taken whole and one byte more is refused,
// however the server marks the body's end: libcurl refuses an announced
// length itself, our own count refuses the rest.
TEST_F(fetch_test, the_size_limit_takes_a_body_of_exactly_the_limit) {
  fetch_limits limits;
  limits.max_bytes = 1000;
  const auto body = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += "0123456789abcdef"[i % 16];
    return s;
  };
  // The text fetched, or the reason it was refused.
  const auto outcome = [&](const std::string& path) {
    try {
      return utf8(fetch_text(url(path), limits));
    } catch (const fetch_error& e) {
      return std::string("refused: ") + e.what();
    }
  };
  for (const std::string framing : {"length", "chunked", "close"}) {
    const auto sized = [&](std::size_t n) { return "/sized?bytes=" + std::to_string(n) + "&framing=" + framing; };
    EXPECT_EQ(outcome(sized(1000)), body(1000)) << framing;
    EXPECT_EQ(outcome(sized(1001)), "refused: The download is larger than the limit of 1000 bytes.") << framing;
  }
  // The program's own limit, 64 MB: a body announced one byte longer is refused.
  try {
    http_get_to(url("/sized?bytes=" + std::to_string((std::uint64_t{64} << 20) + 1) + "&framing=length"), {},
                [](std::string_view) {});
    ADD_FAILURE() << "a body past 64 MB was taken";
  } catch (const fetch_error& e) {
    EXPECT_STREQ(e.what(), "The download is larger than the limit of 64 MB.");
  }
}

TEST(fetch, a_refused_connection_fails) {
  testing::clear_proxy_environment();
  // A port that was free a moment ago and has no listener now.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  EXPECT_THROW(fetch_text("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x.md"), fetch_error);
}

TEST(fetch, https_checks_the_certificate) {
  testing::temp_folder dir;
  const auto [cert, key] = testing::make_test_certificate(dir.path().string());
  http_server server(cert, key);
  const char* old = std::getenv("CURL_CA_BUNDLE");
  const std::string saved = old ? old : "";
  unsetenv("CURL_CA_BUNDLE");
  EXPECT_THROW(fetch_text(server.url("/plain.md", "https")), fetch_error);  // not trusted
  setenv("CURL_CA_BUNDLE", cert.c_str(), 1);
  EXPECT_EQ(utf8(fetch_text(server.url("/plain.md", "https"))), "# Café\r\nline two\n");
  if (old) setenv("CURL_CA_BUNDLE", saved.c_str(), 1);
  else unsetenv("CURL_CA_BUNDLE");
}

}  // namespace
}  // namespace velmora::io
