/*
 * Serves the library's block pair from the C heap and keeps four process-wide atomic counters
 * beside it, which the test functions read or set without a lock.
 */
#include "MessageTestAllocator.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<uint32_t> liveBlocks{0};
std::atomic<uint32_t> allocations{0};
std::atomic<uint32_t> lastSize{0};
std::atomic<uint32_t> failuresLeft{0};

// Takes one pending failure, if any.
bool TakeFailure() {
  uint32_t left = failuresLeft.load();
  while (left != 0) {
    // A failed exchange reloads left, so the loop retries with the current number and stops at 0
    // instead of wrapping below it.
    if (failuresLeft.compare_exchange_weak(left, left - 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" void* IPC_CALL AllocateMessage(uint32_t size) {
  ++allocations;
  lastSize = size;
  if (TakeFailure()) {
    return nullptr;
  }
  // Size 0 asks for one byte, since malloc(0) may return null.
  void* block = std::malloc(size != 0 ? size : 1);
  if (block != nullptr) {
    ++liveBlocks;
  }
  return block;
}

extern "C" void IPC_CALL FreeMessage(void* block) {
  if (block == nullptr) {
    return;
  }
  --liveBlocks;
  std::free(block);
}

namespace MessageTestAllocator {

uint32_t LiveBlocks() {
  return liveBlocks.load();
}
uint32_t Allocations() {
  return allocations.load();
}
uint32_t LastSize() {
  return lastSize.load();
}
void FailNext(uint32_t count) {
  failuresLeft = count;
}

}  // namespace MessageTestAllocator
