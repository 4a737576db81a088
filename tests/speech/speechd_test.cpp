// Speaking through a real, private Speech Dispatcher daemon; its protocol log
// shows every text and the begin and end of its speech.
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "linux_speech_support.hpp"
#include "speech/backends.hpp"
#include "speech/platform/posix_speech.hpp"
#include "speech/speak.hpp"

namespace velmora::speech::testing {
namespace {

using ::testing::HasSubstr;

TEST(SpeechdTest, SpeaksAndFollowsBeginAndEnd) {
  speechd_daemon daemon;
  ASSERT_TRUE(daemon.running());
  SpeechDispatcher sd;
  ASSERT_TRUE(sd.is_active());
  sd.speak(U"Hello from Velmora, caf\u00e9.");
  const auto log = wait_for(daemon.protocol_log(), "702 END");
  EXPECT_THAT(log, HasSubstr("DATA:|Hello from Velmora, caf\u00e9."));
  EXPECT_THAT(log, HasSubstr("701 BEGIN"));
  EXPECT_THAT(log, HasSubstr("702 END"));
  // The END event reached the back-end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (sd.is_speaking() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(sd.is_speaking());

  sd.speak(U"Second text.", true);
  const auto after = wait_for(daemon.protocol_log(), "DATA:|Second text.");
  const auto cancel = after.find("DATA:|CANCEL SELF");
  ASSERT_NE(cancel, std::string::npos) << after;
  EXPECT_LT(cancel, after.find("DATA:|Second text."));
  sd.close();
}

// The program's own path: start-up creates the speaker, speak reaches the
// daemon through the first active back-end.
TEST(SpeechdTest, SpeakGoesThroughTheProgramWideSpeaker) {
  speechd_daemon daemon;
  ASSERT_TRUE(daemon.running());
  create_speaker();
  speak("Read only mode.", true);
  const auto log = wait_for(daemon.protocol_log(), "702 END");
  EXPECT_THAT(log, HasSubstr("DATA:|Read only mode."));
  EXPECT_THAT(log, HasSubstr("702 END"));
}

// A server that takes the connection and never answers leaves the back-end
// inactive after the connect deadline instead of holding start-up.
TEST(SpeechdTest, AServerThatNeverAnswersIsGivenUpOn) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("velmora-mute-speechd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto sock_path = (dir / "speechd.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, sock_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const std::string old = std::getenv("SPEECHD_ADDRESS") ? std::getenv("SPEECHD_ADDRESS") : "";
  ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + sock_path).c_str(), 1);

  platform::services p = platform::native();
  platform::posix_speech_options options;
  options.speechd_connect_timeout = std::chrono::milliseconds(300);
  p.speech = std::make_shared<platform::posix_speech>(options);
  const auto started = std::chrono::steady_clock::now();
  SpeechDispatcher sd(p);
  EXPECT_FALSE(sd.is_active());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  if (old.empty())
    ::unsetenv("SPEECHD_ADDRESS");
  else
    ::setenv("SPEECHD_ADDRESS", old.c_str(), 1);
  ::close(listener);  // the abandoned connect sees the server go and ends
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::speech::testing
