// Feeds arbitrary bytes to the well-formedness check, both parse operations and
// the authorization reply, and round-trips what they accept: parse, build, parse
// again must give the same code, status, sequence, names and parameters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Command.h"
#include "LittleEndian.h"
#include "MessageBlock.h"
#include "MessageTestAllocator.h"
#include "MessagingLibrary.h"

namespace {

// Aborting is what makes the fuzzer record the current input as a failure. Unlike assert, the
// check also works in builds with NDEBUG.
void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "block fuzzer: %s\n", what);
    std::abort();
  }
}

struct FreeBlock {
  void operator()(void* block) const { FreeMessage(block); }
};
using BlockPtr = std::unique_ptr<void, FreeBlock>;

// An allocation of exactly size bytes (at least 4, so totalSize can be read):
// the sanitizer then sees every read past what the block holds.
BlockPtr ExactCopy(const uint8_t* data, uint32_t size) {
  // An input of 2 bytes gets a 4-byte block whose last two bytes are 0, so reading totalSize stays
  // inside the allocation and gives the same value on every run.
  const uint32_t room = size < 4 ? 4 : size;
  BlockPtr block(AllocateMessage(room));
  std::memset(block.get(), 0, room);
  std::memcpy(block.get(), data, size);
  return block;
}

// A null name and an empty one count as equal.
bool SameText(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") == 0;
}

bool SameRequestParams(const Command& a, const Command& b) {
  if (a.RequestCount() != b.RequestCount()) {
    return false;
  }
  for (uint32_t i = 0; i < a.RequestCount(); ++i) {
    const uint32_t size = a.RequestParamSize(i);
    // Sizes are compared before contents, and memcmp is skipped for empty parameters, whose
    // pointers may be null.
    if (b.RequestParamSize(i) != size ||
        (size != 0 && std::memcmp(a.RequestParam(i), b.RequestParam(i), size) != 0)) {
      return false;
    }
  }
  return true;
}

bool SameReplyParams(const Command& a, const Command& b) {
  if (a.ReplyCount() != b.ReplyCount()) {
    return false;
  }
  // The counts are equal at this point, so one index is valid for both sides.
  for (uint32_t i = 0; i < a.ReplyCount(); ++i) {
    const uint32_t size = a.ReplyParamSize(i);
    if (b.ReplyParamSize(i) != size ||
        (size != 0 && std::memcmp(a.ReplyParam(i), b.ReplyParam(i), size) != 0)) {
      return false;
    }
  }
  return true;
}

// Whether a side with these names and count can travel (16-bit offsets).
bool FitsOffsets(const Command& command, uint32_t count) {
  // End of the fixed part: 32 bytes, both names with their NULs, and 4 bytes per parameter. Names
  // "a" and "b" with three parameters give 32 + 2 + 2 + 12 = 48. The sum is 64-bit so that a huge
  // count cannot wrap round to a small value.
  const uint64_t end = 32 + std::strlen(command.Source() ? command.Source() : "") + 1 +
                       std::strlen(command.Destination() ? command.Destination() : "") + 1 +
                       4ull * count;
  return end <= 0xFFFF;
}

// The names a parse took must be the block's, exchanged.
void RequireNamesFrom(const Command& command, const void* block) {
  // Parsing swaps the names so that the command is ready to answer the sender.
  Require(SameText(command.Source(), BlockDestinationName(block)), "source is not the destination");
  Require(SameText(command.Destination(), BlockSourceName(block)), "destination is not the source");
}

void CheckRequest(const void* block, int wellFormed) {
  Command first(0);
  const int parsed = first.ParseRequest(block);
  // The verdict must match in both directions: a good request has to be accepted and everything
  // else refused. The kind is read only for a well-formed block, as a shorter one may not contain
  // it.
  Require(parsed == (wellFormed && BlockKind(block) == KindRequest), "ParseRequest verdict");
  if (!parsed) {
    // A refused block must leave the command as it was constructed, with code 0 and no parameters.
    Require(first.RequestCount() == 0 && first.Code() == 0, "rejected request left data");
    return;
  }
  Require(first.Code() == BlockCodeOrStatus(block), "request code");
  Require(first.Sequence() == BlockSequence(block), "request sequence");
  RequireNamesFrom(first, block);

  BlockPtr rebuilt(first.BuildRequest());  // takes a new sequence number
  if (rebuilt == nullptr) {
    // Building may fail, but only for a command whose names and parameter table exceed the 16-bit
    // offsets; any other refusal is an error.
    Require(!FitsOffsets(first, first.RequestCount()), "BuildRequest refused a block that fits");
    return;
  }
  Require(IsWellFormedAtOwnSize(rebuilt.get()) == 1, "rebuilt request is malformed");
  Command second(0);
  Require(second.ParseRequest(rebuilt.get()) == 1, "rebuilt request not accepted");
  Require(second.Code() == first.Code(), "round trip: code");
  Require(second.Sequence() == first.Sequence(), "round trip: sequence");
  // The rebuilt block carries first's names as they stand and the second parse swaps them, so they
  // are compared crosswise.
  Require(SameText(second.Source(), first.Destination()), "round trip: source");
  Require(SameText(second.Destination(), first.Source()), "round trip: destination");
  Require(SameRequestParams(first, second), "round trip: request parameters");
}

void CheckReply(const void* block, uint32_t size, int wellFormed) {
  const uint16_t kind = BlockKind(block);
  const bool replyKind = kind == KindReply || kind == KindAuthReply;

  Command fresh(0);  // sequence 0
  // A reply is accepted only if its sequence matches the command's. This command has sequence 0,
  // so a valid reply numbered 5 must be refused here.
  Require(fresh.ParseReply(block) == (wellFormed && replyKind && BlockSequence(block) == 0),
          "ParseReply verdict at sequence 0");
  if (!wellFormed) {
    Require(fresh.ReplyCount() == 0 && fresh.Status() == 0, "rejected reply left data");
    return;
  }

  // The requester's sequence comes from a request carrying the block's number.
  std::unique_ptr<uint8_t[]> asRequest(new uint8_t[size]);
  std::memcpy(asRequest.get(), block, size);
  // Only the kind changes in this copy. Parsing it as a request gives first the block's own
  // sequence number, which ParseReply then needs to accept the original.
  StoreU16(asRequest.get(), HeaderAt::Kind, KindRequest);
  Command first(0);
  Require(first.ParseRequest(asRequest.get()) == 1, "well-formedness depends on the kind");
  // With the sequence now matching, the kind alone decides.
  Require(first.ParseReply(block) == (replyKind ? 1 : 0), "ParseReply verdict");
  if (!replyKind) {
    return;
  }
  Require(first.Status() == BlockCodeOrStatus(block), "reply status");
  RequireNamesFrom(first, block);

  BlockPtr rebuilt(first.BuildReply());
  if (rebuilt == nullptr) {
    Require(!FitsOffsets(first, first.ReplyCount()), "BuildReply refused a block that fits");
    return;
  }
  Require(IsWellFormedAtOwnSize(rebuilt.get()) == 1, "rebuilt reply is malformed");
  Require(Command::IsReplyMessage(rebuilt.get()) == 1, "rebuilt reply kind");
  // The copy takes over first's sequence, without which the rebuilt reply would be refused. Its
  // names start out equal to first's, so the crosswise checks below also show that the parse
  // replaced them.
  Command second(first);
  Require(second.ParseReply(rebuilt.get()) == 1, "rebuilt reply not accepted");
  Require(second.Status() == first.Status(), "round trip: status");
  Require(second.Sequence() == first.Sequence(), "round trip: sequence");
  Require(SameText(second.Source(), first.Destination()), "round trip: source");
  Require(SameText(second.Destination(), first.Source()), "round trip: destination");
  Require(SameReplyParams(first, second), "round trip: reply parameters");
}

void CheckAuthorizationReply(const void* block, int wellFormed) {
  BlockPtr reply(WriteAuthorizationReply(block, &AllocateMessage));
  // The expected verdict is worked out independently of the library. A destination length of 65503
  // gives 65535 and still fits; 65504 does not. The length is read only after the block has proved
  // well-formed.
  const bool expected = wellFormed && BlockKind(block) == KindAuthRequest &&
                        32u + LoadU16(block, HeaderAt::DestinationLength) <= 0xFFFF;
  Require((reply != nullptr) == expected, "authorization reply verdict");
  if (reply == nullptr) {
    return;
  }
  Require(IsWellFormedAtOwnSize(reply.get()) == 1, "authorization reply is malformed");
  Require(BlockKind(reply.get()) == KindAuthReply, "authorization reply kind");
  Require(BlockSequence(reply.get()) == BlockSequence(block), "authorization reply sequence");
  Require(SameText(BlockSourceName(reply.get()), BlockDestinationName(block)),
          "authorization reply source");
  Require(SameText(BlockDestinationName(reply.get()), BlockSourceName(block)),
          "authorization reply destination");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Block sizes are 32-bit, so a longer input would be cut by the cast below.
  if (size > 0xFFFFFFFFu) {
    return 0;
  }
  // The inner scope releases every block before the count is compared at the end; a BlockPtr
  // declared outside it would look like a leak.
  const uint32_t live = MessageTestAllocator::LiveBlocks();
  {
    const auto length = static_cast<uint32_t>(size);
    BlockPtr input = ExactCopy(data, length);
    const int wellFormed = IsWellFormedBlock(input.get(), length);
    Require(!wellFormed || BlockTotalSize(input.get()) == length, "accepted a wrong totalSize");

    // The parse operations trust a block to hold its totalSize bytes (the
    // library checks that on receipt), so they get exactly that many.
    if (length >= 4 && BlockTotalSize(input.get()) <= length) {
      const uint32_t total = BlockTotalSize(input.get());
      BlockPtr block = ExactCopy(data, total);
      const int atOwnSize = IsWellFormedAtOwnSize(block.get());
      Require(atOwnSize == IsWellFormedBlock(block.get(), total), "own-size verdict");
      // Below 8 bytes the kind is not compared, because BlockKind could read beyond the block.
      Require(total < 8 || Command::IsRequestMessage(block.get()) ==
                               (BlockKind(block.get()) == KindRequest ? 1 : 0),
              "IsRequestMessage");
      CheckRequest(block.get(), atOwnSize);
      // CheckReply reads the kind and sequence, and writes a kind into its copy, before relying on
      // the verdict, so it needs a complete header.
      if (total >= MessageHeaderSize) {
        CheckReply(block.get(), total, atOwnSize);
      }
      CheckAuthorizationReply(block.get(), atOwnSize);
    }
  }
  Require(MessageTestAllocator::LiveBlocks() == live, "a message block leaked");
  return 0;
}
