// SvcReceive over the fake library: ticks, replies, requests, authorization
// requests, held requests, raw mode and blocks that do not hold together.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "FailingNew.h"
#include "NodeTestSupport.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using NodeTick = NodeFixture;

// Each tick subtracts its elapsed time, and the command times out only when less is left than the
// tick takes. With 1000 and ticks of 400, 600 and then 200 remain, and the third tick ends it.
// With ticks of 500 the second leaves exactly 0, which is not yet a time-out; the third is. A
// time-out of 0 ends at the first tick that has any length.
struct TimeoutCase {
  uint32_t timeout;
  uint32_t elapsed;
  std::vector<uint32_t> leftAfterEachTick;  // then the next tick times it out
};

TEST_F(NodeTick, CountsTimeoutsDownAndTimesOutBelowZero) {
  const TimeoutCase cases[] = {{1000, 500, {500, 0}}, {1000, 400, {600, 200}}, {0, 1, {}}};
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.timeout << " ms, ticks of " << c.elapsed);
    TestNode node("Client");
    CommandProbe probe;
    ProbeCommand command(0x10, probe);
    command.SetDestination("Peer");
    command.SetTimeout(c.timeout);
    node.SendAsync(&command, 0, 0);
    ASSERT_EQ(node.PendingHead()->command, &command);

    // A tick of no length changes nothing, even for the case whose time-out is already 0.
    fake.Tick("Client", 0);
    EXPECT_EQ(command.Timeout(), c.timeout);
    for (uint32_t left : c.leftAfterEachTick) {
      fake.Tick("Client", c.elapsed);
      EXPECT_EQ(command.Timeout(), left);
      EXPECT_EQ(probe.completions, 0);
    }
    fake.Tick("Client", c.elapsed);
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(command.Status(), StatusTimedOut);
    EXPECT_EQ(node.PendingHead(), nullptr);
    // The request was accepted when it was sent and is still queued. Taking it makes this test its
    // owner and leaves the queue empty for the next case.
    FreeMessage(fake.TakeEnqueued());
  }
}

// Unlike a command's time-out, the node timer fires as soon as nothing is left. Ticks of 500 use
// up 1000 at the second tick. Ticks of 400 leave 600 and 200 and fire at the third, and the
// overshoot of 200 is not carried over, so the next firings are at ticks 6 and 9. Ticks of 0 never
// fire it.
TEST_F(NodeTick, NodeTimerFiresWhenItsTimeIsUsedUp) {
  const struct {
    uint32_t elapsed;
    std::vector<int> firingTicks;
  } cases[] = {{500, {2, 4, 6, 8}}, {400, {3, 6, 9}}, {0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elapsed);
    TestNode node("Timed");
    node.SetTimer(1000);
    std::vector<int> fired;
    for (int tick = 1; tick <= 9; ++tick) {
      const int before = node.timerFirings;
      fake.Tick("Timed", c.elapsed);
      if (node.timerFirings != before) {
        fired.push_back(tick);
        // After a firing the full interval is back, whatever the last tick overshot.
        EXPECT_EQ(node.TimerRemaining(), 1000u);
      }
    }
    EXPECT_EQ(fired, c.firingTicks);
  }
  TestNode off("Off");
  off.SetTimer(1000);
  // Setting 0 switches a running timer off, so even a tick far beyond the earlier interval does
  // nothing.
  off.SetTimer(0);
  fake.Tick("Off", 5000);
  EXPECT_EQ(off.timerFirings, 0);
}

using NodeReply = NodeFixture;

TEST_F(NodeReply, PairsBySequenceWithTheSecondRecord) {
  TestNode node("Client");
  CommandProbe firstProbe;
  CommandProbe secondProbe;
  ProbeCommand first(0x11, firstProbe);
  ProbeCommand second(0x12, secondProbe);
  first.SetDestination("Peer");
  second.SetDestination("Peer");
  node.SendAsync(&first, 0, 0);
  node.SendAsync(&second, 0, 0);
  OwnedBlock firstRequest(fake.TakeEnqueued());
  OwnedBlock secondRequest(fake.TakeEnqueued());
  // New records go to the front of the pending list, so the first command sits second. Answering
  // it first makes the node unlink a record from behind the head, not just pop the head.
  ASSERT_EQ(node.PendingHead()->command, &second);
  ASSERT_EQ(node.PendingHead()->next->command, &first);

  // The reply is built from the request block, which is how it comes to carry that command's
  // sequence number.
  fake.Deliver("Client", ReplyTo(firstRequest.get(), 0x77, {"one", "two"}));
  EXPECT_EQ(firstProbe.completions, 1);
  EXPECT_EQ(first.Status(), 0x77u);
  ASSERT_EQ(first.ReplyCount(), 2u);
  EXPECT_EQ(ReplyText(first, 1), "two");
  // The reply leaves the command's own addressing as it was.
  EXPECT_STREQ(first.Destination(), "Peer");
  EXPECT_EQ(secondProbe.completions, 0);
  ASSERT_NE(node.PendingHead(), nullptr);
  EXPECT_EQ(node.PendingHead()->command, &second);
  EXPECT_EQ(node.PendingHead()->next, nullptr);

  // A second reply with the same number matches nothing any more.
  fake.Deliver("Client", ReplyTo(firstRequest.get(), 0x78));
  EXPECT_EQ(firstProbe.completions, 1);
  EXPECT_EQ(first.Status(), 0x77u);
  fake.Deliver("Client", ReplyTo(secondRequest.get(), 0));
  EXPECT_EQ(secondProbe.completions, 1);
}

TEST_F(NodeReply, AuthorizationReplyFinishesTheCommand) {
  TestNode node("Client");
  SendAuthorizationCommand command(0x20);
  command.SetDestination("Peer");
  // A non-zero start value makes the final 0 prove that the status was replaced.
  command.SetStatus(5);
  node.SendAsync(&command, 0, 0);
  OwnedBlock request(fake.TakeEnqueued());
  ASSERT_EQ(BlockKind(request.get()), KindAuthRequest);

  fake.Deliver("Client", WriteAuthorizationReply(request.get(), &AllocateMessage));
  EXPECT_EQ(node.PendingHead(), nullptr);
  EXPECT_EQ(command.Status(), 0u);
}

using NodeAuthorization = NodeFixture;

TEST_F(NodeAuthorization, AnswersAtOnceEvenWhenNotAccepting) {
  TestNode node("UPSInfo");
  // Requests are held back in this state, but an authorization request must be answered all the
  // same, without reaching the handler or the held list.
  node.SetAccepting(0);
  const uint32_t tableAllocations = fake.TableAllocations();
  fake.Deliver("UPSInfo", WriteTestBlock(KindAuthRequest, 0x5001, 5, "ZIDARI", "UPSInfo"));

  OwnedBlock reply(fake.TakeEnqueued());
  ASSERT_NE(reply, nullptr);
  // The reply is compared byte for byte, so any change in how it is laid out shows up here.
  const std::vector<uint8_t> expected = {0x2F, 0x00, 0x00, 0x00, 0x20, 0x00, 0x03, 0x00, 0x08, 0x00,
                                         0x20, 0x00, 0x07, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
                                         0x00, 0x00, 'U',  'P',  'S',  'I',  'n',  'f',  'o',  0x00,
                                         'Z',  'I',  'D',  'A',  'R',  'I',  0x00};
  EXPECT_EQ(Bytes(reply.get()), expected);
  EXPECT_EQ(fake.TableAllocations(), tableAllocations + 1);  // through the table
  EXPECT_THAT(node.requestCodes, IsEmpty());
  EXPECT_EQ(node.HeldHead(), nullptr);
}

TEST_F(NodeAuthorization, NoBlockForTheReplyAndRefusedReplies) {
  TestNode node("UPSInfo");
  MessageTestAllocator::FailNext(1);
  // The request is written first; the failure is armed for the reply.
  void* request = WriteTestBlock(KindAuthRequest, 1, 9, "A", "UPSInfo");
  MessageTestAllocator::FailNext(1);
  fake.Deliver("UPSInfo", request);
  EXPECT_EQ(fake.EnqueuedCount(), 0u);

  // A refused block is not kept by the fake, so it remains the node's to free.
  fake.SetEnqueueHook([](void*) { return 0; });
  fake.Deliver("UPSInfo", WriteTestBlock(KindAuthRequest, 1, 10, "A", "UPSInfo"));
  EXPECT_EQ(fake.EnqueuedCount(), 0u);
}

using NodeRequest = NodeFixture;

TEST_F(NodeRequest, HandlerFillsTheReplyAndTheNodeAnswers) {
  TestNode node("Server");
  node.onRequest = [](Command* command) {
    // The request came from Client to Server, but the handler gets the command with the two names
    // already turned round for the answer.
    EXPECT_STREQ(command->Source(), "Server");
    EXPECT_STREQ(command->Destination(), "Client");
    command->SetStatus(3);
    command->AddReplyParam("ok", 2);
    return 1;
  };
  fake.Deliver("Server", WriteTestBlock(KindRequest, 0x5001, 42, "Client", "Server", {"q"}));

  EXPECT_THAT(node.requestCodes, ElementsAre(0x5001u));
  OwnedBlock reply(fake.TakeEnqueued());
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(BlockKind(reply.get()), KindReply);
  // The sequence number is copied from the request; it is what lets the sender pair the reply with
  // its command.
  EXPECT_EQ(BlockSequence(reply.get()), 42u);
  EXPECT_EQ(BlockCodeOrStatus(reply.get()), 3u);
  EXPECT_STREQ(BlockSourceName(reply.get()), "Server");
  EXPECT_STREQ(BlockDestinationName(reply.get()), "Client");
}

// The quit message must follow the reply, or the program could leave its message loop with the
// requester still waiting. The hook looks into the message queue at the moment the reply is
// enqueued. It runs on the thread that called Deliver, so it sees the queue to which the quit
// would be posted.
TEST_F(NodeRequest, HandlerReturningZeroQuitsAfterTheReply) {
  TestNode node("Server");
  node.onRequest = [](Command*) { return 0; };
  // Starts as true so that the test fails if the hook is never called.
  bool quitBeforeReply = true;
  fake.SetEnqueueHook([&](void*) {
    MSG msg;
    quitBeforeReply = PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
    return 1;
  });
  fake.Deliver("Server", WriteTestBlock(KindRequest, 1, 1, "Client", "Server"));

  EXPECT_FALSE(quitBeforeReply);
  EXPECT_EQ(fake.EnqueuedCount(), 1u);
  MSG msg;
  // The message is removed as well as checked, so it does not stay in this thread's queue for
  // later tests.
  ASSERT_NE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(NodeRequest, NoReplyBlockMeansNoReplyAndNoQuit) {
  TestNode node("Server");
  node.onRequest = [](Command*) {
    // Arming the failure inside the handler lets the request be delivered normally, so that the
    // reply is the allocation that fails. The handler's 0 then has no effect, because the quit
    // depends on a reply having been written.
    MessageTestAllocator::FailNext(1);
    return 0;
  };
  fake.Deliver("Server", WriteTestBlock(KindRequest, 1, 1, "Client", "Server"));
  EXPECT_EQ(fake.EnqueuedCount(), 0u);
  MSG msg;
  EXPECT_EQ(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), 0);
}

TEST_F(NodeRequest, RefusedReplyIsFreed) {
  TestNode node("Server");
  // The fake stores nothing when the hook returns 0, so the node still owns the reply. The handler
  // has run by then and is not called again.
  fake.SetEnqueueHook([](void*) { return 0; });
  fake.Deliver("Server", WriteTestBlock(KindRequest, 1, 1, "Client", "Server"));
  EXPECT_THAT(node.requestCodes, ElementsAre(1u));
}

TEST_F(NodeRequest, DeferredReplyIsSentLater) {
  TestNode node("Server");
  Command* kept = nullptr;
  node.onRequest = [&](Command* command) {
    // With this flag set, the node neither answers nor deletes the command when the handler
    // returns. The handler's side keeps the pointer until SendDeferredReply.
    command->AddFlags(FlagReplyDeferred);
    kept = command;
    return 1;
  };
  fake.Deliver("Server", WriteTestBlock(KindRequest, 7, 99, "Client", "Server"));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(fake.EnqueuedCount(), 0u);

  Command notDeferred(7);
  // A command without the flag is turned down and left alone. That matters here, since this one
  // lives on the stack and must not be deleted.
  EXPECT_EQ(node.SendDeferredReply(&notDeferred), 0);
  EXPECT_EQ(fake.EnqueuedCount(), 0u);

  kept->SetStatus(12);
  kept->AddReplyParam("late", 4);
  EXPECT_EQ(node.SendDeferredReply(kept), 1);  // sends and deletes it
  OwnedBlock reply(fake.TakeEnqueued());
  ASSERT_NE(reply, nullptr);
  // The number of the original request has been kept in the command, so even a late reply finds
  // its sender. From here on kept points to a deleted object.
  EXPECT_EQ(BlockSequence(reply.get()), 99u);
  EXPECT_EQ(BlockCodeOrStatus(reply.get()), 12u);
  EXPECT_STREQ(BlockSourceName(reply.get()), "Server");
}

TEST_F(NodeRequest, HeldWhileNotAcceptingAndReplayedNewestFirst) {
  TestNode node("Server");
  node.SetAccepting(0);
  for (uint32_t code : {0xA, 0xB, 0xC}) {
    // The elapsed value is ten times the code, which makes each held record recognizable: 0xA
    // gives 100, 0xB 110 and 0xC 120.
    fake.Deliver("Server", WriteTestBlock(KindRequest, code, code, "Client", "Server"), code * 10);
  }
  EXPECT_THAT(node.requestCodes, IsEmpty());
  EXPECT_EQ(fake.EnqueuedCount(), 0u);
  std::vector<uint32_t> heldElapsed;
  for (HeldMessage* held = node.HeldHead(); held != nullptr; held = held->next) {
    heldElapsed.push_back(held->elapsed);
  }
  // Records are put at the head of the list, so walking it goes from the newest to the oldest.
  EXPECT_THAT(heldElapsed, ElementsAre(120u, 110u, 100u));

  // The replay happens inside this call, so its results can be checked at once without waiting.
  node.SetAccepting(1);
  EXPECT_THAT(node.requestCodes, ElementsAre(0xCu, 0xBu, 0xAu));
  EXPECT_EQ(node.HeldHead(), nullptr);
  // TakeEnqueued hands blocks out oldest first, so the replies appear in the order of the replay.
  for (uint32_t sequence : {0xC, 0xB, 0xA}) {
    OwnedBlock reply(fake.TakeEnqueued());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(BlockSequence(reply.get()), sequence);
  }
}

TEST_F(NodeRequest, RequestTestedJustBeforeAReplayIsNotLeftHeld) {
  TestNode node("Server");
  node.SetAccepting(0);
  node.LockDispatch();
  // The dispatcher sees "not accepting" and then waits for the lock, while
  // the replay below runs and finds nothing held yet.
  std::thread library(
      [this] { fake.Deliver("Server", WriteTestBlock(KindRequest, 5, 5, "Client", "Server")); });
  // Gives the other thread time to reach the lock. If it is late, it finds the node accepting,
  // handles the request directly and the checks still hold.
  Sleep(100);
  node.SetAccepting(1);
  node.UnlockDispatch();
  // The request is handled only after the lock is released, so the results may be read only once
  // the thread has ended.
  library.join();
  EXPECT_THAT(node.requestCodes, ElementsAre(5u));
  EXPECT_EQ(node.HeldHead(), nullptr);
  FreeMessage(fake.TakeEnqueued());
}

TEST_F(NodeRequest, HeldRequestsAreFreedWithTheNode) {
  {
    TestNode node("Server");
    node.SetAccepting(0);
    fake.Deliver("Server", WriteTestBlock(KindRequest, 1, 1, "Client", "Server"));
    fake.Deliver("Server", WriteTestBlock(KindRequest, 2, 2, "Client", "Server"));
    // Both request blocks are still alive because the held list owns them. The inner scope ends
    // the node's life before the second count.
    EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveAtStart + 2);
    EXPECT_THAT(node.requestCodes, IsEmpty());
  }
  EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveAtStart);
}

TEST_F(NodeRequest, NoCommandOrRecordForARequestDropsIt) {
  TestNode node("Server");
  FailingNew::FailNextOfSize(sizeof(Command));
  fake.Deliver("Server", WriteTestBlock(KindRequest, 1, 1, "Client", "Server"));
  // A cleared failure shows that the node really tried to allocate a command, so the empty handler
  // list is not down to some earlier exit.
  EXPECT_EQ(FailingNew::IsArmed(), 0);
  EXPECT_THAT(node.requestCodes, IsEmpty());

  // Only a node that is not accepting creates a held record, so this switch leads the next request
  // to the allocation that is to fail.
  node.SetAccepting(0);
  FailingNew::FailNextOfSize(sizeof(HeldMessage));
  fake.Deliver("Server", WriteTestBlock(KindRequest, 2, 2, "Client", "Server"));
  EXPECT_EQ(FailingNew::IsArmed(), 0);
  EXPECT_EQ(node.HeldHead(), nullptr);
  EXPECT_EQ(fake.EnqueuedCount(), 0u);
}

using NodeDiscard = NodeFixture;

TEST_F(NodeDiscard, UnknownKindsAndMalformedBlocksAreFreedAndIgnored) {
  TestNode node("Node");
  CommandProbe probe;
  ProbeCommand command(1, probe);
  command.SetDestination("Peer");
  node.SendAsync(&command, 0, 0);
  OwnedBlock request(fake.TakeEnqueued());
  // The bad blocks carry the pending command's own number. A reply that was wrongly accepted would
  // therefore complete the command and be noticed.
  const uint32_t sequence = command.Sequence();

  // A name whose area holds no NUL breaks a block of any kind.
  const auto breakName = [](void* block) {
    char* name = static_cast<char*>(block) + MessageHeaderSize;
    // The length plus one covers the terminator too: the four letters of a name like these and its
    // NUL become five x.
    std::memset(name, 'x', std::strlen(name) + 1);
    return block;
  };
  // The first block is well formed but of a kind the node does not handle; the others are known
  // kinds with a broken name.
  void* blocks[] = {
      WriteTestBlock(static_cast<MessageKind>(4), 0, sequence, "Peer", "Node"),
      breakName(WriteTestBlock(KindRequest, 0x30, sequence, "Peer", "Node")),
      breakName(WriteTestBlock(KindReply, 0, sequence, "Peer", "Node")),
      breakName(WriteTestBlock(KindAuthRequest, 0, sequence, "Peer", "Node")),
      breakName(WriteTestBlock(KindAuthReply, 0, sequence, "Peer", "Node")),
  };
  for (void* block : blocks) {
    fake.Deliver("Node", block);
  }
  EXPECT_EQ(probe.completions, 0);
  EXPECT_EQ(node.PendingHead()->command, &command);
  EXPECT_THAT(node.requestCodes, IsEmpty());
  EXPECT_EQ(fake.EnqueuedCount(), 0u);

  // The command must have survived all five blocks in working order, so a long tick still finds it
  // and times it out.
  fake.Tick("Node", 20000);
  EXPECT_EQ(probe.completions, 1);
}

using NodeRawMode = NodeFixture;

TEST_F(NodeRawMode, HookGetsEveryBlockAndTicksDoNothing) {
  // The second argument puts the node into raw mode, in which blocks go to the hook undecoded.
  TestNode node("Raw", 1);
  node.SetTimer(100);
  fake.Deliver("Raw", WriteTestBlock(KindAuthRequest, 1, 1, "Peer", "Raw"), 7);
  fake.Deliver("Raw", WriteTestBlock(KindRequest, 2, 2, "Peer", "Raw"), 8);
  // A tick carries no block, so it does not reach the hook, and the timer of 100 stays untouched
  // although 1000 has passed.
  fake.Tick("Raw", 1000);

  EXPECT_EQ(node.rawMessages.size(), 2u);
  EXPECT_THAT(node.rawElapsed, ElementsAre(7u, 8u));
  EXPECT_EQ(node.timerFirings, 0);
  EXPECT_EQ(node.TimerRemaining(), 100u);
  EXPECT_EQ(fake.EnqueuedCount(), 0u);  // not even the authorization request is answered
  EXPECT_THAT(node.requestCodes, IsEmpty());

  CommandProbe probe;
  ProbeCommand command(3, probe);
  command.SetSource("Mine");
  command.SetStatus(9);
  const uint32_t sequence = command.Sequence();
  // In raw mode Send refuses before it changes anything: the status, source name and sequence
  // number stay as they were, and the command is neither completed nor deleted.
  EXPECT_EQ(node.Send(&command, nullptr, 1, 0, 1), 0);
  EXPECT_EQ(probe.deletions, 0);
  EXPECT_EQ(probe.completions, 0);
  EXPECT_EQ(command.Status(), 9u);
  EXPECT_STREQ(command.Source(), "Mine");
  EXPECT_EQ(command.Sequence(), sequence);
  command.AddFlags(FlagReplyDeferred);
  EXPECT_EQ(node.SendDeferredReply(&command), 0);
}

TEST_F(NodeRawMode, DefaultHookFreesTheBlock) {
  // Uses ServiceNode itself, since TestNode replaces the hook with one that records the blocks.
  ServiceNode node("Raw", 1);
  fake.Deliver("Raw", WriteTestBlock(KindRequest, 2, 2, "Peer", "Raw"));
  EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveAtStart);
}

}  // namespace
