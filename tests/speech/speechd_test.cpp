// Speaking through a real, private Speech Dispatcher daemon; its protocol log
// shows every text and the begin and end of its speech.
#include <gmock/gmock.h>

#include "linux_speech_support.hpp"
#include "speech/backends.hpp"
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

}  // namespace
}  // namespace velmora::speech::testing
