/*
 * Hands out process-heap blocks with an 8-byte prefix just before the address the caller sees.
 * Allocate fills in the prefix and counts the block, and AllocatedSize and Free step back to it
 * and check the tag, so both need the exact pointer Allocate returned.
 */
#include "MessageMemory.h"

#include <windows.h>

#include <atomic>

namespace {

// Eight bytes keep the block itself 8-byte aligned.
struct Prefix {
  uint32_t size;
  uint32_t tag;
};
static_assert(sizeof(Prefix) == 8, "the prefix keeps blocks 8-byte aligned");

constexpr uint32_t LiveTag = 0x424B4457;  // "WDKB"
constexpr uint32_t FreedTag = 0;

std::atomic<uint32_t> liveBlocks{0};

Prefix* PrefixOf(const void* block) {
  return reinterpret_cast<Prefix*>(static_cast<uint8_t*>(const_cast<void*>(block)) -
                                   sizeof(Prefix));
}

}  // namespace

namespace MessageMemory {

void* Allocate(uint32_t size) {
  // Keeps the sum below from wrapping in 32 bits: a size of 0xFFFFFFF8 plus 8 would become 0.
  if (size > 0xFFFFFFFFu - sizeof(Prefix)) {
    return nullptr;
  }
  // The memory is not zeroed; the caller has to fill it.
  void* memory = HeapAlloc(GetProcessHeap(), 0, size + sizeof(Prefix));
  if (memory == nullptr) {
    return nullptr;
  }
  Prefix* prefix = static_cast<Prefix*>(memory);
  prefix->size = size;
  prefix->tag = LiveTag;
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return prefix + 1;
}

void Free(void* block) {
  if (block == nullptr) {
    return;
  }
  Prefix* prefix = PrefixOf(block);
  if (prefix->tag != LiveTag) {
    return;
  }
  prefix->tag = FreedTag;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  HeapFree(GetProcessHeap(), 0, prefix);
}

uint32_t AllocatedSize(const void* block) {
  if (block == nullptr) {
    return 0;
  }
  const Prefix* prefix = PrefixOf(block);
  return prefix->tag == LiveTag ? prefix->size : 0;
}

uint32_t LiveBlocks() {
  return liveBlocks.load(std::memory_order_relaxed);
}

}  // namespace MessageMemory
