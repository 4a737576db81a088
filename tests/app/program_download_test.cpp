// The real program closed by the user (Alt+F4) in the middle of a dictionary
// download from an HTTPS server on loopback that sends a large archive
// slowly: the program ends at once and leaves no temporary file behind.
#include "program_fixture.hpp"

#include "support/http_server.hpp"

using namespace velmora::testing;
namespace fs = std::filesystem;

namespace {

bool holds_download(const fs::path& folder, bool with_data) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("velmora_download_") && (!with_data || fs::file_size(entry.path(), ec) > 0)) return true;
  }
  return false;
}

TEST_F(ProgramTest, AltF4DuringADownloadEndsTheProgramAndRemovesItsFile) {
  const auto [cert, key] = make_test_certificate(dir.path().string());
  const http_server server(cert, key);
  auto app = launch({"--autosave-seconds", "0"}, {{"CURL_CA_BUNDLE", cert}});
  const std::string win = window_titled("Untitled 1 - " + BASE);
  ASSERT_FALSE(win.empty()) << app->err();
  ASSERT_TRUE(says({"Untitled 1"}));

  // Options, Manage spelling dictionaries; Install from URL is two Tabs on
  // from the list.
  keys(win, {"alt+o", "d"});
  const std::string manager = window_titled("Spelling dictionaries");
  ASSERT_FALSE(manager.empty());
  keys(manager, {"Tab", "Tab", "Return"});
  const std::string address = window_titled("Install Aspell dictionary ZIP");
  ASSERT_FALSE(address.empty());
  type(address, server.url("/slow-zip", "https"));
  keys(address, {"Return"});
  EXPECT_TRUE(says({"Downloading slow-zip\u2026"}));
  ASSERT_TRUE(wait_until([&] { return holds_download(dir / "tmp", true); }, 60s)) << "the download never began";

  keys(win, {"alt+F4"});
  // The server would go on for minutes; the program does not wait for it.
  EXPECT_EQ(app->wait(20s), 0) << app->err();
  EXPECT_FALSE(holds_download(dir / "tmp", false)) << "the download's temporary file stays behind";
}

}  // namespace
