// speak: the recording seam, text forms, and the hand-over to the speaker.
#include "speech/speak.hpp"

#include <gmock/gmock.h>

#include "fakes.hpp"
#include "speech/auto.hpp"
#include "speech/speech_test.hpp"
#include "text/utf8.hpp"

namespace velmora {
namespace {

using speech_test::utterance;
using ::testing::ElementsAre;

class SpeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    speech_test::record(true);
    speech_test::take();
  }
  void TearDown() override { speech_test::record(false); }
};

TEST_F(SpeakTest, RecordsEveryTextFormWithItsFlag) {
  speak("caf\xc3\xa9", true);
  speak(std::string("b"));
  speak(std::string_view("c"), true);
  speak(U"\U0001F600");
  speak(std::u32string(U""), true);  // an empty text is handed on as it is
  speak(42);
  speak(-7, true);
  speak(2.5);
  EXPECT_THAT(
      speech_test::take(),
      ElementsAre(utterance{U"café", true}, utterance{U"b", false}, utterance{U"c", true},
                  utterance{U"\U0001F600", false}, utterance{U"", true}, utterance{U"42", false},
                  utterance{U"-7", true}, utterance{U"2.5", false}));
  EXPECT_TRUE(speech_test::take().empty());
}

TEST_F(SpeakTest, InvalidUtf8ThrowsAndSpeaksNothing) {
  for (const char* bad : {"\xff", "a\xc3", "\xed\xa0\x80", "\xc0\xaf"})
    EXPECT_THROW(speak(bad, true), text::utf8_error) << bad;
  EXPECT_TRUE(speech_test::take().empty());
}

// Within one command only the first announcement cuts off what came before;
// the command's later ones queue behind it. A nested command joins the
// outer one, and the next command interrupts again.
TEST_F(SpeakTest, OneCommandInterruptsOnlyWithItsFirstAnnouncement) {
  speak("before", true);
  {
    const command_speech command;
    speak("Saved notes.md.", true);
    {
      const command_speech inner;
      speak("other.md", true);
    }
    speak("Jumped to bookmark, line 5.", true);
  }
  {
    const command_speech next;
    speak("Read only mode.", true);
    speak("Heading level 1: Title");
  }
  {
    const command_speech queued_first;  // a first announcement that queues stays queued
    speak("queued");
    speak("then", true);
  }
  {
    const command_speech continues(true);  // the start's command line after the start's own words
    speak("target.md", true);
  }
  speak("after", true);
  EXPECT_THAT(speech_test::take(),
              ElementsAre(utterance{U"before", true}, utterance{U"Saved notes.md.", true},
                          utterance{U"other.md", false}, utterance{U"Jumped to bookmark, line 5.", false},
                          utterance{U"Read only mode.", true}, utterance{U"Heading level 1: Title", false},
                          utterance{U"queued", false}, utterance{U"then", false}, utterance{U"target.md", false},
                          utterance{U"after", true}));
}

// The one test in this program that creates the speaker: an Auto on fakes
// whose only back-end records what reaches it.
TEST(SpeakerTest, SpeakHandsTheTextToTheSpeakerOnce) {
  EXPECT_THROW(speaker(), std::logic_error);
  EXPECT_THROW(speak("too early"), std::logic_error);

  struct recorder : speech::Output {
    explicit recorder(std::vector<utterance>& l)
        : Output(speech::output_info{}, skip_base), log(l) {}
    bool is_active() override { return true; }
    bool speak(std::u32string_view t, bool i) override {
      if (t == U"fail") throw std::runtime_error("the screen reader went away");
      log.push_back({std::u32string(t), i});
      return false;
    }
    std::vector<utterance>& log;
  };
  std::vector<utterance> log;
  speech::output_info info;
  std::vector<speech::output_class> classes = {
      {&info, [&](const speech::platform::services&) { return std::make_unique<recorder>(log); }}};
  speech::testing::temp_folder tmp;
  speech::testing::fake_platform fake(tmp.path());
  create_speaker(std::make_unique<speech::Auto>(classes, fake.services));

  speak("Edit mode.", true);
  speak(U"x");
  EXPECT_THAT(log, ElementsAre(utterance{U"Edit mode.", true}, utterance{U"x", false}));

  // A failure of the speech output goes to the handler, never to the caller.
  std::vector<std::string> failures;
  set_speech_failure_handler([&](const std::exception& e) { failures.push_back(e.what()); });
  EXPECT_NO_THROW(speak("fail", true));
  EXPECT_THAT(failures, ElementsAre("the screen reader went away"));
  set_speech_failure_handler(nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(speak("fail", true));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "velmora: speech failed: the screen reader went away\n");
  EXPECT_THROW(create_speaker(), std::logic_error);
}

}  // namespace
}  // namespace velmora
