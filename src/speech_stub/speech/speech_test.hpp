// Test seam: lets a test read what was spoken.
#pragma once

#include <string>
#include <vector>

namespace velmora::speech_test {
struct utterance {
  std::u32string text;
  bool interupt;
};
void record(bool on);
std::vector<utterance> take();
}  // namespace velmora::speech_test
