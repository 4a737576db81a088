// Fetching over HTTP from a real server on 127.0.0.1: charsets, redirects,
// error statuses, a server that stalls and a body that trickles.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/fetch.hpp"
#include "http_server.hpp"

using namespace velmora::app;
using velmora::testing::http_server;
using namespace std::chrono_literals;

namespace {

class FetchTest : public ::testing::Test {
 protected:
  // Proxy variables are cleared so requests go straight to the loopback server.
  void SetUp() override {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
  }
  fetch_options quick() {
    fetch_options o;
    // A 400 ms limit keeps the stall tests short.
    o.timeout = 400ms;
    return o;
  }
  http_server server;
};

}  // namespace

TEST_F(FetchTest, SendsOurUserAgentAndNamesTheCharset) {
  server.on("/ua", [](int fd, const http_server::request& r, const std::atomic<bool>&) {
    // The reply echoes the request head as its body, so the test can see the User-Agent header
    // that was sent.
    http_server::reply(200, "Content-Type: text/plain\r\n", r.head)(fd, r, {});
  });
  server.on("/latin1.md", http_server::reply(200, "Content-Type: text/markdown; Charset=\"ISO-8859-1\"\r\n", "caf\xe9"));
  const http_response ua = http_get(server.url("/ua"), quick());
  EXPECT_NE(ua.body.find("\r\nUser-Agent: Velmora/1.0\r\n"), std::string::npos) << ua.body;
  // Without a charset parameter the charset is utf-8; the parameter's name is matched in any case,
  // its quotes removed and its value lowercased.
  EXPECT_EQ(ua.charset, "utf-8");
  const http_response latin = http_get(server.url("/latin1.md"), quick());
  EXPECT_EQ(latin.charset, "iso-8859-1");
  EXPECT_EQ(decode_body(latin.body, latin.charset), U"caf\u00e9");
}

TEST_F(FetchTest, RedirectsOnlyToWebAddresses) {
  server.on("/doc.md", http_server::reply(200, "", "# Doc"));
  server.on("/moved", http_server::reply(302, "Location: /doc.md\r\n", ""));
  server.on("/to-file", http_server::reply(302, "Location: file:///etc/passwd\r\n", ""));
  server.on("/to-ftp", http_server::reply(301, "Location: ftp://127.0.0.1/x\r\n", ""));
  server.on("/loop", http_server::reply(302, "Location: /loop\r\n", ""));
  EXPECT_EQ(http_get(server.url("/moved"), quick()).body, "# Doc");
  // A relative redirect is followed; redirects to file or ftp addresses and a redirect to itself
  // all end in fetch_error.
  for (const char* path : {"/to-file", "/to-ftp", "/loop"}) EXPECT_THROW(http_get(server.url(path), quick()), fetch_error) << path;
}

TEST_F(FetchTest, FailuresAreErrors) {
  server.on("/gone", http_server::reply(404, "", "missing"));
  server.on("/broken", http_server::reply(500, "", "oops"));
  try {
    http_get(server.url("/gone"), quick());
    ADD_FAILURE() << "no error for a 404";
  } catch (const fetch_error& e) {
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
  }
  EXPECT_THROW(http_get(server.url("/broken"), quick()), fetch_error);
  // Nobody listens on this port once a server on it has gone.
  int closed_port;
  {
    http_server gone;
    // The port is kept after the server's destruction, so connecting to it is refused.
    closed_port = gone.port();
  }
  EXPECT_THROW(http_get("http://127.0.0.1:" + std::to_string(closed_port) + "/x", quick()), fetch_error);
  // A file address is refused outright.
  EXPECT_THROW(http_get("file:///etc/hostname", quick()), fetch_error);
}

TEST_F(FetchTest, AStallTimesOutButATrickleArrives) {
  server.on("/stall", [](int fd, const http_server::request&, const std::atomic<bool>& stopping) {
    // Promises 10 bytes, sends 3 and then nothing until the server stops; /silent sends nothing at
    // all.
    http_server::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    while (!stopping) std::this_thread::sleep_for(10ms);
  });
  server.on("/silent", [](int, const http_server::request&, const std::atomic<bool>& stopping) {
    while (!stopping) std::this_thread::sleep_for(10ms);
  });
  server.on("/trickle", [](int fd, const http_server::request&, const std::atomic<bool>&) {
    http_server::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    for (char c : std::string("slowly")) {
      std::this_thread::sleep_for(150ms);
      http_server::send_all(fd, std::string(1, c));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(http_get(server.url("/stall"), quick()), fetch_error);
  EXPECT_THROW(http_get(server.url("/silent"), quick()), fetch_error);
  // Both stalls end well within 5 s, so the 400 ms limit applies to a silent connection.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Six pieces 150 ms apart: about a second in all, yet no wait is as long
  // as the limit.
  EXPECT_EQ(http_get(server.url("/trickle"), quick()).body, "slowly");
}

TEST(Decoding, CharsetsAndReplacement) {
  EXPECT_EQ(charset_of("text/markdown"), "utf-8");
  EXPECT_EQ(charset_of("text/markdown; charset=UTF-8"), "utf-8");
  EXPECT_EQ(charset_of("text/plain;format=flowed; CHARSET = \"Windows-1252\" "), "windows-1252");
  EXPECT_EQ(charset_of(""), "utf-8");
  // The invalid byte 0xFF and the truncated sequence 0xC3 each become one U+FFFD.
  EXPECT_EQ(decode_body("ok \xff\xc3", "utf-8"), U"ok \uFFFD\uFFFD");
  // windows-1252 maps 0x93 and 0x94 to curly quotation marks.
  EXPECT_EQ(decode_body("\x93quoted\x94", "windows-1252"), U"\u201cquoted\u201d");
  EXPECT_EQ(decode_body("caf\xe9", "latin-1"), U"caf\u00e9");
  // A byte above 0x7F in us-ascii is replaced.
  EXPECT_EQ(decode_body("a\x80" "b", "us-ascii"), U"a\uFFFDb");
  EXPECT_EQ(decode_body("a\r\nb", "utf-8"), U"a\r\nb");  // line ends left as they came
  // An unknown charset name is an error, not a fallback.
  EXPECT_THROW(decode_body("x", "x-no-such-charset"), fetch_error);
}
