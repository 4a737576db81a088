// Where the engine's whole-document buffers meet the process's memory.
//
// Asking the system for huge pages on a buffer (madvise) or handing freed
// heap back to it (malloc_trim) changes the whole process, not just the
// caller: a library that did so on its own would do it in every test, tool
// and fuzz target that links it, and take the decision away from the program
// that knows its heap. So the engine and the text code below it only say
// where such a call pays, through the two notes below; the notes do nothing
// until the program installs its policy at start-up (the program's own is
// system_memory_policy, which the engine's tools and benchmarks install too,
// so that their figures are the program's).
#pragma once

#include <cstddef>

namespace velmora::text {

struct memory_policy {
  // `bytes` of fresh room at `data`, reserved and not yet written, that is
  // about to be written from start to end (a whole document's text or objects).
  void (*fresh_buffer)(const void* data, std::size_t bytes) noexcept = nullptr;
  // Much memory was freed just now, in blocks the allocator keeps amid its heap.
  void (*memory_freed)() noexcept = nullptr;
};

// Replaces the policy (the default does nothing). Called once, before any
// thread that could take a note runs; a null member leaves that note a no-op.
void install_memory_policy(const memory_policy& policy) noexcept;

void note_fresh_buffer(const void* data, std::size_t bytes) noexcept;

// The same for the capacity of a container (a reserved string or vector).
template <class C>
void note_fresh_buffer_for(const C& c) noexcept {
  note_fresh_buffer(c.data(), c.capacity() * sizeof(*c.data()));
}

void note_memory_freed() noexcept;

}  // namespace velmora::text
