// The recording seam for tests: while it records, `speak` keeps what it is
// given here and calls no back-end. Off in the program.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "text/utf8.hpp"

namespace velmora::speech_test {

struct utterance {
  std::u32string text;
  bool interupt;
  bool operator==(const utterance&) const = default;
};

// How a test shows one in a failure: "text" for an announcement that
// interrupts, +"text" for one queued behind the one before.
inline void PrintTo(const utterance& u, std::ostream* os) {
  *os << (u.interupt ? "" : "+") << '"' << text::to_utf8(u.text) << '"';
}

// On: speak() appends here and calls no back-end.
void record(bool on);
// Returns what was recorded and clears it.
std::vector<utterance> take();

}  // namespace velmora::speech_test
