// The notes reach the policy the program installs, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "text/memory_policy.hpp"
#include "text/utf8.hpp"

namespace velmora::text {
namespace {

std::size_t largest_fresh = 0;
int freed = 0;

void record_fresh(const void*, std::size_t bytes) noexcept { largest_fresh = std::max(largest_fresh, bytes); }
void record_freed() noexcept { ++freed; }

TEST(MemoryPolicy, NotesReachOnlyAnInstalledPolicy) {
  largest_fresh = 0;
  freed = 0;
  // The default policy takes every note and does nothing.
  note_fresh_buffer(nullptr, 1 << 30);
  note_memory_freed();
  install_memory_policy({record_fresh, record_freed});
  const std::string big(8 << 20, 'x');
  EXPECT_EQ(from_utf8(big).size(), big.size());
  note_memory_freed();
  install_memory_policy({});
  note_memory_freed();
  // The decoder's whole-text buffer was noted, in bytes.
  EXPECT_GE(largest_fresh, big.size() * sizeof(char32_t));
  EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace velmora::text
