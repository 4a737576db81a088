// eSpeak NG through the real library, synthesised into memory (no sound
// device), and both Linux back-ends without their libraries or data.
#include <gmock/gmock.h>

#include <iostream>

#include "fakes.hpp"
#include "speech/auto.hpp"
#include "speech/backends.hpp"
#include "speech/platform/posix_speech.hpp"

namespace velmora::speech::testing {
namespace {

// Starts from the native services and replaces only the speech member, so a test picks eSpeak NG's
// options while every other service stays real.
pf::services with_speech(pf::posix_speech_options options) {
  auto s = pf::native();
  s.speech = std::make_shared<pf::posix_speech>(std::move(options));
  return s;
}

TEST(EspeakTest, SynthesisesIntoMemory) {
  std::size_t samples = 0;
  pf::posix_speech_options options;
  options.espeak_to_memory = true;
  // Adds up the sample count of every chunk handed over in memory; the checks below read the total
  // right after speak() returns, so they rely on synthesis having delivered its samples by then.
  options.espeak_samples = [&](const short*, int n) { samples += static_cast<std::size_t>(n); };
  const auto p = with_speech(options);
  ESpeak e(p);
  ASSERT_TRUE(e.is_active());
  e.speak(U"Hello world.", true);
  // Over a tenth of a second at 22050 samples a second.
  EXPECT_GT(samples, 2205u);
  const auto first = samples;
  // Non-ASCII text has to add more than another 2205 samples on top of the first total, not just
  // more than 2205 in all.
  e.speak(U"\u00c7a va tr\u00e8s bien, merci beaucoup.");
  EXPECT_GT(samples, first + 2205u);
}

TEST(EspeakTest, MissingDataLeavesItInactiveAndTheProcessRunning) {
  temp_folder empty;
  // EXPECT_EXIT runs the block in a child process, so a crash in library start-up cannot end the
  // test runner; the test passes only if the child exits with 0 and its stderr matches "inactive".
  EXPECT_EXIT(
      {
        pf::posix_speech_options options;
        options.espeak_to_memory = true;
        options.espeak_data_path = empty.path().string();
        const auto p = with_speech(options);
        ESpeak e(p);
        std::cerr << (e.is_active() ? "active" : "inactive") << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "inactive");
}

TEST(EspeakTest, MissingLibrariesGiveTheNoticeLines) {
  pf::posix_speech_options options;
  // Names that exist nowhere, so both libraries fail to load; the first notice comes from Speech
  // Dispatcher and a later line names the eSpeak NG file asked for.
  options.speechd_library = "libspeechd-velmora-absent.so.2";
  options.espeak_library = "libespeak-ng-velmora-absent.so.1";
  const auto p = with_speech(options);
  ::testing::internal::CaptureStdout();
  Auto a(p);
  const auto out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(a.outputs.size(), 2u);
  EXPECT_FALSE(a.outputs[0]->is_active());
  EXPECT_FALSE(a.outputs[1]->is_active());
  EXPECT_THAT(out, ::testing::StartsWith("Cannot find Speech Dispatcher."));
  EXPECT_THAT(out,
              ::testing::HasSubstr("\nCannot find eSpeak NG (libespeak-ng-velmora-absent.so.1"));
}

}  // namespace
}  // namespace velmora::speech::testing
