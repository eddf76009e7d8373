// Eight sender processes, each sending blocks to one node in this process
// and waiting for every reply: every block arrives exactly once, every
// reply comes back, and the node's process ends with the handles and private
// memory it had after a warm-up round.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "MessageBlock.h"

namespace {

constexpr int Senders = 8;
constexpr uint32_t WarmUpBlocks = 1000;
constexpr uint32_t Blocks = 10000;
constexpr DWORD RoundMs = 120000;
// Margins for what the heap and the kernel keep for themselves.
constexpr DWORD HandleMargin = 4;
constexpr SIZE_T PrivateBytesMargin = 2u * 1024 * 1024;

class Hub {
 public:
  static int IPC_CALL Receive(void* self, void* block, uint32_t /*elapsed*/) {
    if (block != nullptr) {
      static_cast<Hub*>(self)->OnBlock(block);
    }
    return 0;
  }

  void Expect(uint32_t blocksPerSender) {
    std::lock_guard<std::mutex> hold(mutex_);
    perSender_ = blocksPerSender;
    seen_.clear();
    duplicates_ = 0;
    unexpected_ = 0;
    outOfOrder_ = 0;
  }
  // Every sender's every sequence number once, nothing else.
  bool Complete() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (seen_.size() != Senders) {
      return false;
    }
    for (const auto& sender : seen_) {
      if (sender.second.count != perSender_) {
        return false;
      }
    }
    return true;
  }
  uint32_t Duplicates() {
    std::lock_guard<std::mutex> hold(mutex_);
    return duplicates_;
  }
  uint32_t Unexpected() {
    std::lock_guard<std::mutex> hold(mutex_);
    return unexpected_;
  }
  // Blocks of one sender that overtook an earlier one.
  uint32_t OutOfOrder() {
    std::lock_guard<std::mutex> hold(mutex_);
    return outOfOrder_;
  }
  uint32_t RefusedReplies() const { return refusedReplies_.load(); }

 private:
  struct Seen {
    std::vector<bool> sequence;
    uint32_t count = 0;
    uint32_t next = 0;
  };

  void OnBlock(void* block) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      const uint32_t sequence = BlockSequence(block);
      Seen& seen = seen_[BlockSourceName(block)];
      seen.sequence.resize(perSender_);
      if (BlockKind(block) != KindRequest || sequence >= perSender_) {
        ++unexpected_;
      } else if (seen.sequence[sequence]) {
        ++duplicates_;
      } else {
        seen.sequence[sequence] = true;
        ++seen.count;
        outOfOrder_ += sequence == seen.next ? 0 : 1;
        seen.next = sequence + 1;
      }
    }
    void* reply = MakeEchoReply(block);
    FreeMessage(block);
    if (!EnqueueMessage(reply)) {
      FreeMessage(reply);
      ++refusedReplies_;
    }
  }

  std::mutex mutex_;
  uint32_t perSender_ = 0;
  std::map<std::string, Seen> seen_;
  uint32_t duplicates_ = 0;
  uint32_t unexpected_ = 0;
  uint32_t outOfOrder_ = 0;
  std::atomic<uint32_t> refusedReplies_{0};
};

struct Usage {
  DWORD handles = 0;
  SIZE_T privateBytes = 0;
};

// Windows counts the handles; Wine reports 0, and there every open handle
// value is probed instead (Wine hands out the lowest free values). Private
// bytes are the committed pages that belong to this process alone, counted
// the same way on both (Wine's process counters report zeros).
Usage CurrentUsage() {
  Usage usage;
  if (!GetProcessHandleCount(GetCurrentProcess(), &usage.handles) || usage.handles == 0) {
    usage.handles = 0;
    for (uintptr_t value = 4; value < 0x4000; value += 4) {
      DWORD flags = 0;
      if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
        ++usage.handles;
      }
    }
  }
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  auto* address = static_cast<uint8_t*>(system.lpMinimumApplicationAddress);
  MEMORY_BASIC_INFORMATION region;
  while (address < system.lpMaximumApplicationAddress &&
         VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      usage.privateBytes += region.RegionSize;
    }
    address = static_cast<uint8_t*>(region.BaseAddress) + region.RegionSize;
  }
  return usage;
}

void RunRound(Hub& hub, uint32_t blocks, const std::string& round) {
  hub.Expect(blocks);
  std::vector<std::unique_ptr<PeerProcess>> senders;
  for (int i = 0; i < Senders; ++i) {
    senders.push_back(std::make_unique<PeerProcess>(
        "sender hub " + round + "-sender" + std::to_string(i) + " " + std::to_string(blocks)));
  }
  for (int i = 0; i < Senders; ++i) {
    EXPECT_EQ(senders[i]->WaitForExit(RoundMs), PeerExit::Done) << round << " sender " << i;
  }
  EXPECT_TRUE(hub.Complete()) << round;
  EXPECT_EQ(hub.Duplicates(), 0u) << round;
  EXPECT_EQ(hub.Unexpected(), 0u) << round;
  EXPECT_EQ(hub.OutOfOrder(), 0u) << round;
}

TEST(IpcStressTest, EightSendersTenThousandBlocksEachAndTheirReplies) {
  UsePrivateNamespace();
  ASSERT_EQ(InitApplication(), 1);
  Hub hub;
  ASSERT_NE(CreateSvcNode("hub", &hub, Hub::Receive), 0u);

  const DWORD start = GetTickCount();
  RunRound(hub, WarmUpBlocks, "warm");
  const DWORD warmed = GetTickCount();
  // The senders have gone: the connections to them close as the breaks show.
  Sleep(500);
  const Usage warm = CurrentUsage();

  const DWORD measured = GetTickCount();
  RunRound(hub, Blocks, "main");
  const DWORD ran = GetTickCount();
  Usage end;
  WaitUntil(
      [&] {
        end = CurrentUsage();
        return end.handles <= warm.handles;
      },
      5000);
  EXPECT_EQ(hub.RefusedReplies(), 0u);
  EXPECT_LE(end.handles, warm.handles + HandleMargin);
  EXPECT_GE(end.handles + HandleMargin, warm.handles);
  EXPECT_GT(warm.handles, 0u);
  EXPECT_GT(warm.privateBytes, 0u);
  EXPECT_LE(end.privateBytes, warm.privateBytes + PrivateBytesMargin);
  std::printf("warm-up %lu ms, main round %lu ms, settled %lu ms later\n", warmed - start,
              ran - measured, GetTickCount() - ran);
  std::printf("handles %lu -> %lu, private bytes %lu KB -> %lu KB\n", warm.handles, end.handles,
              static_cast<unsigned long>(warm.privateBytes / 1024),
              static_cast<unsigned long>(end.privateBytes / 1024));

  DeleteSvcNode("hub");
  TermApplication();
}

}  // namespace
