// Downloading dictionary archives from a real HTTPS server on loopback with
// a certificate the test makes: a real Aspell dictionary installed and then
// used, https alone also after redirects, size bounds, and no temporary file
// left on any path.
#include "spelling/dictionary_download.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/http_server.hpp"
#include "support/temp_folder.hpp"
#include "spelling/aspell_exchanges.hpp"
#include "spelling/real_aspell.hpp"
#include "spelling/zip_builder.hpp"

namespace velmora::spelling {
namespace {

namespace fs = std::filesystem;
using testing::http_server;
using testing::read_bytes;
using testing::write_bytes;
using testing::write_zip;

// One HTTPS server for the suite, serving the files of `site`.
class dictionary_download_test : public ::testing::Test {
 protected:
  // The suite's server is set up once: a shared temporary folder holds the `site` folder it serves
  // and a certificate made for the test. CURL_CA_BUNDLE is pointed at that certificate so the
  // downloads can accept the server's certificate, which no public authority issued. The
  // certificate has to exist before the environment variable and the server can use it.
  static void SetUpTestSuite() {
    shared_ = new testing::temp_folder();
    fs::create_directories(shared_->path() / "site");
    const auto [cert, key] = testing::make_test_certificate(shared_->path().string());
    trust_ = new testing::scoped_env("CURL_CA_BUNDLE", cert);
    server_ = new http_server(cert, key, (shared_->path() / "site").string());
  }
  // Teardown runs in the reverse order of setup: the server stops before the environment variable
  // is restored, and both go before the shared folder holding the certificate and site files is
  // deleted.
  static void TearDownTestSuite() {
    delete server_;
    delete trust_;
    delete shared_;
  }
  // Each test gets a fresh `dir`, and `tmp` is the TMPDIR for the download code, so an empty `tmp`
  // afterwards shows no temporary file or staging folder survived.
  void SetUp() override {
    for (const char* f : {"tmp", "scratch", "user/dict", "user/data", "user/licenses"}) fs::create_directories(dir / f);
  }

  // Passing "http" as the scheme gives a plain address to the same server, so a test can offer a
  // non-HTTPS address.
  static std::string url(const std::string& path, const std::string& scheme = "https") {
    return server_->url(path, scheme);
  }
  static fs::path site(const std::string& name) { return shared_->path() / "site" / name; }

  // Returns the exception message. If the install succeeds instead, it returns "(installed)", so
  // any comparison with an expected message fails visibly.
  std::string failure(const std::string& address, const download_limits& limits = {}) {
    try {
      download_and_install(address, "x", folders, limits);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(installed)";
  }

  // `dir` must stay declared before `tmpdir` and `folders`, because members are initialised in
  // declaration order and both use it.
  testing::temp_folder dir;
  const testing::scoped_env tmpdir{"TMPDIR", (dir / "tmp").string()};
  dictionary_folders folders{dir / "user/dict", dir / "user/data", dir / "user/licenses"};
  static testing::temp_folder* shared_;
  static testing::scoped_env* trust_;
  static http_server* server_;
};
testing::temp_folder* dictionary_download_test::shared_ = nullptr;
testing::scoped_env* dictionary_download_test::trust_ = nullptr;
http_server* dictionary_download_test::server_ = nullptr;

TEST(download_addresses, https_alone_and_the_name_from_the_path) {
  EXPECT_TRUE(is_https_address("https://example.org/a.zip"));
  EXPECT_TRUE(is_https_address("HTTPS://example.org/a.zip"));
  for (const char* refused : {"http://example.org/a.zip", "ftp://example.org/a.zip", "example.org/a.zip", "",
                              "file:///tmp/a.zip", "   "})
    EXPECT_FALSE(is_https_address(refused)) << refused;

  // The name is the last path segment, with the query, fragment and `;type` part dropped and a
  // backslash treated as a separator. Percent escapes stay encoded. An empty segment falls back to
  // "Aspell dictionary".
  const std::pair<const char*, const char*> names[] = {
      {"https://h/gnu/aspell/w32/aspell-en-0.50-2.zip?mirror=1#top", "aspell-en-0.50-2.zip"},
      {"https://h/dir/", "Aspell dictionary"},
      {"https://h", "Aspell dictionary"},
      {"https://h/a\\b.zip", "b.zip"},
      {"https://h/x/de%20dict.zip;type=a", "de%20dict.zip"},
  };
  for (const auto& [address, name] : names) EXPECT_EQ(download_display_name(address), name) << address;
  // A name given by the caller wins over the one taken from the path.
  EXPECT_EQ(download_display_name("https://h/a.zip", "German"), "German");

  ASSERT_EQ(ASPELL_DICTIONARY_DOWNLOADS.size(), 2u);
  EXPECT_EQ(ASPELL_DICTIONARY_DOWNLOADS[0].name, "English (includes en_GB, en_US, en_CA and en_AU)");
  EXPECT_EQ(ASPELL_DICTIONARY_DOWNLOADS[1].name, "German");
  for (const auto& d : ASPELL_DICTIONARY_DOWNLOADS) EXPECT_TRUE(is_https_address(d.url)) << d.url;
  EXPECT_TRUE(ASPELL_DICTIONARY_DOWNLOADS[0].url.ends_with("/gnu/aspell/w32/aspell-en-0.50-2.zip"));
  EXPECT_TRUE(ASPELL_DICTIONARY_DOWNLOADS[1].url.ends_with("/gnu/aspell/w32/aspell-de-0.50-2.zip"));
}

TEST_F(dictionary_download_test, a_real_dictionary_is_installed_and_used_by_aspell) {
  write_zip(site("en_zz.zip"), testing::en_zz_archive_members(dir / "scratch"));
  // The direct path and the `/to-files/` path must give the same counts and leave TMPDIR empty
  // after each install.
  for (const char* path : {"/files/en_zz.zip", "/to-files/en_zz.zip"}) {
    EXPECT_EQ(download_and_install(url(path), "Test English", folders), (install_counts{2, 0})) << path;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "no temporary file or staging folder stays: " << path;
  }
  // The licence folder is named after the display name, with the space becoming an underscore.
  EXPECT_TRUE(fs::exists(dir / "user/licenses/Test_English/COPYING"));

  // HOME points at scratch so Aspell reads no configuration from the real home folder.
  const testing::scoped_env home("HOME", (dir / "scratch").string());
  const std::string dicts = "--dict-dir=" + (dir / "user/dict").string();
  const auto listed = list_dictionaries({"aspell", dicts, "dump", "dicts"});
  EXPECT_NE(std::find(listed.begin(), listed.end(), U"en_ZZ"), listed.end());
  // Only "hello" may be reported, which shows the installed en_ZZ word list is the one Aspell
  // used.
  EXPECT_EQ(misspelt_words({"aspell", dicts, "--lang=en_ZZ", "list"}, {U"velmorra", U"zorbix", U"hello"}),
            std::vector<std::u32string>{U"hello"});
}

TEST_F(dictionary_download_test, https_alone_also_after_redirects) {
  write_zip(site("small.zip"), {{"en.rws", "x"}});
  // The address itself, and a redirect from https to http.
  EXPECT_EQ(failure(url("/files/small.zip", "http")), "Only HTTPS addresses are allowed.");
  // The first address is HTTPS, so only the redirect's target can be refused here.
  EXPECT_EQ(failure(url("/to-http/small.zip")), "The server sent the download on to an address that is not HTTPS.");
  EXPECT_TRUE(fs::is_empty(dir / "user/dict"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(dictionary_download_test, failures_name_their_reason_and_leave_nothing_behind) {
  write_zip(site("small.zip"), {{"en.rws", "x"}});
  // The member's name climbs out of the install folders; the check at the end confirms nothing was
  // written above `dir`.
  write_zip(site("evil.zip"), {{"../../x.rws", "evil"}});
  write_bytes(site("text.zip"), "no archive");
  download_limits tight;
  // The 5000-byte file and the `/endless` response both exceed this 1000-byte limit.
  tight.network.max_bytes = 1000;
  const std::string big(5000, 'x');
  write_bytes(site("big.zip"), big);
  const std::pair<std::string, std::string> rows[] = {
      {failure(url("/files/missing.zip")), "HTTP error 404: Not Found"},
      {failure(url("/files/evil.zip")), "Unsafe path in dictionary archive."},
      {failure(url("/files/text.zip")), "Not a zip archive"},
      {failure(url("/files/big.zip"), tight), "The download is larger than the limit of 1000 bytes."},
      {failure(url("/endless"), tight), "The download is larger than the limit of 1000 bytes."},
  };
  for (const auto& [got, expected] : rows) EXPECT_EQ(got, expected);
  // A small archive still installs under the same tight limit, so the limit only refuses what
  // exceeds it.
  EXPECT_EQ(download_and_install(url("/files/small.zip"), "x", folders, tight), (install_counts{1, 0}));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  EXPECT_FALSE(fs::exists(dir / "x.rws"));
}

}  // namespace
}  // namespace velmora::spelling
