// The library between real processes: this test program and IpcPeer.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IpcDiagnostics.h"
#include "IpcTestSupport.h"
#include "LittleEndian.h"
#include "MessageBlock.h"
#include "ObjectNames.h"

namespace {

constexpr DWORD PeerStartMs = 20000;
constexpr DWORD ReplyMs = 20000;

// Runs each test in a private namespace with the library started. The namespace is chosen before
// InitApplication, and its name is kept for tests that build pipe names or change the environment
// variable.
class IpcCrossProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nameSpace_ = UsePrivateNamespace();
    ASSERT_EQ(InitApplication(), 1);
  }
  void TearDown() override { TermApplication(); }

  // Starts an echo peer and waits until its node is there.
  static std::unique_ptr<PeerProcess> StartEcho(const std::string& name) {
    auto peer = std::make_unique<PeerProcess>("echo " + name);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function has to return the peer.
    EXPECT_TRUE(peer->Started());
    EXPECT_TRUE(WaitUntil([&] { return SvcNodeExists(name.c_str()) == 1; }, PeerStartMs));
    return peer;
  }

  // Tells a peer what to do through the request's code. Once EnqueueMessage accepts the block it
  // belongs to the library, so it is not freed here.
  static void SendCode(const std::string& to, uint32_t code) {
    void* block = MakeBlock({KindRequest, code, 0, "test", to, {}});
    ASSERT_NE(EnqueueMessage(block), 0);
  }

  std::string nameSpace_;
};

TEST_F(IpcCrossProcessTest, NamesAreExclusiveAcrossProcesses) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("Shared", &inbox, Inbox::Receive), 0u);
  // The name is taken by this process, so the peer's attempt to register it must end in a refusal.
  PeerProcess second("register Shared 0");
  EXPECT_EQ(second.WaitForExit(PeerStartMs), PeerExit::Refused);

  PeerProcess holder("register Held 3000");
  ASSERT_TRUE(WaitUntil([] { return SvcNodeExists("Held") == 1; }, PeerStartMs));
  // While the peer holds the name this process is refused it. After the peer has ended, the same
  // call must succeed.
  EXPECT_EQ(CreateSvcNode("Held", &inbox, Inbox::Receive), 0u);
  EXPECT_EQ(holder.WaitForExit(PeerStartMs), PeerExit::Registered);
  EXPECT_EQ(SvcNodeExists("Held"), 0);
  EXPECT_NE(CreateSvcNode("Held", &inbox, Inbox::Receive), 0u);
}

TEST_F(IpcCrossProcessTest, NamespacesKeepEqualNamesApart) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("Shared", &inbox, Inbox::Receive), 0u);
  // The peer inherits the environment as it is at its start, so the variable is changed just
  // around the constructor and then put back.
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", (nameSpace_ + "-other").c_str());
  PeerProcess other("register Shared 0");
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", nameSpace_.c_str());
  EXPECT_EQ(other.WaitForExit(PeerStartMs), PeerExit::Registered);
}

struct Exchange {
  const char* what;
  BlockSpec request;
};

TEST_F(IpcCrossProcessTest, DeliversBothWaysByteForByte) {
  Inbox zidari;
  ASSERT_NE(CreateSvcNode("ZIDARI", &zidari, Inbox::Receive), 0u);
  auto peer = StartEcho("UPSInfo");

  const std::vector<uint8_t> sixteenMb = [] {
    std::vector<uint8_t> bytes(16u * 1024 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // i * 7 alone repeats every 256 bytes, so chunks of 8192 would all look alike. Adding i >>
      // 13 shifts each such chunk by one: byte 0 is 0 and byte 8192 is 1. A lost or swapped chunk
      // therefore shows.
      bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 13));
    }
    return bytes;
  }();
  const std::vector<Exchange> exchanges = {
      {"the 47-byte request", {KindRequest, 0x5001, 0, "ZIDARI", "UPSInfo", {}}},
      {"no parameters, longer names", {KindRequest, 0x10, 1, "ZIDARI", "UPSInfo", {}}},
      {"parameters of size 0 between others",
       {KindRequest, 0x11, 2, "ZIDARI", "UPSInfo", {{1, 2, 3, 4}, {}, {0xAA, 0xBB}, {}}}},
      {"one parameter beyond a pipe buffer",
       {KindRequest, 0x12, 3, "ZIDARI", "UPSInfo", {std::vector<uint8_t>(100000, 0x33)}}},
      {"a 16 MB parameter", {KindRequest, 0x13, 4, "ZIDARI", "UPSInfo", {sixteenMb}}},
  };
  for (size_t i = 0; i < exchanges.size(); ++i) {
    SCOPED_TRACE(exchanges[i].what);
    void* request = MakeBlock(exchanges[i].request);
    ASSERT_NE(request, nullptr);
    // Copied before sending, since an accepted block is the library's and may be freed at any
    // moment.
    const std::vector<uint8_t> sent = BytesOf(request);
    if (i == 0) {
      // A 32-byte header, "ZIDARI" with its NUL (7) and "UPSInfo" with its NUL (8) make 47.
      ASSERT_EQ(sent.size(), 47u);
    }
    ASSERT_NE(EnqueueMessage(request), 0);
    // The inbox keeps the earlier replies, so exchange i is complete at i + 1 blocks and its reply
    // has index i.
    ASSERT_TRUE(zidari.WaitForBlocks(i + 1, ReplyMs));
    // Builds here the reply that the peer should have made from the same bytes, to compare the two
    // in full.
    void* expected = MakeEchoReply(sent.data());
    const std::vector<uint8_t> received = zidari.BlockBytes(i);
    // The status is the peer's checksum of what it received.
    EXPECT_EQ(LoadU32(received.data(), HeaderAt::CodeOrStatus), Fnv1a(sent.data(), sent.size()));
    EXPECT_TRUE(received == BytesOf(expected));
    FreeMessage(expected);
  }
  SendCode("UPSInfo", PeerCode::Quit);
  EXPECT_EQ(peer->WaitForExit(PeerStartMs), PeerExit::Done);
}

TEST_F(IpcCrossProcessTest, RefusesASendToANodeThatIsNotThere) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("asker", &inbox, Inbox::Receive), 0u);
  void* block = MakeBlock({KindRequest, 1, 0, "asker", "nobody", {}});
  EXPECT_EQ(EnqueueMessage(block), 0);
  // A refused block stays the caller's and has to be freed by it.
  FreeMessage(block);

  // A node that was there a moment ago, with a connection still cached.
  auto peer = StartEcho("leaving");
  ASSERT_NE(EnqueueMessage(MakeBlock({KindRequest, 1, 0, "asker", "leaving", {}})), 0);
  // Waiting for the echo makes sure that traffic has passed both ways before the peer is told to
  // quit.
  ASSERT_TRUE(inbox.WaitForBlocks(1, ReplyMs));
  SendCode("leaving", PeerCode::Quit);
  ASSERT_EQ(peer->WaitForExit(PeerStartMs), PeerExit::Done);
  EXPECT_EQ(SvcNodeExists("leaving"), 0);
  block = MakeBlock({KindRequest, 1, 1, "asker", "leaving", {}});
  EXPECT_EQ(EnqueueMessage(block), 0);
  FreeMessage(block);
}

TEST_F(IpcCrossProcessTest, ProcessExitReleasesItsNames) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("asker", &inbox, Inbox::Receive), 0u);
  auto peer = StartEcho("Gone");
  ASSERT_NE(EnqueueMessage(MakeBlock({KindRequest, 1, 0, "asker", "Gone", {}})), 0);
  ASSERT_TRUE(inbox.WaitForBlocks(1, ReplyMs));
  SendCode("Gone", PeerCode::ExitAbruptly);
  ASSERT_EQ(peer->WaitForExit(PeerStartMs), 3);

  // The peer ended without an orderly shutdown, yet its name must be gone and a send to it
  // refused.
  EXPECT_EQ(SvcNodeExists("Gone"), 0);
  void* block = MakeBlock({KindRequest, 1, 1, "asker", "Gone", {}});
  EXPECT_EQ(EnqueueMessage(block), 0);
  FreeMessage(block);
  // A new process taking the name shows that nothing of the ended one still holds it.
  PeerProcess successor("register Gone 0");
  EXPECT_EQ(successor.WaitForExit(PeerStartMs), PeerExit::Registered);
}

TEST_F(IpcCrossProcessTest, AHungReceiverNeitherBlocksTheSenderNorKeepsItsBlocks) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("sender", &inbox, Inbox::Receive), 0u);
  auto peer = std::make_unique<PeerProcess>("hang Stuck");
  ASSERT_TRUE(WaitUntil([] { return SvcNodeExists("Stuck") == 1; }, PeerStartMs));
  // Taken before the first send, as the mark to which the count must return once the receiver is
  // gone.
  const uint32_t live = LiveBlockCount();

  // Far more than the pipe holds; the receiver's callback never returns.
  HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  int accepted = 0;
  int refusedAt = -1;
  // The sends run on a thread of their own, so that an EnqueueMessage that blocks shows up as a
  // timeout below and does not hang the test.
  std::thread sender([&] {
    for (int i = 0; i < 400; ++i) {
      // 400 blocks with 8000 bytes of parameter are about 3.2 MB, all of which must be accepted.
      // The return values are summed, so the later check for 400 also expects 1 for each success.
      accepted += EnqueueMessage(MakeBlock({KindRequest,
                                            1,
                                            static_cast<uint32_t>(i),
                                            "sender",
                                            "Stuck",
                                            {std::vector<uint8_t>(8000, 1)}}));
    }
    // Then 16 MB blocks until the destination's backlog is full.
    const std::vector<uint8_t> big(16u * 1024 * 1024, 2);
    // The loop stops at the first refusal. The bound of 20 keeps it to 320 MB if none comes.
    for (int i = 0; i < 20 && refusedAt < 0; ++i) {
      void* block = MakeBlock({KindRequest, 2, 0, "sender", "Stuck", {big}});
      if (!EnqueueMessage(block)) {
        refusedAt = i;
        FreeMessage(block);  // refused: still the sender's
      }
    }
    SetEvent(sent);
  });
  const bool returned = WaitForSingleObject(sent, 60000) == WAIT_OBJECT_0;
  EXPECT_TRUE(returned) << "EnqueueMessage waited for the receiver";
  // This must come before the join: a sender stuck on the receiver might never return while the
  // receiver lives.
  peer.reset();  // kills the receiver: every block for it is undeliverable now
  sender.join();
  CloseHandle(sent);
  EXPECT_EQ(accepted, 400);
  // Above 0 means that at least one 16 MB block was accepted before the backlog was full; -1 would
  // mean that no refusal came.
  EXPECT_GT(refusedAt, 0);
  // Blocks queued for the dead receiver must be freed by the library. That happens on its own
  // threads, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return LiveBlockCount() == live; }, ReplyMs))
      << LiveBlockCount() - live << " blocks still held";
}

TEST_F(IpcCrossProcessTest, ASenderWaitsOutANodeWhosePipeIsBusyAndThenDelivers) {
  // A manual-reset event: once set it stays set, so later callbacks pass the wait at once.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  Inbox inbox;
  // A null block is a tick. Returning true leaves the call to the inbox; returning false says that
  // the hook has dealt with the block, which it must then free itself.
  inbox.hook = [&](void* block, uint32_t) {
    if (block == nullptr) {
      return true;
    }
    WaitForSingleObject(release, PeerStartMs);
    // Blocks from "late" are answered. The first one, from "self", serves just to hold the node's
    // thread.
    if (std::string(BlockSourceName(block)) == "late") {
      void* reply = MakeEchoReply(block);
      if (!EnqueueMessage(reply)) {
        FreeMessage(reply);
      }
    }
    FreeMessage(block);
    return false;
  };
  ASSERT_NE(CreateSvcNode("hub", &inbox, Inbox::Receive), 0u);
  // The node's thread stays in this callback, so nobody opens new instances.
  ASSERT_NE(EnqueueMessage(MakeBlock({KindRequest, 1, 0, "self", "hub", {}})), 0);
  ASSERT_TRUE(WaitUntil([&] { return inbox.Calls() >= 1; }, ReplyMs));
  const std::string pipeName = ObjectNames::PipeName(nameSpace_, "hub");
  std::vector<HANDLE> occupants;
  // Takes up the free pipe instances until the system reports that all are busy. The limit of 8
  // ends the loop if the node keeps opening new ones.
  for (;;) {
    HANDLE occupant =
        CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (occupant == INVALID_HANDLE_VALUE) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
      break;
    }
    occupants.push_back(occupant);
    ASSERT_LE(occupants.size(), 8u);
  }

  PeerProcess sender("sender hub late 5");
  EXPECT_EQ(sender.WaitForExit(500), -1);  // its blocks wait for a free instance
  // The node's thread can now leave the callback and serve the pipe again. The occupants keep
  // their instances until the sender is done, so its success does not depend on their leaving.
  SetEvent(release);
  EXPECT_EQ(sender.WaitForExit(PeerStartMs), PeerExit::Done);
  for (HANDLE occupant : occupants) {
    CloseHandle(occupant);
  }
  // The node goes before the event is closed, because its callback waits on that handle.
  DeleteSvcNode("hub");
  CloseHandle(release);
}

// Raw messages a rogue client writes straight into a node's pipe.
std::vector<uint8_t> Header(uint32_t total, uint32_t messageSize, uint8_t fill = 0) {
  std::vector<uint8_t> bytes(messageSize, fill);
  StoreU32(bytes.data(), HeaderAt::TotalSize, total);
  return bytes;
}

// Returns the bytes of a well-formed block for writing straight into the pipe. The block itself is
// freed here, so nothing stays allocated.
std::vector<uint8_t> ValidBlock(uint32_t sequence, uint32_t paramSize = 0) {
  std::vector<std::vector<uint8_t>> params;
  if (paramSize > 0) {
    params.push_back(std::vector<uint8_t>(paramSize, 0x77));
  }
  void* block = MakeBlock({KindRequest, 9, sequence, "rogue", "Target", params});
  std::vector<uint8_t> bytes = BytesOf(block);
  FreeMessage(block);
  return bytes;
}

TEST_F(IpcCrossProcessTest, GarbageOnTheNodesPipeIsDroppedAndCounted) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("Target", &inbox, Inbox::Receive), 0u);
  const std::string pipeName = ObjectNames::PipeName(nameSpace_, "Target");

  // A client that connects and never writes must not hold anything up.
  HANDLE idle = CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(idle, INVALID_HANDLE_VALUE);
  HANDLE rogue =
      CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(rogue, INVALID_HANDLE_VALUE);

  std::vector<uint8_t> followed = ValidBlock(1);
  // The total size in the header still covers the block alone, which leaves these five bytes as a
  // tail.
  followed.insert(followed.end(), {1, 2, 3, 4, 5});
  std::vector<uint8_t> badLarge = ValidBlock(0, 100000);
  // Turns the header size from 32 to 0 while the total size stays right, so the message has to be
  // dropped for its header size.
  badLarge[4] = 0;  // headerSize
  // Each row gives what one message adds to the drop count and to the deliveries. Together they
  // come to 8 drops and 2 blocks. An empty message adds to neither.
  const struct {
    const char* what;
    std::vector<uint8_t> message;
    uint32_t drops;
    uint32_t delivered;
  } messages[] = {
      {"empty message", {}, 0, 0},
      {"shorter than a header", std::vector<uint8_t>(10, 0x41), 1, 0},
      {"totalSize beyond the message", Header(1000, 32), 1, 0},
      {"header only, all zero but the size", Header(32, 32), 1, 0},
      {"a valid block and a tail", followed, 1, 1},
      {"large garbage", std::vector<uint8_t>(100000, 0x41), 1, 0},
      {"large, claims more than it has", Header(200000, 100000), 1, 0},
      {"large, claims less than it has", Header(70000, 100000), 1, 0},
      {"large and sized right, header size wrong", badLarge, 1, 0},
      {"valid after all that", ValidBlock(2), 0, 1},
  };
  // The counter runs on from earlier traffic, so the test compares differences.
  const uint32_t droppedBefore = DroppedBlockCount();
  uint32_t drops = 0;
  size_t delivered = 0;
  for (const auto& m : messages) {
    DWORD written = 0;
    // All messages use one connection, so a write that fails here means that the node hung up
    // after an earlier message.
    ASSERT_TRUE(
        WriteFile(rogue, m.message.data(), static_cast<DWORD>(m.message.size()), &written, nullptr))
        << m.what << ", error " << GetLastError();
    drops += m.drops;
    delivered += m.delivered;
  }
  ASSERT_TRUE(inbox.WaitForBlocks(delivered, ReplyMs));
  // Waits for at least the expected drops, then compares exactly, so that one drop too many fails
  // as well.
  ASSERT_TRUE(WaitUntil([&] { return DroppedBlockCount() - droppedBefore >= drops; }, ReplyMs));
  EXPECT_EQ(DroppedBlockCount() - droppedBefore, drops);
  // Sequence 1 is the block with the tail and 2 the last message, so both came through, in order.
  EXPECT_EQ(BlockSequence(inbox.BlockBytes(0).data()), 1u);
  EXPECT_EQ(BlockSequence(inbox.BlockBytes(1).data()), 2u);

  // The node still works for the library's own senders.
  auto peer = StartEcho("Sender");
  ASSERT_NE(EnqueueMessage(MakeBlock({KindRequest, 1, 5, "Target", "Sender", {}})), 0);
  ASSERT_TRUE(inbox.WaitForBlocks(delivered + 1, ReplyMs));
  // delivered is 2 here, so this is the third block: the echo from the peer back to "Target".
  EXPECT_EQ(BlockKind(inbox.BlockBytes(delivered).data()), KindReply);
  SendCode("Sender", PeerCode::Quit);
  EXPECT_EQ(peer->WaitForExit(PeerStartMs), PeerExit::Done);
  CloseHandle(rogue);
  CloseHandle(idle);
}

}  // namespace
