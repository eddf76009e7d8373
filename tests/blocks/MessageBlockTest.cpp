/*
 * Checks the byte layout of message blocks from both ends: a Command or WriteRaw produces a block,
 * and another Command or the header reader takes it apart again. Parsing turns a block's source
 * and destination around, so the names expected from a Command are the reverse of those in the
 * block. The test allocator's counters also show whether a refused write allocated or kept any
 * memory. The last tests work out the largest blocks the writer accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "BlockTestSupport.h"
#include "Command.h"
#include "LittleEndian.h"
#include "MessageBlock.h"
#include "MessageTestAllocator.h"

namespace {

const uint8_t FourBytes[] = {0x01, 0x02, 0x03, 0x04};
const uint8_t TwoBytes[] = {0xAA, 0xBB};

std::vector<uint8_t> ParamBytes(const void* data, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// A block of the given kind and sequence written straight by the format's writer.
BlockPtr WriteRaw(MessageKind kind, uint32_t sequence, const char* source,
                  const char* destination) {
  BlockContent content;
  content.kind = kind;
  content.codeOrStatus = 0x5001;
  content.sequence = sequence;
  content.source = source;
  content.destination = destination;
  return BlockPtr(WriteBlock(content, &AllocateMessage));
}

// Sets the command's sequence the way a receiver gets it: from a request.
void GiveSequence(Command& command, uint32_t sequence) {
  // Parsing takes the names over as well, so "x" and "y" are mere fillers. A failed ASSERT here
  // leaves this helper only, not the test that called it.
  BlockPtr request = WriteRaw(KindRequest, sequence, "x", "y");
  ASSERT_EQ(command.ParseRequest(request.get()), 1);
}

}  // namespace

TEST(BlocksWorkedExamples, FirstRequestReadsBackWithNamesExchanged) {
  BlockPtr block = CopyToBlock(FirstRequestBytes());
  Command received(0);

  ASSERT_EQ(received.ParseRequest(block.get()), 1);

  EXPECT_EQ(received.Code(), 0x5001u);
  EXPECT_EQ(received.Sequence(), 0u);
  // The receiver's own name now stands as the source, which is how a reply needs it; the next test
  // sets the same pair by hand.
  EXPECT_STREQ(received.Source(), "UPSInfo");
  EXPECT_STREQ(received.Destination(), "ZIDARI");
  EXPECT_EQ(received.RequestCount(), 0u);
}

TEST(BlocksWorkedExamples, ReplyWithTwoParametersIsSixtyOneBytesAndReadsBack) {
  Command replier(0);
  replier.SetSource("UPSInfo");
  replier.SetDestination("ZIDARI");
  replier.AddReplyParam(FourBytes, 4);
  replier.AddReplyParam(TwoBytes, 2);

  BlockPtr block(replier.BuildReply());

  ASSERT_NE(block, nullptr);
  // The size adds up as a 32-byte header, the names with their NULs (8 + 7), two four-byte entries
  // in the size table (8) and the data (4 + 2), which makes 61.
  EXPECT_EQ(BlockBytes(block.get()), ReplyBytes());
  EXPECT_EQ(MessageTestAllocator::LastSize(), 61u);

  Command requester(0x5001);
  ASSERT_EQ(requester.ParseReply(block.get()), 1);
  EXPECT_EQ(requester.Status(), 0u);
  EXPECT_STREQ(requester.Source(), "ZIDARI");
  EXPECT_STREQ(requester.Destination(), "UPSInfo");
  ASSERT_EQ(requester.ReplyCount(), 2u);
  EXPECT_EQ(ParamBytes(requester.ReplyParam(0), requester.ReplyParamSize(0)),
            std::vector<uint8_t>(FourBytes, FourBytes + 4));
  EXPECT_EQ(ParamBytes(requester.ReplyParam(1), requester.ReplyParamSize(1)),
            std::vector<uint8_t>(TwoBytes, TwoBytes + 2));
}

TEST(BlocksWorkedExamples, AuthorizationReplyIsFortySevenBytesAndAcceptedAsReply) {
  BlockPtr request = WriteRaw(KindAuthRequest, 5, "ZIDARI", "UPSInfo");
  ASSERT_NE(request, nullptr);

  BlockPtr reply(WriteAuthorizationReply(request.get(), &AllocateMessage));

  ASSERT_NE(reply, nullptr);
  // The request went from ZIDARI to UPSInfo, so the reply is written the other way round and
  // ParseReply below turns the names back. Without parameters the block is 32 + 8 + 7 = 47 bytes.
  EXPECT_EQ(BlockBytes(reply.get()), AuthReplyBytes());
  EXPECT_EQ(IsWellFormedBlock(reply.get(), 47), 1);

  Command matching(0);
  GiveSequence(matching, 5);
  EXPECT_EQ(matching.ParseReply(reply.get()), 1);
  EXPECT_EQ(matching.Status(), 0u);
  EXPECT_EQ(matching.ReplyCount(), 0u);
  EXPECT_STREQ(matching.Source(), "ZIDARI");
  EXPECT_STREQ(matching.Destination(), "UPSInfo");

  // Replies are matched by sequence: a command at 6 refuses the reply to 5 and gains no parameters
  // from it.
  Command other(0);
  GiveSequence(other, 6);
  EXPECT_EQ(other.ParseReply(reply.get()), 0);
  EXPECT_EQ(other.ReplyCount(), 0u);
}

TEST(BlocksWorkedExamples, AuthorizationReplyOnlyForWellFormedAuthorizationRequests) {
  BlockPtr request = WriteRaw(KindRequest, 5, "ZIDARI", "UPSInfo");
  EXPECT_EQ(WriteAuthorizationReply(request.get(), &AllocateMessage), nullptr);
  EXPECT_EQ(WriteAuthorizationReply(nullptr, &AllocateMessage), nullptr);

  BlockPtr lying = WriteRaw(KindAuthRequest, 5, "ZIDARI", "UPSInfo");
  // The writer puts the source name at offset 32, so a length of 200 would reach offset 232 in a
  // block of 47 bytes. The request must be refused before that length is used for copying.
  StoreU16(lying.get(), HeaderAt::SourceLength, 200);
  EXPECT_EQ(WriteAuthorizationReply(lying.get(), &AllocateMessage), nullptr);

  BlockPtr good = WriteRaw(KindAuthRequest, 5, "ZIDARI", "UPSInfo");
  // Counted once the request exists, so the failed allocation must leave exactly this number of
  // live blocks.
  const uint32_t live = MessageTestAllocator::LiveBlocks();
  MessageTestAllocator::FailNext(1);
  EXPECT_EQ(WriteAuthorizationReply(good.get(), &AllocateMessage), nullptr);
  EXPECT_EQ(MessageTestAllocator::LiveBlocks(), live);
}

TEST(BlocksFormat, AbsentAndEmptyNamesTravelAsOneNul) {
  // Both spellings of "no name" must give the same bytes: a lone NUL at offset 32, with the
  // destination following at 33.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    Command command(1);
    command.SetDestination("UPSInfo");
    command.SetSource(name);
    BlockPtr block(command.BuildRequest());
    ASSERT_NE(block, nullptr);
    const MessageHeader header = ReadHeader(block.get());
    EXPECT_EQ(header.sourceLength, 1);
    EXPECT_EQ(header.destinationOffset, 33);
    EXPECT_STREQ(BlockSourceName(block.get()), "");

    Command received(0);
    ASSERT_EQ(received.ParseRequest(block.get()), 1);
    EXPECT_STREQ(received.Destination(), "");
  }
}

TEST(BlocksFormat, ZeroSizeParameterTakesNoDataBytes) {
  Command command(7);
  command.AddRequestParam(FourBytes, 4);
  // The empty parameter keeps its entry in the size table (3 * 4 = 12 bytes) but adds nothing to
  // the data (4 + 0 + 2 = 6), so parameter 2 starts right behind parameter 0.
  command.AddRequestParam(nullptr, 0);
  command.AddRequestParam(TwoBytes, 2);
  BlockPtr block(command.BuildRequest());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockTotalSize(block.get()), 32u + 1 + 1 + 12 + 6);

  Command received(0);
  ASSERT_EQ(received.ParseRequest(block.get()), 1);
  ASSERT_EQ(received.RequestCount(), 3u);
  EXPECT_EQ(received.RequestParamSize(1), 0u);
  EXPECT_EQ(ParamBytes(received.RequestParam(2), 2), std::vector<uint8_t>(TwoBytes, TwoBytes + 2));
}

// Readers follow the stored offsets, so a block whose areas stand in another
// order still reads correctly.
TEST(BlocksFormat, AreasInAnotherOrderAreReadThroughTheirOffsets) {
  std::vector<uint8_t> bytes(32);
  // The writer's own order is source, destination, size table, data; here it is reversed. Data
  // takes offsets 32 to 33, the table 34 to 37, the destination 38 to 41 and the source 42 to 45.
  // The explicit length 4 keeps the NULs that a plain literal would lose.
  const std::string data = "\xAA\xBB";
  const std::string table("\x02\x00\x00\x00", 4);
  const std::string destination("dst", 4);
  const std::string source("src", 4);
  const std::string body = data + table + destination + source;
  bytes.insert(bytes.end(), body.begin(), body.end());
  MessageHeader header;
  header.totalSize = static_cast<uint32_t>(bytes.size());
  header.headerSize = 32;
  header.kind = KindReply;
  header.dataOffset = 32;
  header.sizeTableOffset = 34;
  header.paramCount = 1;
  header.destinationOffset = 38;
  header.destinationLength = 4;
  header.sourceOffset = 42;
  header.sourceLength = 4;
  header.codeOrStatus = 9;
  WriteHeader(bytes.data(), header);
  BlockPtr block = CopyToBlock(bytes);

  Command requester(0);
  ASSERT_EQ(requester.ParseReply(block.get()), 1);
  EXPECT_EQ(requester.Status(), 9u);
  EXPECT_STREQ(requester.Source(), "dst");
  EXPECT_STREQ(requester.Destination(), "src");
  ASSERT_EQ(requester.ReplyCount(), 1u);
  EXPECT_EQ(ParamBytes(requester.ReplyParam(0), 2), std::vector<uint8_t>(TwoBytes, TwoBytes + 2));
}

// Names and size table must end by offset 65,535; beyond, the writer refuses
// rather than let a 16-bit offset wrap.
TEST(BlocksWriterLimits, RefusesWhatSixteenBitOffsetsCannotHold) {
  struct Case {
    uint32_t sourceCharacters;
    uint32_t params;
    bool fits;
  };
  // An empty name still costs its NUL. 65,501 characters give 32 + 65,502 + 1 = 65,535, the last
  // offset 16 bits can hold. With both names empty the table starts at 34, so 16,375 entries end
  // at 34 + 65,500 = 65,534 and one more would end at 65,538.
  const Case cases[] = {
      {65535 - 32 - 1 - 1, 0, true},  // dataOffset exactly 65,535
      {65535 - 32 - 1, 0, false},     // one more character
      {0, 16375, true},               // the most parameters with both names empty
      {0, 16376, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceCharacters) + " characters, " + std::to_string(c.params) +
                 " parameters");
    Command command(1);
    const std::string source(c.sourceCharacters, 's');
    command.SetSource(c.sourceCharacters ? source.c_str() : nullptr);
    for (uint32_t i = 0; i < c.params; ++i) {
      ASSERT_EQ(command.AttachRequestParam(nullptr, 0), 1);
    }
    // Taken after the parameters are attached, so that an unchanged count proves the writer
    // checked the limits before it asked for memory.
    const uint32_t allocations = MessageTestAllocator::Allocations();
    BlockPtr block(command.BuildRequest());
    EXPECT_EQ(block != nullptr, c.fits);
    if (c.fits) {
      EXPECT_EQ(IsWellFormedBlock(block.get(), BlockTotalSize(block.get())), 1);
    } else {
      EXPECT_EQ(MessageTestAllocator::Allocations(), allocations);
    }
  }
}

TEST(BlocksWriterLimits, RefusesTotalBeyondThirtyTwoBits) {
  // Only one byte stands behind each pointer, so the refusal has to come from the sizes alone,
  // before data is read. The two sizes add up to exactly 2^32, which a 32-bit sum would wrap to 0.
  const uint8_t byte = 0;
  const uint32_t sizes[] = {0xFFFFFF00u, 0x100u};
  const void* data[] = {&byte, &byte};
  BlockContent content;
  content.paramCount = 2;
  content.paramSizes = sizes;
  content.paramData = data;
  EXPECT_EQ(BlockSizeFor(content), 0u);
  EXPECT_EQ(WriteBlock(content, &AllocateMessage), nullptr);

  content.paramCount = 1;  // 0xFFFFFF00 + 34 + 4 still fits
  // Only the size is asked for, since writing this block would read far past the single byte.
  EXPECT_EQ(BlockSizeFor(content), 0xFFFFFF00u + 38u);
}
