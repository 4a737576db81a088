// Speaking through a real, private Speech Dispatcher daemon; its protocol log
// shows every text and the begin and end of its speech.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "linux_speech_support.hpp"
#include "speech/auto.hpp"
#include "speech/backends.hpp"
#include "speech/platform/posix_speech.hpp"
#include "speech/speak.hpp"
#include "support/threads.hpp"

namespace velmora::speech::testing {
namespace {

using ::testing::ElementsAre;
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

// Speech Dispatcher with a short call deadline, then a fallback that records
// what reaches it (eSpeak NG serves one engine per process, and the
// program-wide speaker of another test may hold it).
struct fallback_output : Output {
  fallback_output() : Output(output_info{}, skip_base) {}
  bool is_active() override { return true; }
  bool speak(std::u32string_view text, bool) override {
    heard.emplace_back(text);
    return false;
  }
  std::vector<std::u32string> heard;
};

struct speechd_then_fallback {
  explicit speechd_then_fallback(std::chrono::milliseconds call_timeout) {
    platform::services p = platform::native();
    platform::posix_speech_options options;
    options.speechd_call_timeout = call_timeout;
    options.speechd_connect_timeout = std::chrono::seconds(30);  // a busy machine answers slowly
    p.speech = std::make_shared<platform::posix_speech>(options);
    output_info info;
    std::vector<output_class> classes = {
        {&SpeechDispatcher::attributes(),
         [](const platform::services& s) { return std::make_unique<SpeechDispatcher>(s); }},
        {&info, [](const platform::services&) { return std::make_unique<fallback_output>(); }}};
    speaker = std::make_unique<Auto>(classes, p);
    sd = static_cast<SpeechDispatcher*>(speaker->outputs.at(0).get());
    fallback = static_cast<fallback_output*>(speaker->outputs.at(1).get());
    sd->reconnect_interval = std::chrono::milliseconds(100);
  }
  std::unique_ptr<Auto> speaker;
  SpeechDispatcher* sd;
  fallback_output* fallback;
};

bool wait_until_active(SpeechDispatcher& sd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!sd.is_active() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return sd.is_active();
}

// A server that stops answering (SIGSTOP) holds no call past the deadline:
// the back-end gives the connection up, eSpeak NG takes the text, and once
// the server runs again the back-end connects again.
TEST(SpeechdTest, AStoppedServerCostsOneDeadlineAndIsFoundAgain) {
  speechd_daemon daemon;
  ASSERT_TRUE(daemon.running());
  speechd_then_fallback s(std::chrono::milliseconds(500));
  Auto& a = *s.speaker;
  SpeechDispatcher& sd = *s.sd;
  ASSERT_TRUE(sd.is_active());
  a.speak(U"Before the stop.", true);
  wait_for(daemon.protocol_log(), "DATA:|Before the stop.");

  ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(a.speak(U"While stopped.", true));
  EXPECT_NO_THROW(a.speak(U"Still stopped.", true));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_FALSE(sd.is_active());
  EXPECT_THAT(s.fallback->heard, ElementsAre(U"While stopped.", U"Still stopped."));

  ASSERT_EQ(::kill(daemon.pid(), SIGCONT), 0);
  ASSERT_TRUE(wait_until_active(sd));
  a.speak(U"Running again.", true);
  EXPECT_THAT(wait_for(daemon.protocol_log(), "DATA:|Running again."),
              HasSubstr("DATA:|Running again."));
}

// The back-end's threads (one worker per connection, the connect attempt)
// belong to it: a speaker that goes while its server is stopped, with a call
// given up and a new connect waiting on the stopped server, ends within
// about a deadline and leaves no thread behind.
TEST(SpeechdTest, ASpeakerThatGoesWhileItsServerIsStoppedLeavesNoThread) {
  speechd_daemon daemon;
  ASSERT_TRUE(daemon.running());
  const std::size_t threads = velmora::testing::thread_count();
  speechd_then_fallback s(std::chrono::milliseconds(500));
  ASSERT_TRUE(s.sd->is_active());
  s.speaker->speak(U"Before the stop.", true);
  wait_for(daemon.protocol_log(), "DATA:|Before the stop.");

  // Every look at the back-end tries to connect again.
  s.sd->reconnect_interval = std::chrono::milliseconds(0);
  ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
  EXPECT_NO_THROW(s.speaker->speak(U"While stopped.", true));
  // A connect to the stopped server, which waits for its greeting for ever.
  EXPECT_FALSE(s.sd->is_active());
  const auto going = std::chrono::steady_clock::now();
  s.speaker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - going, std::chrono::seconds(5));
  EXPECT_TRUE(velmora::testing::threads_come_down_to(threads)) << "a speech thread outlives its speaker";
  ::kill(daemon.pid(), SIGCONT);
}

// A server that dies (SIGKILL) hands the speech to eSpeak NG at once; a new
// server is found by a later announcement.
TEST(SpeechdTest, AKilledServerHandsOverAndANewServerIsFound) {
  auto daemon = std::make_unique<speechd_daemon>();
  ASSERT_TRUE(daemon->running());
  speechd_then_fallback s(std::chrono::milliseconds(2000));
  Auto& a = *s.speaker;
  SpeechDispatcher& sd = *s.sd;
  ASSERT_TRUE(sd.is_active());
  a.speak(U"Before the end.", true);
  wait_for(daemon->protocol_log(), "DATA:|Before the end.");

  const pid_t killed = daemon->pid();
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(process_ends(killed));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(a.speak(U"After the end.", true));
  EXPECT_NO_THROW(a.speak(U"And again.", true));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  EXPECT_FALSE(sd.is_active());
  EXPECT_THAT(s.fallback->heard, ElementsAre(U"After the end.", U"And again."));

  daemon.reset();
  speechd_daemon second;
  ASSERT_TRUE(second.running());
  ASSERT_TRUE(wait_until_active(sd));
  a.speak(U"A new server.", true);
  EXPECT_THAT(wait_for(second.protocol_log(), "DATA:|A new server."), HasSubstr("DATA:|A new server."));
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
  const std::size_t threads = velmora::testing::thread_count();
  {
    const auto started = std::chrono::steady_clock::now();
    SpeechDispatcher sd(p);
    EXPECT_FALSE(sd.is_active());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  // The attempt still waiting on the mute server went with the back-end.
  EXPECT_TRUE(velmora::testing::threads_come_down_to(threads)) << "the connect attempt outlives its back-end";

  if (old.empty())
    ::unsetenv("SPEECHD_ADDRESS");
  else
    ::setenv("SPEECHD_ADDRESS", old.c_str(), 1);
  ::close(listener);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::speech::testing
