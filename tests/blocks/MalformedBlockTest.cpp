/*
 * Changes one field at a time in an intact reply block and checks how the result is judged, first
 * by IsWellFormedBlock and then by the two parsers of Command. Each row of the table names a
 * field, its new value and whether the block still counts as well formed. Apply makes the altered
 * bytes, and PaddedBlock turns them into a block that can be parsed. The parser test also requires
 * that a refused block leaves nothing behind in the command.
 */
#include <gtest/gtest.h>

#include <string>

#include "BlockTestSupport.h"
#include "Command.h"
#include "LittleEndian.h"
#include "MessageBlock.h"

namespace {

// One header field of the 61-byte reply (or a size-table entry) replaced.
struct Lie {
  const char* what;
  // Counted from the start of the block. The size table starts at 47, after the 32-byte header and
  // the two names of 8 and 7 bytes.
  uint32_t offset;
  uint32_t width;  // 2 or 4 bytes
  uint32_t value;
  // Speaks of the form only; a receiver may still refuse the block for its kind or sequence.
  bool accepted;
};

// The limits follow from the 61 bytes. A source of 30 bytes at offset 32 would end at 62, and a
// table of two 4-byte sizes at offset 60 would end at 68. Data starting at 57 leaves 4 bytes, too
// few for the two sizes. Unused bytes are allowed, so a smaller count or size passes.
const Lie Lies[] = {
    {"totalSize one short", HeaderAt::TotalSize, 4, 60, false},
    {"totalSize one long", HeaderAt::TotalSize, 4, 62, false},
    {"totalSize below a header", HeaderAt::TotalSize, 4, 16, false},
    {"headerSize 31", HeaderAt::HeaderSize, 2, 31, false},
    {"headerSize 64", HeaderAt::HeaderSize, 2, 64, false},
    {"kind unknown (judged by receivers)", HeaderAt::Kind, 2, 9, true},
    {"sourceLength 0", HeaderAt::SourceLength, 2, 0, false},
    {"sourceLength without its NUL", HeaderAt::SourceLength, 2, 7, false},
    {"sourceLength past the end", HeaderAt::SourceLength, 2, 30, false},
    {"sourceOffset inside the header", HeaderAt::SourceOffset, 2, 0, false},
    {"sourceOffset at the last byte", HeaderAt::SourceOffset, 2, 60, false},
    {"sourceOffset past the end", HeaderAt::SourceOffset, 2, 0xFFFF, false},
    {"destinationLength 0", HeaderAt::DestinationLength, 2, 0, false},
    {"destinationLength without its NUL", HeaderAt::DestinationLength, 2, 6, false},
    {"destinationOffset into the data", HeaderAt::DestinationOffset, 2, 56, false},
    {"destinationOffset inside the header", HeaderAt::DestinationOffset, 2, 31, false},
    {"reserved set (no meaning)", HeaderAt::Reserved, 2, 0xFFFF, true},
    {"codeOrStatus any", HeaderAt::CodeOrStatus, 4, 0xFFFF0002u, true},
    {"paramCount reads data as a size", HeaderAt::ParamCount, 2, 3, false},
    {"paramCount table past the end", HeaderAt::ParamCount, 2, 0xFFFF, false},
    {"paramCount 1 leaves bytes unused", HeaderAt::ParamCount, 2, 1, true},
    {"sizeTableOffset past the end", HeaderAt::SizeTableOffset, 2, 60, false},
    {"sizeTableOffset inside the header", HeaderAt::SizeTableOffset, 2, 0, false},
    {"dataOffset leaves too little data", HeaderAt::DataOffset, 2, 57, false},
    {"dataOffset past the end", HeaderAt::DataOffset, 2, 62, false},
    {"dataOffset inside the header", HeaderAt::DataOffset, 2, 0, false},
    {"sequence any", HeaderAt::Sequence, 4, 0x12345678u, true},
    {"first size too big", 47, 4, 5, false},
    {"first size 6 overruns", 47, 4, 6, false},
    {"first size 0 leaves bytes unused", 47, 4, 0, true},
    {"first size huge", 47, 4, 0xFFFFFFFFu, false},
    // 0xFFFFFFFC + 0x0A wraps to 6 in 32 bits, exactly what the data area holds.
    {"sizes sum wraps to the room left", 47, 4, 0xFFFFFFFCu, false},
};

std::vector<uint8_t> Apply(const Lie& lie) {
  // Each lie starts from a fresh copy of the intact reply, so lies never add up.
  std::vector<uint8_t> bytes = ReplyBytes();
  if (lie.width == 2) {
    StoreU16(bytes.data(), lie.offset, static_cast<uint16_t>(lie.value));
  } else {
    StoreU32(bytes.data(), lie.offset, lie.value);
  }
  // The wrapping case needs the second size changed too, at 51, the entry after 47. It is
  // recognised by its value, so no other row may use that value.
  if (lie.value == 0xFFFFFFFCu) {
    StoreU32(bytes.data(), 51, 0x0A);
  }
  return bytes;
}

// The parse operations trust the block to hold its totalSize bytes (the library
// checks that on receipt), so give them a buffer that holds at least as much.
BlockPtr PaddedBlock(std::vector<uint8_t> bytes) {
  // If 62 bytes were declared and 61 present, one zero byte would be added. A smaller declared
  // size cuts nothing off.
  const uint32_t declared = LoadU32(bytes.data(), HeaderAt::TotalSize);
  if (declared > bytes.size()) {
    bytes.resize(declared);
  }
  return CopyToBlock(bytes);
}

}  // namespace

TEST(BlocksMalformed, EachLyingFieldIsJudged) {
  for (const Lie& lie : Lies) {
    SCOPED_TRACE(lie.what);
    const std::vector<uint8_t> bytes = Apply(lie);
    // The true buffer length goes in, so a totalSize of 60 or 62 is caught by comparison with 61.
    EXPECT_EQ(IsWellFormedBlock(bytes.data(), static_cast<uint32_t>(bytes.size())),
              lie.accepted ? 1 : 0);
  }
}

TEST(BlocksMalformed, ParseRejectsLiesAndTakesNothing) {
  for (const Lie& lie : Lies) {
    // A block that lies about its own size is the receiving library's to catch.
    if (lie.offset == HeaderAt::TotalSize || lie.offset == HeaderAt::Kind ||
        lie.offset == HeaderAt::Sequence) {
      // Kind and sequence are left out because the parsers compare them as well: a block with
      // either one changed can be well formed and still be refused.
      continue;
    }
    SCOPED_TRACE(lie.what);
    const int expected = lie.accepted ? 1 : 0;

    BlockPtr reply = PaddedBlock(Apply(lie));
    // A new command has the sequence number that the intact reply carries, so a refusal here is
    // due to the lie alone.
    Command requester(0);
    requester.SetSource("kept");
    EXPECT_EQ(requester.ParseReply(reply.get()), expected);
    if (!lie.accepted) {
      EXPECT_EQ(requester.ReplyCount(), 0u);
      // The names are kept even if the lie sits in a later field, so the whole block is checked
      // before anything is taken from it.
      EXPECT_STREQ(requester.Source(), "kept");
      EXPECT_EQ(requester.Destination(), nullptr);
    }

    std::vector<uint8_t> asRequest = Apply(lie);
    // Only the kind changes, which puts the same lie before the request parser.
    StoreU16(asRequest.data(), HeaderAt::Kind, KindRequest);
    BlockPtr request = PaddedBlock(asRequest);
    Command receiver(0);
    receiver.SetSource("kept");
    EXPECT_EQ(receiver.ParseRequest(request.get()), expected);
    if (!lie.accepted) {
      EXPECT_EQ(receiver.RequestCount(), 0u);
      EXPECT_EQ(receiver.Code(), 0u);
      EXPECT_EQ(receiver.Sequence(), 0u);
      EXPECT_STREQ(receiver.Source(), "kept");
    }
  }
}

TEST(BlocksMalformed, TooShortOrNullIsRejected) {
  const std::vector<uint8_t>& bytes = ReplyBytes();
  EXPECT_EQ(IsWellFormedBlock(nullptr, 61), 0);
  EXPECT_EQ(IsWellFormedBlock(bytes.data(), 0), 0);
  // One byte less than a header, so the fields cannot all be read.
  EXPECT_EQ(IsWellFormedBlock(bytes.data(), 31), 0);
  // The intact reply passes, which shows that the refusals above come from the pointer and the
  // length.
  EXPECT_EQ(IsWellFormedBlock(bytes.data(), 61), 1);
  Command command(0);
  EXPECT_EQ(command.ParseReply(nullptr), 0);
  EXPECT_EQ(command.ParseRequest(nullptr), 0);
}
