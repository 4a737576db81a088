#include "text/system_memory_policy.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "text/memory_policy.hpp"

namespace velmora::text {
namespace {

// Large buffers of a whole document (the source, the reader text, the object
// lists) are written once from start to end. On a machine where every first
// touch of a 4 KB page costs a fault, a 20 MB document's buffers cost tens of
// thousands of them; asking for transparent huge pages on such a buffer, where
// the system offers them on request, cuts that to a few dozen. Only the whole
// 2 MB pages inside the buffer are asked for, and only for buffers of a few
// MB; where the system says no, nothing changes.
void prefer_huge_pages(const void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  if (bytes < 2 * HUGE_PAGE) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
  const std::uintptr_t last = (begin + bytes) & ~(HUGE_PAGE - 1);
  if (last <= first) return;
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The allocator keeps freed blocks amid its heap; handing them back keeps a
// long document's dropped copies from counting beside the ones in use.
void return_free_memory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace

void install_system_memory_policy() noexcept {
  install_memory_policy({prefer_huge_pages, return_free_memory});
}

}  // namespace velmora::text
