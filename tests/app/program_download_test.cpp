// The real program ended in the middle of a dictionary download from an
// HTTPS server on loopback that sends a large archive slowly: closed by the
// user (Alt+F4), or asked to end by a logout or shut-down (SIGTERM, SIGHUP).
// Either way the program ends at once, its download worker stopped and
// joined first, and leaves no temporary file behind.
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

class ProgramDownloadTest : public ProgramTest {
 protected:
  // Starts a download that would go on for minutes, then ends the program by
  // `signal_number`, or with Alt+F4 where that is 0.
  void end_during_a_download(int signal_number) {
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

    if (signal_number == 0)
      keys(win, {"alt+F4"});
    else
      kill(app->pid(), signal_number);
    // The server would go on for minutes; the program does not wait for it.
    // A signal ends it as the signal would have, so whoever sent it sees that.
    EXPECT_EQ(app->wait(20s), signal_number == 0 ? 0 : 128 + signal_number) << app->err();
    EXPECT_FALSE(holds_download(dir / "tmp", false)) << "the download's temporary file stays behind";
  }
};

TEST_F(ProgramDownloadTest, AltF4DuringADownloadEndsTheProgramAndRemovesItsFile) { end_during_a_download(0); }

TEST_F(ProgramDownloadTest, SigtermDuringADownloadEndsTheProgramAndRemovesItsFile) { end_during_a_download(SIGTERM); }

TEST_F(ProgramDownloadTest, SighupDuringADownloadEndsTheProgramAndRemovesItsFile) { end_during_a_download(SIGHUP); }

}  // namespace
