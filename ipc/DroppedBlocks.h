// The count of blocks a receiver read from a pipe and threw away because
// they were malformed (or could not be allocated).
#pragma once

#include <cstdint>

namespace DroppedBlocks {

void Count();
uint32_t Total();

}  // namespace DroppedBlocks
