// The Speech Dispatcher, eSpeak and VoiceOver back-ends on fakes: what they
// ask of their services, and how they stay inactive when those are missing.
#include <gmock/gmock.h>

#include <thread>

#include "fakes.hpp"
#include "speech/auto.hpp"
#include "speech/backends.hpp"

namespace velmora::speech::testing {
namespace {

using ::testing::ElementsAre;
using E = pf::speechd_event;

class LinuxBackendTest : public platform_test {
 protected:
  void SetUp() override { fake.system->os = "Linux"; }
};

TEST_F(LinuxBackendTest, SpeechDispatcherSpeaksAndFollowsItsEvents) {
  SpeechDispatcher sd(p);
  EXPECT_TRUE(sd.is_active());
  EXPECT_FALSE(sd.is_speaking());
  sd.speak(U"Read only mode.", true);
  sd.speak(U"x");
  EXPECT_THAT(fake.speech->log, ElementsAre("open ''", "cancel", "say Read only mode.", "say x"));
  EXPECT_THAT(fake.speech->events, ElementsAre(E::begin, E::cancel, E::end));
  const std::vector<std::pair<E, bool>> steps = {
      {E::begin, true}, {E::pause, true}, {E::end, false}, {E::begin, true}, {E::cancel, false}};
  for (auto [event, speaking] : steps) {
    fake.speech->handler(event);
    EXPECT_EQ(sd.is_speaking(), speaking);
  }
  sd.close();
  EXPECT_EQ(fake.speech->log.back(), "close");
  EXPECT_FALSE(sd.is_active());
}

TEST_F(LinuxBackendTest, MissingServicesLeaveInactiveBackEndsWithANoticeLine) {
  fake.speech->speechd_missing = true;
  fake.speech->espeak_missing = true;
  ::testing::internal::CaptureStdout();
  Auto a(p);
  const auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(a.outputs.size(), 2u);
  EXPECT_FALSE(a.outputs[0]->is_active());
  EXPECT_FALSE(a.outputs[1]->is_active());
  EXPECT_NO_THROW(a.speak(U"dropped"));
  EXPECT_THAT(out, ::testing::StartsWith("Cannot find Speech Dispatcher."));
  EXPECT_THAT(out, ::testing::HasSubstr("\nCannot find eSpeak NG"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
}

TEST_F(LinuxBackendTest, AFailedConnectionWritesItsReasonAndEspeakTakesOver) {
  fake.speech->connect_fails = true;
  ::testing::internal::CaptureStdout();
  Auto a(p);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Connection refused by the server\n");
  a.speak(U"fallback", true);
  EXPECT_THAT(fake.speech->log, ElementsAre("open ''", "cancel", "synth fallback"));
}

// A call that fails drops the connection: eSpeak NG speaks that text and the
// next ones, and after the retry interval the connection comes back.
TEST_F(LinuxBackendTest, AFailedCallHandsOverToEspeakUntilTheServerIsBack) {
  Auto a(p);
  auto& sd = static_cast<SpeechDispatcher&>(*a.outputs[0]);
  // Long enough that "two" comes within it on a busy machine.
  sd.reconnect_interval = std::chrono::milliseconds(1000);
  fake.speech->calls_fail = true;
  a.speak(U"one", true);
  EXPECT_FALSE(sd.is_active());
  a.speak(U"two");
  fake.speech->calls_fail = false;
  // Each look before the interval is over leaves the connection closed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!sd.is_active() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  a.speak(U"three", true);
  EXPECT_TRUE(sd.is_active());
  EXPECT_THAT(fake.speech->log, ElementsAre("open ''", "cancel", "close", "cancel", "synth one",
                                            "synth two", "open ''", "cancel", "say three"));
}

// With nothing left to take over, the failure reaches the caller.
TEST_F(LinuxBackendTest, AFailureWithNoBackEndLeftReachesTheCaller) {
  fake.speech->espeak_missing = true;
  ::testing::internal::CaptureStdout();
  Auto a(p);
  ::testing::internal::GetCapturedStdout();
  fake.speech->calls_fail = true;
  EXPECT_THROW(a.speak(U"one"), std::runtime_error);
  EXPECT_NO_THROW(a.speak(U"two"));  // inactive now: dropped quietly
}

TEST_F(LinuxBackendTest, VoiceOverCannotInterrupt) {
  VoiceOver v(p);
  v.speak(U"one", true);
  v.silence();
  EXPECT_THAT(fake.speech->log, ElementsAre("app voiceover", "output one", "output "));
  EXPECT_FALSE(v.is_active());
  fake.speech->voiceover_running = true;
  EXPECT_TRUE(v.is_active());
}

}  // namespace
}  // namespace velmora::speech::testing
