// The message block: the one byte layout every program on the messaging
// library shares. 32-byte header, source name, destination name, a table of
// 32-bit parameter sizes, then the parameter bytes; packed, little-endian.
// No Win32 here: the library, the dispatcher, Command and the fuzzer share it.
#pragma once

#include <cstdint>

#include "MessagingLibrary.h"

enum MessageKind : uint16_t {
  KindRequest = 0,
  KindReply = 1,
  KindAuthRequest = 2,
  KindAuthReply = 3,
};

constexpr uint32_t MessageHeaderSize = 32;

// Where each header field lies, in bytes from the start of the block.
namespace HeaderAt {
constexpr uint32_t TotalSize = 0;           // u32
constexpr uint32_t HeaderSize = 4;          // u16
constexpr uint32_t Kind = 6;                // u16
constexpr uint32_t SourceLength = 8;        // u16, NUL included
constexpr uint32_t SourceOffset = 10;       // u16
constexpr uint32_t DestinationLength = 12;  // u16, NUL included
constexpr uint32_t DestinationOffset = 14;  // u16
constexpr uint32_t Reserved = 16;           // u16
constexpr uint32_t CodeOrStatus = 18;       // u32, unaligned
constexpr uint32_t ParamCount = 22;         // u16
constexpr uint32_t SizeTableOffset = 24;    // u16
constexpr uint32_t DataOffset = 26;         // u16
constexpr uint32_t Sequence = 28;           // u32
}  // namespace HeaderAt

// The header fields as values; ReadHeader/WriteHeader convert from/to the
// packed little-endian bytes, so this struct is never laid over a block.
struct MessageHeader {
  uint32_t totalSize = 0;
  uint16_t headerSize = 0;
  uint16_t kind = 0;
  uint16_t sourceLength = 0;
  uint16_t sourceOffset = 0;
  uint16_t destinationLength = 0;
  uint16_t destinationOffset = 0;
  uint16_t reserved = 0;
  uint32_t codeOrStatus = 0;
  uint16_t paramCount = 0;
  uint16_t sizeTableOffset = 0;
  uint16_t dataOffset = 0;
  uint32_t sequence = 0;
};

// Both need MessageHeaderSize readable/writable bytes at block.
MessageHeader ReadHeader(const void* block);
void WriteHeader(void* block, const MessageHeader& header);

// 1 when the size bytes at block form a block whose totalSize is size: a
// 32-byte header, both names inside their areas and NUL-terminated there, the
// size table inside the block and the parameter sizes adding up to no more
// than lies between dataOffset and the end. 0 otherwise (also null, size < 32).
// The kind is not judged: receivers decide what to do with unknown kinds.
int IsWellFormedBlock(const void* block, uint32_t size);

// 1 when the block holds its own totalSize bytes (the caller's promise) and is
// well formed at that size. What the parse operations rely on.
int IsWellFormedAtOwnSize(const void* block);

// Single fields; block must hold at least a header (BlockTotalSize: 4 bytes).
uint32_t BlockTotalSize(const void* block);
uint16_t BlockKind(const void* block);
uint32_t BlockSequence(const void* block);
uint32_t BlockCodeOrStatus(const void* block);
void SetBlockKind(void* block, MessageKind kind);

// The names, pointing into the block. Only for well-formed blocks.
const char* BlockSourceName(const void* block);
const char* BlockDestinationName(const void* block);

// Walks the parameters of a well-formed block in order.
class BlockParamReader {
 public:
  explicit BlockParamReader(const void* block);
  uint32_t Count() const { return count_; }
  // 1 and the next parameter's bytes and size; 0 after the last.
  int Next(const uint8_t*& data, uint32_t& size);

 private:
  const uint8_t* block_;
  uint32_t count_;
  uint32_t index_ = 0;
  uint32_t sizeAt_;
  uint32_t dataAt_;
};

// One side of a command as a block carries it.
struct BlockContent {
  MessageKind kind = KindRequest;
  uint32_t codeOrStatus = 0;
  uint32_t sequence = 0;
  const char* source = nullptr;       // null travels as an empty name
  const char* destination = nullptr;  // null travels as an empty name
  uint32_t paramCount = 0;
  const uint32_t* paramSizes = nullptr;
  const void* const* paramData = nullptr;  // an entry may be null only with size 0
};

// The block's totalSize, or 0 when the content cannot travel: the names and
// size table end beyond 65,535 (a 16-bit offset would wrap), more than 65,535
// parameters, or a total beyond 32 bits.
uint32_t BlockSizeFor(const BlockContent& content);

// A new block from allocate, exactly BlockSizeFor bytes, filled in one pass;
// null when the content cannot travel or allocate gives nothing.
void* WriteBlock(const BlockContent& content, AllocateMessageEntry allocate);

// The KindAuthReply to a well-formed KindAuthRequest (checked at its own
// totalSize): status 0, no parameters, sizeTableOffset and dataOffset 0, the
// request's sequence, and the two name areas copied byte for byte with their
// roles exchanged. Null for any other block, or when allocate gives nothing.
void* WriteAuthorizationReply(const void* request, AllocateMessageEntry allocate);
