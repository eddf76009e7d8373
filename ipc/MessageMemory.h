// Block memory behind AllocateMessage/FreeMessage. Every block carries a
// hidden prefix with its allocation size, so EnqueueMessage can check a block
// against what was really allocated before it trusts the block's own size.
#pragma once

#include <cstdint>

namespace MessageMemory {

// Null when size is too large to allocate with the prefix, or the heap is out.
void* Allocate(uint32_t size);
// Ignores null and pointers that do not carry the library's prefix.
void Free(void* block);
// The size asked for at allocation; 0 when block was not allocated here.
uint32_t AllocatedSize(const void* block);
// Blocks allocated and not yet freed in this process.
uint32_t LiveBlocks();

}  // namespace MessageMemory
