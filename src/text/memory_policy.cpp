#include "text/memory_policy.hpp"

#include <atomic>

namespace velmora::text {
namespace {

// Atomic so that a note taken on a worker thread reads a whole pointer.
std::atomic<void (*)(const void*, std::size_t) noexcept> fresh_buffer_hook{nullptr};
std::atomic<void (*)() noexcept> memory_freed_hook{nullptr};

}  // namespace

void install_memory_policy(const memory_policy& policy) noexcept {
  fresh_buffer_hook.store(policy.fresh_buffer, std::memory_order_release);
  memory_freed_hook.store(policy.memory_freed, std::memory_order_release);
}

void note_fresh_buffer(const void* data, std::size_t bytes) noexcept {
  if (const auto hook = fresh_buffer_hook.load(std::memory_order_acquire)) hook(data, bytes);
}

void note_memory_freed() noexcept {
  if (const auto hook = memory_freed_hook.load(std::memory_order_acquire)) hook();
}

}  // namespace velmora::text
