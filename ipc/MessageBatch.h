// One pipe message carries one block or several whole blocks back to back;
// each block's totalSize says where the next one begins.
#pragma once

#include <cstdint>
#include <deque>

namespace MessageBatch {

// Appends a new copy (from the library's allocator) of every well-formed
// block of the message to blocks, in order, and counts each malformed one as
// dropped. A block whose totalSize cannot be right ends the message: what
// follows it has no trustworthy start.
void Split(const uint8_t* message, uint32_t size, std::deque<void*>& blocks);

}  // namespace MessageBatch
