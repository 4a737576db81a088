// The recording seam for tests: while it records, `speak` keeps what it is
// given here and calls no back-end. Off in the program.
#pragma once

#include <string>
#include <vector>

namespace velmora::speech_test {

struct utterance {
  std::u32string text;
  bool interupt;
  bool operator==(const utterance&) const = default;
};

// On: speak() appends here and calls no back-end.
void record(bool on);
// Returns what was recorded and clears it.
std::vector<utterance> take();

}  // namespace velmora::speech_test
