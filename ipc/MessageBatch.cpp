/*
 * Cuts one received pipe message into blocks, stepping by each block's claimed size and handing
 * ownership of the copies to the caller's deque.
 */
#include "MessageBatch.h"

#include <cstring>

#include "DroppedBlocks.h"
#include "MessageBlock.h"
#include "MessageMemory.h"

namespace MessageBatch {

void Split(const uint8_t* message, uint32_t size, std::deque<void*>& blocks) {
  uint32_t at = 0;
  while (at < size) {
    const uint32_t rest = size - at;
    const uint32_t total = rest >= MessageHeaderSize ? BlockTotalSize(message + at) : 0;
    // Ensures that the step is never zero and stays inside the message, so the loop must end.
    if (total < MessageHeaderSize || total > rest) {
      DroppedBlocks::Count();
      return;
    }
    if (!IsWellFormedBlock(message + at, total)) {
      DroppedBlocks::Count();
    } else if (void* block = MessageMemory::Allocate(total)) {
      std::memcpy(block, message + at, total);
      blocks.push_back(block);
    } else {
      DroppedBlocks::Count();
    }
    at += total;
  }
}

}  // namespace MessageBatch
