/*
 * Tests Command both as the owner of its request and reply parameters and as the builder and
 * parser of message blocks. The round trips fill one command, build a block, parse it into a
 * second command and compare there, with BlockPtr owning each built block. All commands draw
 * sequence numbers from one shared counter, so these tests compare a number with one taken just
 * before, not with a fixed value. MessageTestAllocator counts live blocks and makes chosen
 * allocations fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BlockTestSupport.h"
#include "Command.h"
#include "MessageBlock.h"
#include "MessageTestAllocator.h"

namespace {

// Parameter i holds i + 1 bytes of value i, so a mixed-up or lost one shows.
std::vector<uint8_t> ParamFor(uint32_t i) {
  // Even parameter 0 has one byte, so a size of 0 in these tests means a parameter that was taken
  // or released.
  return std::vector<uint8_t>(i + 1, static_cast<uint8_t>(i));
}

// A failed ASSERT returns from this helper only; the calling test goes on with fewer parameters.
void AddParams(Command& command, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const std::vector<uint8_t> bytes = ParamFor(i);
    ASSERT_EQ(command.AddRequestParam(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
  }
}

// The command holds count parameters, the first intact of them as ParamFor made them.
void ExpectRequestParams(const Command& command, uint32_t count, uint32_t intact) {
  // The count is compared in full, but contents only up to intact, so that a test can pass over
  // emptied entries at the end.
  ASSERT_EQ(command.RequestCount(), count);
  for (uint32_t i = 0; i < intact; ++i) {
    const std::vector<uint8_t> expected = ParamFor(i);
    ASSERT_EQ(command.RequestParamSize(i), expected.size()) << "parameter " << i;
    // The size has been confirmed by now, so reading that many bytes stays inside the parameter.
    const auto* bytes = static_cast<const uint8_t*>(command.RequestParam(i));
    ASSERT_NE(bytes, nullptr) << "parameter " << i;
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + expected.size()), expected) << "parameter " << i;
  }
}

void ExpectRequestParams(const Command& command, uint32_t count) {
  ExpectRequestParams(command, count, count);
}

// The prefix calls hand over text that the caller must release with std::free, so the default
// deleter of unique_ptr would be wrong.
struct FreeString {
  void operator()(char* text) const { std::free(text); }
};
using StringPtr = std::unique_ptr<char, FreeString>;

}  // namespace

TEST(BlocksCommandParams, GrowSixteenAtATimeKeepingEarlierParameters) {
  Command command(1);
  EXPECT_EQ(command.RequestCapacity(), 16u);
  // The array grows as soon as it is full, not when the next parameter arrives: 15 parameters give
  // 16 * (0 + 1) = 16 entries, 16 give 32, 31 still 32, and 32 give 48.
  for (uint32_t count = 1; count <= 33; ++count) {
    const std::vector<uint8_t> bytes = ParamFor(count - 1);
    ASSERT_EQ(command.AddRequestParam(bytes.data(), static_cast<uint32_t>(bytes.size())), 1);
    // The 16th append reallocates to 32 entries, the 32nd to 48.
    EXPECT_EQ(command.RequestCapacity(), 16 * (count / 16 + 1)) << "after " << count;
    // Contents are compared just before and just after each reallocation, where a bad copy would
    // show.
    if (count == 15 || count == 16 || count == 31 || count == 32) {
      ExpectRequestParams(command, count);
    }
  }
  ExpectRequestParams(command, 33);
}

TEST(BlocksCommandParams, TakeLeavesAnEmptyParameterThatTravelsWithSizeZero) {
  Command command(1);
  AddParams(command, 3);
  // A value that no result below has, so it is plain that the call wrote the size.
  uint32_t size = 99;

  // Taking moves ownership to the caller, who must free the bytes with std::free.
  std::unique_ptr<void, decltype(&std::free)> taken(command.TakeRequestParam(1, &size), &std::free);

  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(static_cast<const uint8_t*>(taken.get())[1], 1);
  // The entry stays in place, so parameter 2 keeps its index and the count is still 3.
  EXPECT_EQ(command.RequestCount(), 3u);
  EXPECT_EQ(command.RequestParam(1), nullptr);
  EXPECT_EQ(command.RequestParamSize(1), 0u);

  // The emptied entry is sent as well: the receiver sees sizes 1, 0 and 3, so positions keep their
  // meaning across the transfer.
  BlockPtr block(command.BuildRequest());
  Command received(0);
  ASSERT_EQ(received.ParseRequest(block.get()), 1);
  ASSERT_EQ(received.RequestCount(), 3u);
  EXPECT_EQ(received.RequestParamSize(0), 1u);
  EXPECT_EQ(received.RequestParamSize(1), 0u);
  EXPECT_EQ(received.RequestParamSize(2), 3u);
}

TEST(BlocksCommandParams, IndexAtOrBeyondTheCountGivesNothing) {
  Command command(1);
  AddParams(command, 2);
  // One reply parameter makes index 1 the first one out of range on that side.
  command.AddReplyParam("r", 1);
  uint32_t size = 99;
  EXPECT_EQ(command.TakeRequestParam(2, &size), nullptr);
  // The size is set to 0 on failure too, so a caller never works with a leftover value.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(command.RequestParam(2), nullptr);
  EXPECT_EQ(command.RequestParamSize(2), 0u);
  EXPECT_EQ(command.ReplyParam(1), nullptr);
  EXPECT_EQ(command.ReplyParamSize(1), 0u);
  ExpectRequestParams(command, 2);
}

// paramCount has 16 bits, so a side refuses its 65,536th parameter and frees it.
TEST(BlocksCommandParams, SideHoldsAtMostSixtyFiveThousandFiveHundredThirtyFive) {
  Command command(1);
  // A null pointer with size 0 is a valid empty parameter, which fills the side without 65,535
  // separate allocations.
  for (uint32_t i = 0; i < 65535; ++i) {
    ASSERT_EQ(command.AttachReplyParam(nullptr, 0), 1);
  }
  // Attach takes ownership even when it refuses, so the caller must not free this memory.
  EXPECT_EQ(command.AttachReplyParam(std::malloc(4), 4), 0);
  EXPECT_EQ(command.AddReplyParam("x", 1), 0);
  EXPECT_EQ(command.ReplyCount(), 65535u);
}

TEST(BlocksCommandParams, AddThatExhaustsTheHeapChangesNothing) {
  // On a 64-bit system the allocation could succeed, and the copy would then read almost 4 GB from
  // the single byte below.
  if (sizeof(void*) != 4) {
    GTEST_SKIP() << "only a 32-bit heap refuses a 4 GB block outright";
  }
  Command command(1);
  AddParams(command, 2);
  const uint8_t byte = 0;
  // The size is a lie about a one-byte source, so the call has to fail at the allocation, before
  // it copies anything.
  EXPECT_EQ(command.AddRequestParam(&byte, 0xFFFFFFF0u), 0);
  ExpectRequestParams(command, 2);
}

TEST(BlocksCommandBuild, FreeParamsAfterBuildEmptiesEveryEntryOnlyWithTheFlag) {
  // Both flag values run through the same steps, so the flag alone accounts for the difference in
  // what the command still holds.
  for (const uint32_t flags : {0u, FlagFreeParamsAfterBuild}) {
    SCOPED_TRACE(flags);
    Command command(1);
    command.SetFlags(flags);
    AddParams(command, 3);
    command.AddReplyParam("r", 1);

    BlockPtr block(command.BuildRequest());

    ASSERT_NE(block, nullptr);
    Command received(0);
    ASSERT_EQ(received.ParseRequest(block.get()), 1);
    // The block holds complete parameters in both cases, so the release comes only after the bytes
    // have been copied into it.
    ExpectRequestParams(received, 3);
    // Releasing empties the entries but does not remove them, so the count stays at 3.
    ASSERT_EQ(command.RequestCount(), 3u);
    if (flags == 0) {
      ExpectRequestParams(command, 3);
    } else {
      for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(command.RequestParam(i), nullptr);
        EXPECT_EQ(command.RequestParamSize(i), 0u);
      }
    }
    BlockPtr reply(command.BuildReply());
    EXPECT_NE(command.ReplyParam(0), nullptr);  // BuildReply never releases
  }
}

TEST(BlocksCommandBuild, FailedAllocationUsesANumberAndChangesNothingElse) {
  // Built only to learn where the shared counter stands: if this block has number n, the failed
  // build below uses up n + 1.
  Command probe(1);
  BlockPtr before(probe.BuildRequest());
  Command command(1);
  command.SetFlags(FlagFreeParamsAfterBuild);
  AddParams(command, 2);
  // Taken while the probe's block is alive, so that block is in both counts.
  const uint32_t live = MessageTestAllocator::LiveBlocks();

  MessageTestAllocator::FailNext(1);
  EXPECT_EQ(command.BuildRequest(), nullptr);

  EXPECT_EQ(command.Sequence(), BlockSequence(before.get()) + 1);
  // The flag asks for release after a build, but a failed build releases nothing, so the command
  // can be built again with its parameters.
  ExpectRequestParams(command, 2);
  EXPECT_EQ(MessageTestAllocator::LiveBlocks(), live);

  SendAuthorizationCommand authorization(1);
  // Two failures, one for each of the two builds that follow.
  MessageTestAllocator::FailNext(2);
  EXPECT_EQ(authorization.BuildRequest(), nullptr);
  EXPECT_EQ(authorization.BuildReply(), nullptr);
}

TEST(BlocksCommandBuild, ConsecutiveBuildsGetConsecutiveNumbers) {
  Command command(1);
  BlockPtr first(command.BuildRequest());
  BlockPtr second(command.BuildRequest());
  EXPECT_EQ(BlockSequence(second.get()), BlockSequence(first.get()) + 1);
  // The command remembers the number of its latest request, the one a reply has to carry.
  EXPECT_EQ(command.Sequence(), BlockSequence(second.get()));

  BlockPtr reply(command.BuildReply());  // takes no number
  EXPECT_EQ(BlockSequence(reply.get()), command.Sequence());
}

TEST(BlocksCommandBuild, SequenceNumbersFromSeveralThreadsNeverRepeat) {
  constexpr int Threads = 4;
  constexpr int PerThread = 20000;
  // The outer vector gets its full size before the threads start and each thread appends only to
  // its own element, so no lock is needed.
  std::vector<std::vector<uint32_t>> taken(Threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t) {
    workers.emplace_back([&taken, t] {
      // Each thread has its own command, so the counter behind NextSequence is all that they
      // share.
      Command command(1);
      for (int i = 0; i < PerThread; ++i) {
        command.NextSequence();
        taken[t].push_back(command.Sequence());
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  std::set<uint32_t> distinct;
  for (const auto& numbers : taken) {
    distinct.insert(numbers.begin(), numbers.end());
  }
  // A set drops duplicates, so a single repeated number would leave fewer than 4 * 20000 = 80000.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(Threads * PerThread));
}

TEST(BlocksCommandBuild, AuthorizationCommandWritesTheAuthorizationKinds) {
  SendAuthorizationCommand command(0x77);
  Command plain(1);
  // Marks the state of the counter, to show below that authorization requests take their numbers
  // from the same one.
  BlockPtr before(plain.BuildRequest());

  BlockPtr request(command.BuildRequest());
  BlockPtr reply(command.BuildReply());

  EXPECT_EQ(BlockKind(request.get()), KindAuthRequest);
  EXPECT_EQ(BlockSequence(request.get()), BlockSequence(before.get()) + 1);
  EXPECT_EQ(BlockKind(reply.get()), KindAuthReply);
  Command received(0);
  // A plain command refuses an authorization request, even though the block itself is properly
  // built.
  EXPECT_EQ(received.ParseRequest(request.get()), 0);

  // Both checks accept only the plain kinds: authorization blocks are neither request nor reply to
  // them.
  EXPECT_EQ(Command::IsRequestMessage(before.get()), 1);
  EXPECT_EQ(Command::IsRequestMessage(request.get()), 0);
  EXPECT_EQ(Command::IsReplyMessage(reply.get()), 0);
  BlockPtr plainReply(plain.BuildReply());
  EXPECT_EQ(Command::IsReplyMessage(plainReply.get()), 1);
  EXPECT_EQ(Command::IsReplyMessage(before.get()), 0);
}

TEST(BlocksCommandParse, RequestRoundTripExchangesTheNames) {
  Command sender(0x1234);
  sender.SetSource("here");
  sender.SetDestination("there::sub");
  // Seventeen parameters pass the first 16 entries, so the receiving side has to grow while it
  // parses.
  AddParams(sender, 17);
  BlockPtr block(sender.BuildRequest());

  Command received(0);
  ASSERT_EQ(received.ParseRequest(block.get()), 1);

  EXPECT_EQ(received.Code(), 0x1234u);
  EXPECT_EQ(received.Sequence(), sender.Sequence());
  // Parsing swaps the names, so a reply built from the received command is already addressed to
  // the sender. The name keeps its part after the double colon.
  EXPECT_STREQ(received.Source(), "there::sub");
  EXPECT_STREQ(received.Destination(), "here");
  ExpectRequestParams(received, 17);
}

TEST(BlocksCommandParse, WrongKindResetsTheRequestSideOnly) {
  BlockPtr authRequest;
  {
    SendAuthorizationCommand authorization(5);
    authRequest.reset(authorization.BuildRequest());
  }
  Command receiver(0x99);
  // Every field gets a value other than its default, so that what is reset can be told from what
  // is kept.
  receiver.SetSource("src");
  receiver.SetDestination("dst");
  receiver.SetTimeout(1);
  receiver.SetFlags(FlagReplyDeferred);
  receiver.SetStatus(7);
  AddParams(receiver, 2);
  receiver.AddReplyParam("r", 1);
  const uint32_t sequence = receiver.Sequence();

  EXPECT_EQ(receiver.ParseRequest(authRequest.get()), 0);

  // A refused request clears what a request would have set: code, request parameters, timeout and
  // flags, and with the flags the deferred reply. Sequence, status, reply parameters and both
  // names stay as they were.
  EXPECT_EQ(receiver.Code(), 0u);
  EXPECT_EQ(receiver.RequestCount(), 0u);
  EXPECT_EQ(receiver.Timeout(), DefaultTimeout);
  EXPECT_EQ(receiver.Flags(), 0u);
  EXPECT_EQ(receiver.IsReplyDeferred(), 0);
  EXPECT_EQ(receiver.Sequence(), sequence);
  EXPECT_EQ(receiver.Status(), 7u);
  EXPECT_EQ(receiver.ReplyCount(), 1u);
  EXPECT_STREQ(receiver.Source(), "src");
  EXPECT_STREQ(receiver.Destination(), "dst");
}

TEST(BlocksCommandParse, ReplyOfWrongKindOrSequenceResetsTheReplySideOnly) {
  Command requester(0x5001);
  requester.SetDestination("UPSInfo");
  BlockPtr request(requester.BuildRequest());
  Command replier(0);
  ASSERT_EQ(replier.ParseRequest(request.get()), 1);
  replier.AddReplyParam("ok", 2);
  BlockPtr reply(replier.BuildReply());
  // A second exchange yields a proper reply that carries a different sequence number.
  Command other(1);
  BlockPtr otherRequest(other.BuildRequest());
  Command otherReplier(0);
  ASSERT_EQ(otherReplier.ParseRequest(otherRequest.get()), 1);
  BlockPtr otherReply(otherReplier.BuildReply());

  // The first block has the right sequence but the wrong kind, the second the right kind but the
  // wrong sequence, so each check is tested alone.
  for (const void* wrong : {request.get(), otherReply.get()}) {
    // Set again in each round, so that the reset is visible for both blocks.
    requester.SetStatus(StatusTimedOut);
    requester.AddReplyParam("stale", 5);
    EXPECT_EQ(requester.ParseReply(wrong), 0);
    EXPECT_EQ(requester.Status(), 0u);
    EXPECT_EQ(requester.ReplyCount(), 0u);
    EXPECT_EQ(requester.Code(), 0x5001u);
    EXPECT_STREQ(requester.Destination(), "UPSInfo");
  }
  // The refusals did not disturb the requester's sequence number, so its own reply is still
  // accepted afterwards.
  EXPECT_EQ(requester.ParseReply(reply.get()), 1);
  EXPECT_EQ(requester.ReplyParamSize(0), 2u);
}

TEST(BlocksCommandCopy, DeepCopySurvivesTheOriginal) {
  auto original = std::make_unique<Command>(0x42);
  original->SetSource("me");
  original->SetDestination("you");
  original->SetStatus(3);
  original->SetTimeout(500);
  original->SetFlags(FlagFreeParamsAfterBuild);
  AddParams(*original, 17);
  uint32_t size = 0;
  // Index 16 is the last of the 17 parameters. Emptying it puts an entry without data into the
  // copy; the bytes taken are freed at once.
  std::free(original->TakeRequestParam(16, &size));
  original->AddReplyParam("reply", 5);

  Command copy(*original);
  EXPECT_NE(copy.RequestParam(0), original->RequestParam(0));
  EXPECT_NE(copy.Source(), original->Source());
  // Destroyed before the copy is read, so any memory still shared by the two would be gone by
  // then.
  original.reset();

  EXPECT_EQ(copy.Code(), 0x42u);
  EXPECT_EQ(copy.Status(), 3u);
  EXPECT_EQ(copy.Timeout(), 500u);
  EXPECT_EQ(copy.Flags(), FlagFreeParamsAfterBuild);
  // The capacity is copied too: 17 request parameters had grown that side to 32, while one reply
  // parameter left the other at 16.
  EXPECT_EQ(copy.RequestCapacity(), 32u);
  EXPECT_EQ(copy.ReplyCapacity(), 16u);
  ExpectRequestParams(copy, 17, 16);
  EXPECT_EQ(copy.RequestParam(16), nullptr);
  EXPECT_EQ(copy.ReplyParamSize(0), 5u);
  EXPECT_STREQ(copy.Source(), "me");
  EXPECT_STREQ(copy.Destination(), "you");

  Command unnamed(1);
  Command unnamedCopy(unnamed);
  EXPECT_EQ(unnamedCopy.Source(), nullptr);
}

TEST(BlocksCommandNames, PrefixIsTheNameBeforeItsFirstDoubleColon) {
  struct Case {
    const char* name;
    const char* prefix;
  };
  // A single colon does not split a name, and only the first double colon counts. A name that
  // starts with one has an empty prefix, which is not the same as the null given for a command
  // without a name.
  const Case cases[] = {
      {"node::a::b", "node"}, {"a:b:c", "a:b:c"}, {"::x", ""}, {"plain", "plain"}, {"x:", "x:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command command(1);
    command.SetSource(c.name);
    command.SetDestination(c.name);
    EXPECT_STREQ(StringPtr(command.SourcePrefix()).get(), c.prefix);
    EXPECT_STREQ(StringPtr(command.DestinationPrefix()).get(), c.prefix);
    // Asking for the prefix must not cut the stored name.
    EXPECT_STREQ(command.Source(), c.name);
  }
  Command unnamed(1);
  EXPECT_EQ(unnamed.SourcePrefix(), nullptr);
  EXPECT_EQ(unnamed.DestinationPrefix(), nullptr);
}

TEST(BlocksCommandNames, SetSourceNullClearsTheName) {
  Command command(1);
  command.SetSource("first");
  command.SetSource(nullptr);
  EXPECT_EQ(command.Source(), nullptr);
  BlockPtr block(command.BuildRequest());
  // A block has no way to say null, so a missing name travels as an empty string.
  EXPECT_STREQ(BlockSourceName(block.get()), "");
}
