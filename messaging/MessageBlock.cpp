/*
 * Writes, checks and reads message blocks. WriteBlock puts the areas in the order header, source
 * name, destination name, size table, parameter data, and LayOut decides beforehand whether they
 * fit. On the reading side IsWellFormedBlock must accept a block first, because the field readers,
 * name pointers and BlockParamReader follow its offsets without checking them.
 * WriteAuthorizationReply makes an answer directly from a request block.
 */
#include "MessageBlock.h"

#include <cstring>

#include "LittleEndian.h"

namespace {

// The largest value a 16-bit offset or length can hold.
constexpr uint64_t Max16 = 0xFFFF;

// 1 when a NUL-terminated area of length bytes at offset lies inside the block
// after the header and holds its NUL.
int IsNameAreaInside(const uint8_t* block, uint32_t totalSize, uint32_t offset, uint32_t length) {
  // An area of length 0 could not hold its NUL, and an offset below the header size would make
  // header fields part of a name.
  if (length == 0 || offset < MessageHeaderSize) {
    return 0;
  }
  if (static_cast<uint64_t>(offset) + length > totalSize) {
    return 0;
  }
  // The NUL may come before the last byte of the area. It must exist, because the name is later
  // read as a C string.
  return std::memchr(block + offset, 0, length) != nullptr ? 1 : 0;
}

// 1 when paramCount size entries at sizeTableOffset lie inside the block and
// their sum fits between dataOffset and the end.
int AreParamsInside(const uint8_t* block, const MessageHeader& header) {
  const uint32_t totalSize = header.totalSize;
  if (header.paramCount == 0) {
    // The authorization reply leaves both offsets 0; nothing is ever read there.
    return header.sizeTableOffset <= totalSize && header.dataOffset <= totalSize ? 1 : 0;
  }
  if (header.sizeTableOffset < MessageHeaderSize || header.dataOffset < MessageHeaderSize) {
    return 0;
  }
  // A table at offset 100 with 3 entries ends at 112. The table must be known to lie inside the
  // block before the loop reads it.
  const uint64_t tableEnd = header.sizeTableOffset + 4ull * header.paramCount;
  if (tableEnd > totalSize || header.dataOffset > totalSize) {
    return 0;
  }
  // Cannot go below zero, since dataOffset was just checked against totalSize.
  const uint64_t room = totalSize - header.dataOffset;
  uint64_t sum = 0;  // at most 65,535 sizes below 2^32: cannot wrap in 64 bits
  for (uint32_t i = 0; i < header.paramCount; ++i) {
    sum += LoadU32(block, header.sizeTableOffset + 4 * i);
    // The sum may be smaller than the room; bytes left over after the last parameter are accepted.
    if (sum > room) {
      return 0;
    }
  }
  return 1;
}

// Counts the NUL, so a null name and an empty one both take 1 byte.
uint64_t NameAreaLength(const char* name) {
  return (name ? std::strlen(name) : 0) + 1ull;
}

// Where a content's areas go; 0 when they cannot be expressed in the header.
struct Layout {
  uint16_t sourceLength = 0;
  uint16_t destinationLength = 0;
  uint32_t totalSize = 0;
};

// Computes the sizes without writing anything. For example, names of 9 and 4 characters and 3
// parameters put the data at header size + 10 + 5 + 12; parameter sizes 100, 0 and 20 then add 120
// to the total.
int LayOut(const BlockContent& content, Layout* layout) {
  const uint64_t sourceLength = NameAreaLength(content.source);
  const uint64_t destinationLength = NameAreaLength(content.destination);
  // dataOffset, the largest offset, must fit in 16 bits.
  uint64_t total = MessageHeaderSize + sourceLength + destinationLength + 4ull * content.paramCount;
  // Passing this also proves that both name lengths and paramCount fit their 16-bit fields, so the
  // later casts lose nothing. At 4 table bytes each, fewer than 16,384 parameters can pass,
  // whatever the caller's list may hold.
  if (total > Max16) {
    return 0;
  }
  for (uint32_t i = 0; i < content.paramCount; ++i) {
    // A null pointer is accepted for a parameter of size 0 only.
    if (content.paramSizes[i] != 0 && content.paramData[i] == nullptr) {
      return 0;
    }
    total += content.paramSizes[i];
  }
  // The 64-bit total cannot have wrapped, given the bound on paramCount above; totalSize has only
  // 32 bits.
  if (total > 0xFFFFFFFFull) {
    return 0;
  }
  layout->sourceLength = static_cast<uint16_t>(sourceLength);
  layout->destinationLength = static_cast<uint16_t>(destinationLength);
  layout->totalSize = static_cast<uint32_t>(total);
  return 1;
}

}  // namespace

// Needs MessageHeaderSize readable bytes and judges none of the values.
MessageHeader ReadHeader(const void* block) {
  MessageHeader header;
  header.totalSize = LoadU32(block, HeaderAt::TotalSize);
  header.headerSize = LoadU16(block, HeaderAt::HeaderSize);
  header.kind = LoadU16(block, HeaderAt::Kind);
  header.sourceLength = LoadU16(block, HeaderAt::SourceLength);
  header.sourceOffset = LoadU16(block, HeaderAt::SourceOffset);
  header.destinationLength = LoadU16(block, HeaderAt::DestinationLength);
  header.destinationOffset = LoadU16(block, HeaderAt::DestinationOffset);
  header.reserved = LoadU16(block, HeaderAt::Reserved);
  header.codeOrStatus = LoadU32(block, HeaderAt::CodeOrStatus);
  header.paramCount = LoadU16(block, HeaderAt::ParamCount);
  header.sizeTableOffset = LoadU16(block, HeaderAt::SizeTableOffset);
  header.dataOffset = LoadU16(block, HeaderAt::DataOffset);
  header.sequence = LoadU32(block, HeaderAt::Sequence);
  return header;
}

// Counterpart of ReadHeader: both must treat the same fields with the same widths.
void WriteHeader(void* block, const MessageHeader& header) {
  StoreU32(block, HeaderAt::TotalSize, header.totalSize);
  StoreU16(block, HeaderAt::HeaderSize, header.headerSize);
  StoreU16(block, HeaderAt::Kind, header.kind);
  StoreU16(block, HeaderAt::SourceLength, header.sourceLength);
  StoreU16(block, HeaderAt::SourceOffset, header.sourceOffset);
  StoreU16(block, HeaderAt::DestinationLength, header.destinationLength);
  StoreU16(block, HeaderAt::DestinationOffset, header.destinationOffset);
  StoreU16(block, HeaderAt::Reserved, header.reserved);
  StoreU32(block, HeaderAt::CodeOrStatus, header.codeOrStatus);
  StoreU16(block, HeaderAt::ParamCount, header.paramCount);
  StoreU16(block, HeaderAt::SizeTableOffset, header.sizeTableOffset);
  StoreU16(block, HeaderAt::DataOffset, header.dataOffset);
  StoreU32(block, HeaderAt::Sequence, header.sequence);
}

int IsWellFormedBlock(const void* block, uint32_t size) {
  // The size comes first, because ReadHeader reads a whole header.
  if (block == nullptr || size < MessageHeaderSize) {
    return 0;
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  const MessageHeader header = ReadHeader(block);
  // The size must match exactly, so a block with extra bytes behind it is refused. The kind is not
  // looked at; callers test it themselves.
  if (header.totalSize != size || header.headerSize != MessageHeaderSize) {
    return 0;
  }
  if (!IsNameAreaInside(bytes, size, header.sourceOffset, header.sourceLength) ||
      !IsNameAreaInside(bytes, size, header.destinationOffset, header.destinationLength)) {
    return 0;
  }
  return AreParamsInside(bytes, header);
}

// Takes the size from the block itself, so it cannot notice a buffer shorter than totalSize
// claims. The caller must already know that the memory holds that many bytes.
int IsWellFormedAtOwnSize(const void* block) {
  return block != nullptr && IsWellFormedBlock(block, BlockTotalSize(block)) ? 1 : 0;
}

// This and the next three readers fetch one field with no check of their own; the block must be
// non-null and hold a header.
uint32_t BlockTotalSize(const void* block) {
  return LoadU32(block, HeaderAt::TotalSize);
}
uint16_t BlockKind(const void* block) {
  return LoadU16(block, HeaderAt::Kind);
}
uint32_t BlockSequence(const void* block) {
  return LoadU32(block, HeaderAt::Sequence);
}
uint32_t BlockCodeOrStatus(const void* block) {
  return LoadU32(block, HeaderAt::CodeOrStatus);
}
// Changes the kind in place and leaves the layout alone, which lets the authorization commands
// reuse an ordinary block.
void SetBlockKind(void* block, MessageKind kind) {
  StoreU16(block, HeaderAt::Kind, kind);
}

// Points into the block, so it is valid only as long as the block is. The closing NUL is certain
// only after the well-formed check.
const char* BlockSourceName(const void* block) {
  return static_cast<const char*>(block) + LoadU16(block, HeaderAt::SourceOffset);
}

const char* BlockDestinationName(const void* block) {
  return static_cast<const char*>(block) + LoadU16(block, HeaderAt::DestinationOffset);
}

// Takes count and offsets from the header once. With a count of 0 the offsets are never used.
BlockParamReader::BlockParamReader(const void* block)
    : block_(static_cast<const uint8_t*>(block)),
      count_(LoadU16(block, HeaderAt::ParamCount)),
      sizeAt_(LoadU16(block, HeaderAt::SizeTableOffset)),
      dataAt_(LoadU16(block, HeaderAt::DataOffset)) {}

// Walks the size table and the data side by side. Sizes 100, 0 and 20 yield data at dataOffset,
// dataOffset + 100 and again dataOffset + 100. A parameter of size 0 still returns 1, but its
// pointer may be the end of the block and must not be read.
int BlockParamReader::Next(const uint8_t*& data, uint32_t& size) {
  if (index_ >= count_) {
    return 0;
  }
  size = LoadU32(block_, sizeAt_);
  data = block_ + dataAt_;
  sizeAt_ += 4;
  dataAt_ += size;
  ++index_;
  return 1;
}

uint32_t BlockSizeFor(const BlockContent& content) {
  Layout layout;
  // 0 can only mean failure, since the smallest layout already holds the header and two NULs.
  return LayOut(content, &layout) ? layout.totalSize : 0;
}

void* WriteBlock(const BlockContent& content, AllocateMessageEntry allocate) {
  Layout layout;
  // The layout is settled before allocating, so no failure after the allocation has to free the
  // block.
  if (allocate == nullptr || !LayOut(content, &layout)) {
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(allocate(layout.totalSize));
  if (block == nullptr) {
    return nullptr;
  }
  MessageHeader header;
  header.totalSize = layout.totalSize;
  header.headerSize = MessageHeaderSize;
  header.kind = content.kind;
  header.sourceLength = layout.sourceLength;
  header.sourceOffset = MessageHeaderSize;
  header.destinationLength = layout.destinationLength;
  // Each offset is the end of the area before it. With name areas of 10 and 5 bytes the
  // destination starts at header size + 10, the size table at + 15, and the data of 3 parameters
  // at + 27.
  header.destinationOffset = static_cast<uint16_t>(header.sourceOffset + header.sourceLength);
  header.codeOrStatus = content.codeOrStatus;
  header.paramCount = static_cast<uint16_t>(content.paramCount);
  header.sizeTableOffset =
      static_cast<uint16_t>(header.destinationOffset + header.destinationLength);
  header.dataOffset = static_cast<uint16_t>(header.sizeTableOffset + 4 * header.paramCount);
  header.sequence = content.sequence;
  WriteHeader(block, header);

  // Each name area: the characters and the NUL; an absent name is the NUL alone.
  std::memcpy(block + header.sourceOffset, content.source ? content.source : "",
              header.sourceLength);
  std::memcpy(block + header.destinationOffset, content.destination ? content.destination : "",
              header.destinationLength);
  uint32_t dataAt = header.dataOffset;
  for (uint32_t i = 0; i < content.paramCount; ++i) {
    const uint32_t size = content.paramSizes[i];
    StoreU32(block, header.sizeTableOffset + 4 * i, size);
    // The pointer may be null here, and memcpy does not allow that even for 0 bytes.
    if (size != 0) {
      std::memcpy(block + dataAt, content.paramData[i], size);
    }
    dataAt += size;
  }
  return block;
}

void* WriteAuthorizationReply(const void* request, AllocateMessageEntry allocate) {
  // The check covers the name areas that are copied below, so those copies stay inside the
  // request.
  if (allocate == nullptr || !IsWellFormedAtOwnSize(request) ||
      BlockKind(request) != KindAuthRequest) {
    return nullptr;
  }
  const MessageHeader asked = ReadHeader(request);
  // The reply's destination area starts after the request's destination name;
  // its offset has 16 bits.
  if (MessageHeaderSize + static_cast<uint64_t>(asked.destinationLength) > Max16) {
    return nullptr;
  }
  // Two 16-bit lengths and the header cannot overflow 32 bits. There is no size table and no
  // parameter data.
  const uint32_t totalSize = MessageHeaderSize + asked.destinationLength + asked.sourceLength;
  auto* block = static_cast<uint8_t*>(allocate(totalSize));
  if (block == nullptr) {
    return nullptr;
  }
  std::memset(block, 0, totalSize);
  MessageHeader header;
  header.totalSize = totalSize;
  header.headerSize = MessageHeaderSize;
  header.kind = KindAuthReply;
  header.sourceOffset = MessageHeaderSize;
  // Source and destination change places, so the reply goes back to the asker. The lengths are
  // taken over whole, NUL included.
  header.sourceLength = asked.destinationLength;
  header.destinationOffset = static_cast<uint16_t>(MessageHeaderSize + asked.destinationLength);
  header.destinationLength = asked.sourceLength;
  // The asker's ParseReply accepts the block only with the number of its request.
  header.sequence = asked.sequence;
  WriteHeader(block, header);
  const auto* from = static_cast<const uint8_t*>(request);
  std::memcpy(block + header.sourceOffset, from + asked.destinationOffset, asked.destinationLength);
  std::memcpy(block + header.destinationOffset, from + asked.sourceOffset, asked.sourceLength);
  return block;
}
