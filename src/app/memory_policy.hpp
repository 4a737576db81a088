// The program's memory policy for the engine's whole-document buffers (see
// text/memory_policy.hpp for why the engine leaves it to the program):
// transparent huge pages on request for large fresh buffers, and freed heap
// handed back to the system when the engine or a panel says much was freed.
#pragma once

namespace velmora::app {

// Installs the policy; the program calls it at start-up, as do the engine's
// tools and benchmarks, so that their figures are the program's.
void install_memory_policy() noexcept;

}  // namespace velmora::app
