// The library within one process: entries, names, in-process delivery,
// refusals, ordering, ticks, deletion and settings.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "IpcDiagnostics.h"
#include "IpcTestSupport.h"
#include "LittleEndian.h"
#include "MessageBlock.h"

namespace {

// Gives each test a private namespace and a started library. Tests that need the library stopped,
// or started with settings of their own, do without this fixture.
class IpcLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateNamespace();
    ASSERT_EQ(InitApplication(), 1);
  }
  void TearDown() override { TermApplication(); }
};

// Builds a request that the caller owns until an EnqueueMessage accepts it.
void* Request(const std::string& from, const std::string& to, uint32_t sequence = 0,
              std::vector<std::vector<uint8_t>> params = {}) {
  return MakeBlock({KindRequest, 0x5001, sequence, from, to, std::move(params)});
}

// Changes the size the header claims and leaves the allocation as it is.
void StoreTotal(void* block, uint32_t total) {
  StoreU32(block, HeaderAt::TotalSize, total);
}

TEST(IpcEntries, AreExportedUnderTheirPlainNames) {
  // Finds the library already loaded in this process, without adding a reference to release later.
  HMODULE library = GetModuleHandleA("WKDIPC32.DLL");
  ASSERT_NE(library, nullptr);
  for (const char* name :
       {"InitApplication", "TermApplication", "AllocateMessage", "FreeMessage", "EnqueueMessage",
        "SvcNodeExists", "CreateSvcNode", "DeleteSvcNode", "GetGlobalTimeout", "SetGlobalTimeout",
        "SetLocalSysName", "LocalSysName", "EnqueueMessage2", "Queue32LocalMACAddr",
        "KDLocalUniqueID"}) {
    // GetProcAddress needs the exact exported name, so a decorated export such as "_FreeMessage@4"
    // would fail here.
    EXPECT_NE(GetProcAddress(library, name), nullptr) << name;
  }
}

TEST(IpcEntries, BlocksAndSimpleValuesWorkWithoutInitApplication) {
  const uint32_t live = LiveBlockCount();
  void* block = AllocateMessage(100);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 100);
  EXPECT_EQ(LiveBlockCount(), live + 1);
  FreeMessage(block);
  // Freeing null must change nothing, which the unchanged count on the next line confirms.
  FreeMessage(nullptr);
  EXPECT_EQ(LiveBlockCount(), live);
  // The largest 32-bit size must give null. If a few bytes were added to it for bookkeeping, the
  // sum would wrap to a tiny allocation.
  EXPECT_EQ(AllocateMessage(0xFFFFFFFFu), nullptr);

  // Stopped, the library registers and carries nothing.
  EXPECT_EQ(CreateSvcNode("early", nullptr, Inbox::Receive), 0u);
  void* request = Request("a", "b");
  EXPECT_EQ(EnqueueMessage(request), 0);
  FreeMessage(request);

  // With neither a call nor a setting to supply a timeout, the caller's own value comes back.
  EXPECT_EQ(GetGlobalTimeout(nullptr, 15000), 15000u);
  EXPECT_NE(KDLocalUniqueID(), 0u);
  EXPECT_EQ(KDLocalUniqueID(), KDLocalUniqueID());
  const uint8_t* mac = Queue32LocalMACAddr();
  ASSERT_NE(mac, nullptr);
  // An address has six bytes. The buffer has eight, and the last two must be zero.
  EXPECT_EQ(mac[6], 0);
  EXPECT_EQ(mac[7], 0);
  SetLocalSysName(0x1234);
  EXPECT_EQ(LocalSysName(), 0x1234u);
}

TEST_F(IpcLibraryTest, NamesAreByteStringsWithinTheLimit) {
  Inbox inbox;
  const std::string longest(64, 'n');
  // Bytes that mean something to kernel object names, and names that
  // differ only in letter case.
  const std::vector<std::string> accepted = {longest, "a\\b", "Global\\x", "..\\..\\x", "\x01\xff",
                                             " ",     "node", "NODE",      "Node"};
  // All names are registered before any is checked, so two that collide, such as "node" and
  // "NODE", show up as a refusal here.
  for (const auto& name : accepted) {
    EXPECT_NE(CreateSvcNode(name.c_str(), &inbox, Inbox::Receive), 0u) << name;
  }
  for (const auto& name : accepted) {
    EXPECT_EQ(SvcNodeExists(name.c_str()), 1) << name;
    EXPECT_EQ(CreateSvcNode(name.c_str(), &inbox, Inbox::Receive), 0u) << "twice: " << name;
  }
  // One byte over the limit: 64 is accepted above, 65 is refused.
  const std::string tooLong(65, 'n');
  EXPECT_EQ(CreateSvcNode(tooLong.c_str(), &inbox, Inbox::Receive), 0u);
  EXPECT_EQ(CreateSvcNode("", &inbox, Inbox::Receive), 0u);
  EXPECT_EQ(CreateSvcNode(nullptr, &inbox, Inbox::Receive), 0u);
  EXPECT_EQ(CreateSvcNode("nocallback", &inbox, nullptr), 0u);
  // Differs in letter case alone from three registered names, so a lookup that ignores case would
  // find one.
  EXPECT_EQ(SvcNodeExists("NoDe"), 0);
  EXPECT_EQ(SvcNodeExists(""), 0);
  EXPECT_EQ(SvcNodeExists(nullptr), 0);

  for (const auto& name : accepted) {
    EXPECT_EQ(DeleteSvcNode(name.c_str()), 1) << name;
    EXPECT_EQ(SvcNodeExists(name.c_str()), 0) << name;
  }
  // The name was deleted in the loop above, and a second deletion reports 0.
  EXPECT_EQ(DeleteSvcNode("node"), 0);
  // Each name is free again at once.
  EXPECT_NE(CreateSvcNode("node", &inbox, Inbox::Receive), 0u);
}

TEST_F(IpcLibraryTest, DeliversInProcessOnALibraryThreadByteForByte) {
  Inbox zidari;
  Inbox upsInfo;
  ASSERT_NE(CreateSvcNode("ZIDARI", &zidari, Inbox::Receive), 0u);
  ASSERT_NE(CreateSvcNode("UPSInfo", &upsInfo, Inbox::Receive), 0u);

  void* request = Request("ZIDARI", "UPSInfo");
  ASSERT_EQ(BlockTotalSize(request), 47u);
  // Kept as a copy, because the block is the library's once it is accepted. Both the reply and the
  // comparison use the copy.
  const std::vector<uint8_t> sent = BytesOf(request);
  ASSERT_NE(EnqueueMessage(request), 0);
  void* reply = MakeEchoReply(sent.data());
  // The reply takes the other sending entry, so one exchange covers both.
  ASSERT_NE(EnqueueMessage2(reply, 1), 0);

  ASSERT_TRUE(upsInfo.WaitForBlocks(1, 5000));
  ASSERT_TRUE(zidari.WaitForBlocks(1, 5000));
  EXPECT_EQ(upsInfo.BlockBytes(0), sent);
  EXPECT_EQ(BlockKind(zidari.BlockBytes(0).data()), KindReply);
  EXPECT_EQ(zidari.BlockBytes(0).size(), 47u);
  for (DWORD thread : upsInfo.Threads()) {
    // A callback on this thread would mean that EnqueueMessage delivered from within the call.
    EXPECT_NE(thread, GetCurrentThreadId());
  }
}

TEST_F(IpcLibraryTest, RefusesMalformedForeignAndUndeliverableBlocks) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("here", &inbox, Inbox::Receive), 0u);
  const uint32_t live = LiveBlockCount();

  // spoil damages a good block just before it is sent. It is a plain function pointer, so the
  // lambdas in the table cannot capture anything.
  struct Case {
    const char* what;
    void (*spoil)(void* block);
    const char* destination;
  };
  // A block from "me" to "here" has 32 + 3 + 5 = 40 bytes. A total of 41 runs past the allocation,
  // and 33 ends inside the names.
  const Case cases[] = {
      {"nobody registered", [](void*) {}, "nobody"},
      {"totalSize beyond the allocation",
       [](void* block) { StoreTotal(block, BlockTotalSize(block) + 1); }, "here"},
      {"totalSize short of the names", [](void* block) { StoreTotal(block, 33); }, "here"},
      {"destination not NUL-terminated",
       [](void* block) {
         auto* bytes = static_cast<uint8_t*>(block);
         // Without parameters the last byte of the block is the NUL of the destination name.
         bytes[BlockTotalSize(block) - 1] = 'x';
       },
       "here"},
      {"header size not 32", [](void* block) { static_cast<uint8_t*>(block)[4] = 31; }, "here"},
  };
  for (const Case& c : cases) {
    void* block = Request("me", c.destination);
    ASSERT_NE(block, nullptr);
    c.spoil(block);
    EXPECT_EQ(EnqueueMessage(block), 0) << c.what;
    // The first refusal leaves the block with the caller, so the same block can be offered to the
    // second entry.
    EXPECT_EQ(EnqueueMessage2(block, 1), 0) << c.what;
    FreeMessage(block);  // still the caller's
  }
  EXPECT_EQ(LiveBlockCount(), live);

  // A well-formed block that AllocateMessage did not make.
  void* model = Request("me", "here");
  // The 64 bytes in front keep a look at memory just before the block inside the vector.
  std::vector<uint8_t> foreign(64 + BlockTotalSize(model));
  std::memcpy(foreign.data() + 64, model, BlockTotalSize(model));
  FreeMessage(model);
  EXPECT_EQ(EnqueueMessage(foreign.data() + 64), 0);
  EXPECT_EQ(EnqueueMessage(nullptr), 0);

  // Delivery runs on another thread, so a block accepted by mistake gets time to arrive before the
  // count is checked.
  Sleep(100);
  EXPECT_EQ(inbox.BlockCount(), 0u);
}

TEST_F(IpcLibraryTest, KeepsEachSendersOrderAndNeverOverlapsCallbacks) {
  Inbox inbox;
  ASSERT_NE(CreateSvcNode("sink", &inbox, Inbox::Receive), 0u);
  constexpr uint32_t PerSender = 2000;
  auto send = [](const char* source) {
    for (uint32_t i = 0; i < PerSender; ++i) {
      void* block = Request(source, "sink", i);
      if (!EnqueueMessage(block)) {
        FreeMessage(block);
      }
    }
  };
  std::thread first(send, "first");
  std::thread second(send, "second");
  first.join();
  second.join();
  ASSERT_TRUE(inbox.WaitForBlocks(2 * PerSender, 20000));

  // The next sequence number expected from each sender. The two may interleave freely: first 0,
  // second 0, first 1 passes, but first 1 ahead of first 0 fails.
  uint32_t next[2] = {0, 0};
  for (size_t i = 0; i < 2 * PerSender; ++i) {
    const std::vector<uint8_t> bytes = inbox.BlockBytes(i);
    const int sender = std::string(BlockSourceName(bytes.data())) == "first" ? 0 : 1;
    EXPECT_EQ(BlockSequence(bytes.data()), next[sender]++) << "delivery " << i;
  }
  EXPECT_FALSE(inbox.Overlapped());
}

TEST_F(IpcLibraryTest, DeleteFromAnotherThreadStopsCallbacksAndFreesTheQueue) {
  Inbox inbox;
  std::atomic<bool> deleted{false};
  std::atomic<int> lateCalls{0};
  inbox.hook = [&](void* block, uint32_t) {
    // deleted is set once DeleteSvcNode has returned, so a callback that begins after that is
    // counted as late.
    if (deleted.load()) {
      ++lateCalls;
    }
    Sleep(1);  // slow, so that blocks queue up behind the callback
    FreeMessage(block);
    return false;
  };
  ASSERT_NE(CreateSvcNode("busy", &inbox, Inbox::Receive), 0u);
  // Taken before the sender starts. The count must come back to it, so blocks queued at the
  // deletion have to be freed by the library.
  const uint32_t live = LiveBlockCount();
  std::atomic<bool> sending{true};
  std::thread sender([&] {
    // Keeps sending through the deletion and after it. Once the name is gone the blocks are
    // refused, and this thread frees them.
    while (sending.load()) {
      void* block = Request("x", "busy");
      if (!EnqueueMessage(block)) {
        FreeMessage(block);
      }
    }
  });
  // Twenty calls in, the slow callback lags behind the sender, so the deletion meets a running
  // node with a queue.
  ASSERT_TRUE(WaitUntil([&] { return inbox.Calls() >= 20; }, 10000));
  EXPECT_EQ(DeleteSvcNode("busy"), 1);
  deleted.store(true);
  Sleep(200);
  sending.store(false);
  sender.join();

  EXPECT_EQ(lateCalls.load(), 0);
  EXPECT_EQ(SvcNodeExists("busy"), 0);
  EXPECT_EQ(LiveBlockCount(), live);
}

TEST_F(IpcLibraryTest, DeleteFromInsideItsCallbackReleasesTheNameAtOnce) {
  Inbox first;
  Inbox second;
  std::atomic<bool> allSent{false};
  std::atomic<int> deleteResult{-1};
  std::atomic<uint32_t> recreated{0};
  first.hook = [&](void* block, uint32_t) {
    // Deletes once, on the first block. The initial -1 marks that no deletion has been tried yet.
    if (block != nullptr && deleteResult.load() == -1) {
      // Holds the callback until all three blocks are sent, so that two of them are queued when
      // the node goes.
      while (!allSent.load()) {
        Sleep(1);
      }
      // Here the deletion runs on the node's own callback, so waiting for that callback to end
      // would never finish. The name must still be free for the next line.
      deleteResult.store(DeleteSvcNode("self"));
      recreated.store(CreateSvcNode("self", &second, Inbox::Receive));
    }
    return true;
  };
  ASSERT_NE(CreateSvcNode("self", &first, Inbox::Receive), 0u);
  const uint32_t live = LiveBlockCount();
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_NE(EnqueueMessage(Request("x", "self", i)), 0);
  }
  allSent.store(true);
  ASSERT_TRUE(WaitUntil([&] { return recreated.load() != 0; }, 5000));
  EXPECT_EQ(deleteResult.load(), 1);

  ASSERT_NE(EnqueueMessage(Request("x", "self", 7)), 0);
  ASSERT_TRUE(second.WaitForBlocks(1, 5000));
  EXPECT_EQ(BlockSequence(second.BlockBytes(0).data()), 7u);
  // The blocks queued behind the deleting callback were freed, not delivered.
  EXPECT_EQ(first.BlockCount(), 1u);
  // Of the four blocks sent, two were freed with the old node. The other two are still held, one
  // by each inbox.
  EXPECT_EQ(LiveBlockCount(), live + 2);
}

TEST_F(IpcLibraryTest, InitIsCountedAndTermDeregisters) {
  Inbox inbox;
  // The second start after SetUp, so two calls of TermApplication are needed to stop the library.
  ASSERT_EQ(InitApplication(), 1);
  ASSERT_NE(CreateSvcNode("counted", &inbox, Inbox::Receive), 0u);
  EXPECT_EQ(TermApplication(), 1);
  // One start is still open, so the node must survive the first TermApplication.
  EXPECT_EQ(SvcNodeExists("counted"), 1);
  EXPECT_EQ(TermApplication(), 1);
  EXPECT_EQ(SvcNodeExists("counted"), 0);
  EXPECT_EQ(CreateSvcNode("counted", &inbox, Inbox::Receive), 0u);
  // With no start left to undo, the call reports 0.
  EXPECT_EQ(TermApplication(), 0);

  ASSERT_EQ(InitApplication(), 1);  // balanced by TearDown
  EXPECT_NE(CreateSvcNode("counted", &inbox, Inbox::Receive), 0u);
}

TEST(IpcSettings, GlobalTimeoutComesFromTheCallTheSettingOrTheCaller) {
  UsePrivateNamespace();
  SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", "5000");
  ASSERT_EQ(InitApplication(), 1);
  SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", "9");  // read once, at start
  EXPECT_EQ(GetGlobalTimeout("UPSInfo", 15000), 5000u);
  // A value set by a call goes before the environment setting, which goes before the caller's
  // value.
  SetGlobalTimeout(700);
  EXPECT_EQ(GetGlobalTimeout(nullptr, 15000), 700u);
  // 0 withdraws the value set by the call, and the 5000 from the environment applies again.
  SetGlobalTimeout(0);
  EXPECT_EQ(GetGlobalTimeout(nullptr, 15000), 5000u);
  TermApplication();

  // Values that count as no setting: zero, empty, trailing letters, a sign, and a number beyond 32
  // bits. The setting is read at the start, so each value needs a start of its own.
  for (const char* unset : {"0", "", "12x", "-5", "99999999999"}) {
    SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", unset);
    ASSERT_EQ(InitApplication(), 1);
    EXPECT_EQ(GetGlobalTimeout(nullptr, 15000), 15000u) << unset;
    TermApplication();
  }
  // A null value removes the variable, so that later tests in this process do not inherit it.
  SetEnvironmentVariableA("WKDIPC_TIMEOUT_MS", nullptr);
}

TEST(IpcSettings, ANamespaceBeyondTheLimitKeepsTheLibraryStopped) {
  // The limit is 32 bytes: 33 keep the library from starting, and 32 let it start.
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", std::string(33, 'n').c_str());
  EXPECT_EQ(InitApplication(), 0);
  EXPECT_EQ(CreateSvcNode("x", nullptr, Inbox::Receive), 0u);
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", std::string(32, 'n').c_str());
  EXPECT_EQ(InitApplication(), 1);
  EXPECT_EQ(TermApplication(), 1);
}

// Has no SetUp, because the tests must set the tick period before InitApplication reads it.
// TearDown removes the variable again for the tests that follow.
class IpcTickTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TermApplication();
    SetEnvironmentVariableA("WKDIPC_TICK_MS", nullptr);
  }
};

TEST_F(IpcTickTest, ElapsedIsMeasuredAndAddsUpToTheRealTime) {
  UsePrivateNamespace();
  SetEnvironmentVariableA("WKDIPC_TICK_MS", "20");
  ASSERT_EQ(InitApplication(), 1);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<LONGLONG> seen;  // when each tick's callback began
  Inbox inbox;
  inbox.hook = [&](void* block, uint32_t) {
    if (block == nullptr) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      seen.push_back(now.QuadPart);
      // The fifth tick has index 4, so the delay belongs to the elapsed time at index 5, which is
      // checked below.
      if (seen.size() == 5) {
        Sleep(150);  // a slow callback: the next tick must report it
      }
    }
    return true;
  };
  ASSERT_NE(CreateSvcNode("ticking", &inbox, Inbox::Receive), 0u);
  ASSERT_TRUE(inbox.WaitForTicks(15, 10000));
  // The callback fills seen without a lock. After the deletion no callback runs any more, so this
  // thread can read it.
  DeleteSvcNode("ticking");

  const std::vector<uint32_t> elapsed = inbox.Ticks();
  // Both lists get one entry per tick, and the checks below rely on equal indexes.
  ASSERT_EQ(elapsed.size(), seen.size());
  uint64_t sum = 0;
  // Starts at 1, since the first elapsed time began before the first moment recorded in seen.
  for (size_t i = 1; i < elapsed.size(); ++i) {
    // 19 and not 20, because a period cut to whole milliseconds may come out one lower.
    EXPECT_GE(elapsed[i], 19u) << "tick " << i;
    sum += elapsed[i];
  }
  EXPECT_GE(elapsed[5], 150u);
  // Whole milliseconds that lose nothing: their sum is the time between the
  // first and the last tick.
  const double between =
      static_cast<double>(seen.back() - seen.front()) * 1000.0 / frequency.QuadPart;
  // Rounding that lost a part of each tick would add up over 14 or more ticks. The 3 ms leave room
  // for the gap between the library's reading of the clock and the one in the hook.
  EXPECT_NEAR(static_cast<double>(sum), between, 3.0);
  EXPECT_FALSE(inbox.Overlapped());
}

TEST_F(IpcTickTest, DefaultPeriodIsAHundredMilliseconds) {
  UsePrivateNamespace();
  // Zero, a value just above 60000 and a text that is no number are ignored, and the default
  // period applies.
  for (const char* ignored : {"0", "60001", "abc"}) {
    SetEnvironmentVariableA("WKDIPC_TICK_MS", ignored);
    ASSERT_EQ(InitApplication(), 1);
    Inbox inbox;
    ASSERT_NE(CreateSvcNode("ticking", &inbox, Inbox::Receive), 0u);
    ASSERT_TRUE(inbox.WaitForTicks(3, 5000)) << ignored;
    DeleteSvcNode("ticking");
    for (uint32_t elapsed : inbox.Ticks()) {
      // One millisecond below the default of 100, again for the cut to whole milliseconds.
      EXPECT_GE(elapsed, 99u) << ignored;
    }
    TermApplication();
  }
  ASSERT_EQ(InitApplication(), 1);  // balanced by TearDown
}

}  // namespace
