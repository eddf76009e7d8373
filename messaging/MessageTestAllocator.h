// A stand-in for the library's block allocation, for native builds and for
// tests that must not load the real library: AllocateMessage and FreeMessage
// over malloc/free, with a count of live blocks and injectable failures.
#pragma once

#include <cstdint>

#include "MessagingLibrary.h"

namespace MessageTestAllocator {

// Blocks allocated and not yet freed.
uint32_t LiveBlocks();
// Calls of AllocateMessage so far, failed ones included.
uint32_t Allocations();
// The size asked for by the latest call of AllocateMessage.
uint32_t LastSize();
// The next count calls of AllocateMessage return null.
void FailNext(uint32_t count);

}  // namespace MessageTestAllocator
