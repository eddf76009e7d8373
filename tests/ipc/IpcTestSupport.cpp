/*
 * Builds message blocks for the tests and records what a node's callback receives. MakeBlock and
 * MakeEchoReply both gather parameter sizes and pointers into a BlockContent and let WriteBlock
 * copy them into memory from AllocateMessage. Inbox::Receive stores blocks and ticks under a mutex
 * and wakes the waiting test thread, which reads them through copies or takes a block over.
 * UsePrivateNamespace has to run before a child process starts, because the child gets its
 * environment at creation.
 */
#include "IpcTestSupport.h"

#include <cstring>

#include "MessageBlock.h"

std::string UsePrivateNamespace() {
  static std::atomic<uint32_t> counter{0};
  // The counter separates two calls within one tick of the clock, and the tick count separates
  // processes that were given the same id one after the other.
  const std::string value = "t" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
  SetEnvironmentVariableA("WKDIPC_NAMESPACE", value.c_str());
  return value;
}

// The product wraps modulo 2^32 by design. No bytes give 2166136261, and the single byte 0x61
// gives 0xE40C292C.
uint32_t Fnv1a(const void* bytes, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t hash = 2166136261u;
  for (uint32_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 16777619u;
  }
  return hash;
}

void* MakeBlock(const BlockSpec& wanted) {
  std::vector<uint32_t> sizes;
  std::vector<const void*> data;
  for (const auto& param : wanted.params) {
    sizes.push_back(static_cast<uint32_t>(param.size()));
    data.push_back(param.data());
  }
  // Holds only pointers into wanted and the two vectors, so these must live until WriteBlock
  // returns. Parameters of 3 and 0 bytes give paramCount 2 and sizes 3 and 0.
  BlockContent content;
  content.kind = static_cast<MessageKind>(wanted.kind);
  content.codeOrStatus = wanted.codeOrStatus;
  content.sequence = wanted.sequence;
  content.source = wanted.source.c_str();
  content.destination = wanted.destination.c_str();
  content.paramCount = static_cast<uint32_t>(sizes.size());
  content.paramSizes = sizes.data();
  content.paramData = data.data();
  return WriteBlock(content, AllocateMessage);
}

// The parameter and name pointers lead into the request, so the caller may free it only after this
// returns.
void* MakeEchoReply(const void* request) {
  std::vector<uint32_t> sizes;
  std::vector<const void*> data;
  BlockParamReader reader(request);
  const uint8_t* param = nullptr;
  uint32_t size = 0;
  while (reader.Next(param, size)) {
    sizes.push_back(size);
    data.push_back(param);
  }
  BlockContent content;
  content.kind = KindReply;
  // Covers the request's header and names as well as its parameters, so a change anywhere in the
  // block changes the status.
  content.codeOrStatus = Fnv1a(request, BlockTotalSize(request));
  content.sequence = BlockSequence(request);
  content.source = BlockDestinationName(request);
  content.destination = BlockSourceName(request);
  content.paramCount = static_cast<uint32_t>(sizes.size());
  content.paramSizes = sizes.data();
  content.paramData = data.data();
  return WriteBlock(content, AllocateMessage);
}

std::vector<uint8_t> BytesOf(const void* block) {
  const auto* p = static_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(p, p + BlockTotalSize(block));
}

Inbox::~Inbox() {
  for (void* block : blocks_) {
    FreeMessage(block);
  }
}

int IPC_CALL Inbox::Receive(void* inbox, void* block, uint32_t elapsed) {
  auto& self = *static_cast<Inbox*>(inbox);
  // The counter was 0 if no other callback is running. A second one that enters meanwhile gets 1
  // and marks the overlap.
  if (self.inside_.fetch_add(1) != 0) {
    self.overlapped_.store(true);
  }
  ++self.calls_;
  // Called without the mutex, so a hook may block or use the inbox's own methods without a
  // deadlock. For a tick its result has no effect.
  const bool keep = !self.hook || self.hook(block, elapsed);
  {
    std::lock_guard<std::mutex> hold(self.mutex_);
    self.threads_.push_back(GetCurrentThreadId());
    if (block == nullptr) {
      self.ticks_.push_back(elapsed);
    } else if (keep) {
      self.blocks_.push_back(block);
    }
  }
  self.inside_.fetch_sub(1);
  // Sent after the mutex is released, so a woken waiter does not run straight into it.
  self.changed_.notify_all();
  return 0;
}

// The count is a total since the inbox was made, because taken blocks keep their slots: with two
// delivered and one taken, waiting for 3 needs just one more. Returns false when the time runs
// out.
bool Inbox::WaitForBlocks(size_t count, DWORD milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                           [&] { return blocks_.size() >= count; });
}

bool Inbox::WaitForTicks(size_t count, DWORD milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                           [&] { return ticks_.size() >= count; });
}

size_t Inbox::BlockCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return blocks_.size();
}

std::vector<uint8_t> Inbox::BlockBytes(size_t index) {
  std::lock_guard<std::mutex> hold(mutex_);
  return index < blocks_.size() ? BytesOf(blocks_[index]) : std::vector<uint8_t>();
}

void* Inbox::TakeBlock(size_t index) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (index >= blocks_.size()) {
    return nullptr;
  }
  void* block = blocks_[index];
  // The caller now owns the block. The emptied slot keeps the later indexes valid and the
  // destructor from freeing the block.
  blocks_[index] = nullptr;
  return block;
}

std::vector<uint32_t> Inbox::Ticks() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ticks_;
}

std::vector<DWORD> Inbox::Threads() {
  std::lock_guard<std::mutex> hold(mutex_);
  return threads_;
}

bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds) {
  const DWORD start = GetTickCount();
  while (!done()) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. The condition is tested before the clock, so it runs at least once even with a limit of
    // 0.
    if (GetTickCount() - start > milliseconds) {
      return false;
    }
    Sleep(5);
  }
  return true;
}
