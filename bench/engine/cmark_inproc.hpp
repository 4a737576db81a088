// libcmark-gfm in the benchmark's own process: parse plus plain-text render,
// what `cmark-gfm -t plaintext` does without the process around it. Absent
// when the library was not found at build time.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::bench {

bool have_cmark_library();
// Parses and renders `markdown`; returns the length of the plain text.
std::size_t cmark_plaintext_length(std::string_view markdown);
// Pays, outside any timing, what freeing the library's node tree left for the
// allocator to do, so that it is not charged to whatever runs next.
void settle_heap();

}  // namespace velmora::bench
