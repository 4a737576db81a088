// The program's memory policy for the engine's whole-document buffers (see
// memory_policy.hpp for why the engine leaves it to the program):
// transparent huge pages on request for large fresh buffers, and freed heap
// handed back to the system when the engine or a panel says much was freed.
// A library of its own (velmora_system_memory), which neither the text
// library nor the engine links: only the program, the engine's tools and its
// benchmarks do, so that their figures are the program's. It sits beside the
// hook rather than in src/app because the benchmarks under bench/engine may
// include nothing above the engine.
#pragma once

namespace velmora::text {

// Installs the policy; called once at start-up.
void install_system_memory_policy() noexcept;

}  // namespace velmora::text
