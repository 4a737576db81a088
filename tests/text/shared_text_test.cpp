/*
 * Checks shared_text, a text value whose slices refer to shared storage by offset. A slice keeps
 * its storage alive after the original goes away, and empty texts hold no storage at all. Texts
 * built over a growing byte string, or kept in a text_arena, read back unchanged.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "text/shared_text.hpp"

namespace velmora::text {
namespace {

TEST(SharedText, SlicesShareTheirStorageAndOutliveTheOriginal) {
  shared_text slice;
  {
    const shared_text whole(std::u32string(U"Heading level 1: T\U0001F600tle"));
    // "Heading level 1: " is 17 characters long, and the next five are "T😀tle", with the emoji
    // counted as one character.
    slice = whole.slice(17, 5);
    EXPECT_EQ(slice.shared_storage(), whole.shared_storage());
  }
  EXPECT_EQ(slice, U"T\U0001F600tle");
  EXPECT_EQ(slice.size(), 5u);
  EXPECT_EQ(U"[" + slice + U"]", U"[T\U0001F600tle]");
  EXPECT_EQ(slice.slice(1, 1), U"\U0001F600");
  EXPECT_EQ(slice.utf8(), "T\xF0\x9F\x98\x80tle");
  // Three characters from offset 3 would end at 6, past the slice's size of 5.
  EXPECT_THROW((void)slice.slice(3, 3), std::out_of_range);
}

TEST(SharedText, EmptyTextsHoldNoStorage) {
  EXPECT_EQ(shared_text(U"").shared_storage(), nullptr);
  EXPECT_EQ(shared_text(std::u32string()).shared_storage(), nullptr);
  EXPECT_EQ(shared_text(U"abc").slice(1, 0).shared_storage(), nullptr);
  EXPECT_TRUE(shared_text().empty());
  EXPECT_EQ(shared_text(), U"");
}

TEST(SharedText, ArenaSlicesStayValidWhileTheirBufferGrows) {
  // Offsets, not pointers: a slice taken before the buffer moved reads the
  // same characters after it.
  auto store = std::make_shared<std::string>("ab");
  const shared_text first = shared_text::of_bytes(store, 0, 2, 2);
  // The append may reallocate the string, yet first still reads "ab" because it holds offsets
  // rather than pointers.
  store->append(1000, 'x');
  EXPECT_EQ(first, U"ab");

  text_arena arena(4);
  const shared_text a = arena.keep(U"one");
  const shared_text b = arena.keep(U"two");
  const shared_text c = arena.keep(U"a longer text than a chunk");
  EXPECT_EQ(a, U"one");
  EXPECT_EQ(b, U"two");
  EXPECT_EQ(c, U"a longer text than a chunk");
  EXPECT_NE(a.shared_storage(), c.shared_storage());  // longer than a buffer: one of its own
}

}  // namespace
}  // namespace velmora::text
