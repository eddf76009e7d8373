/*
 * Keeps one process-wide tally of dropped blocks, atomic because several node threads may raise
 * it.
 */
#include "DroppedBlocks.h"

#include <atomic>

namespace {
std::atomic<uint32_t> dropped{0};
}

namespace DroppedBlocks {

void Count() {
  dropped.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Total() {
  return dropped.load(std::memory_order_relaxed);
}

}  // namespace DroppedBlocks
