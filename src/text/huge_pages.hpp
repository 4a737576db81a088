// Large buffers of a whole document (the source, the reader text, the object
// lists) are written once from start to end. On a machine where every first
// touch of a 4 KB page costs a fault, a 20 MB document's buffers cost tens of
// thousands of them; asking for transparent huge pages on such a buffer, where
// the system offers them on request, cuts that to a few dozen.
#pragma once

#include <cstddef>

namespace velmora::text {

// Asks for huge pages on the whole 2 MB pages inside [data, data + bytes),
// for buffers of at least a few MB whose pages are not yet touched. Only a
// hint: where the system says no, nothing changes.
void prefer_huge_pages(const void* data, std::size_t bytes) noexcept;

// The same for the capacity of a container (a reserved string or vector).
template <class C>
void prefer_huge_pages_for(const C& c) noexcept {
  prefer_huge_pages(c.data(), c.capacity() * sizeof(*c.data()));
}

}  // namespace velmora::text
