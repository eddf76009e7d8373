// Shared by the library's tests and their peer program: a private namespace
// per test, blocks built with the shared writer, an inbox that records what a
// node's callback gets, and child processes running IpcPeer.exe.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "MessagingLibrary.h"

// Request codes the peer understands beyond plain echo.
namespace PeerCode {
constexpr uint32_t Quit = 0xDEAD0001;          // delete the node, exit 0
constexpr uint32_t ExitAbruptly = 0xDEAD0002;  // exit 3 at once, node still registered
}  // namespace PeerCode

// Exit codes of the peer.
namespace PeerExit {
constexpr int Done = 0;
constexpr int Registered = 10;
constexpr int Refused = 20;
constexpr int Failed = 30;
}  // namespace PeerExit

// Sets WKDIPC_NAMESPACE to a value no other test process uses; children
// inherit it. Returns the value.
std::string UsePrivateNamespace();

// FNV-1a over bytes: how the echo peer proves what it received.
uint32_t Fnv1a(const void* bytes, uint32_t size);

struct BlockSpec {
  uint16_t kind = 0;
  uint32_t codeOrStatus = 0;
  uint32_t sequence = 0;
  std::string source;
  std::string destination;
  std::vector<std::vector<uint8_t>> params;
};
// A block from AllocateMessage, or null.
void* MakeBlock(const BlockSpec& wanted);
// The reply the echo peer sends to request: names exchanged, the request's
// sequence and parameters, status = Fnv1a of the whole request.
void* MakeEchoReply(const void* request);
std::vector<uint8_t> BytesOf(const void* block);

// Records the callbacks of one node. Blocks stay owned by the inbox.
class Inbox {
 public:
  Inbox() = default;
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  static int IPC_CALL Receive(void* inbox, void* block, uint32_t elapsed);

  // Runs inside the callback, before the delivery is recorded. Returning
  // false keeps the block out of the inbox (the hook then owns it).
  std::function<bool(void* block, uint32_t elapsed)> hook;

  bool WaitForBlocks(size_t count, DWORD milliseconds);
  bool WaitForTicks(size_t count, DWORD milliseconds);
  size_t BlockCount();
  std::vector<uint8_t> BlockBytes(size_t index);
  void* TakeBlock(size_t index);
  std::vector<uint32_t> Ticks();
  // Threads that ran callbacks, and whether two callbacks ever overlapped.
  std::vector<DWORD> Threads();
  bool Overlapped() const { return overlapped_.load(); }
  uint64_t Calls() const { return calls_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<void*> blocks_;
  std::vector<uint32_t> ticks_;
  std::vector<DWORD> threads_;
  std::atomic<int> inside_{0};
  std::atomic<bool> overlapped_{false};
  std::atomic<uint64_t> calls_{0};
};

// Polls until done() or the time is up.
bool WaitUntil(const std::function<bool()>& done, DWORD milliseconds);

// IpcPeer.exe from the folder of the running program, with the environment
// of this process. Killed if still running when destroyed.
class PeerProcess : public ChildProcess {
 public:
  explicit PeerProcess(const std::string& arguments)
      : started_(Start("\"" + BinDirectory() + "IpcPeer.exe\" " + arguments)) {}

  bool Started() const { return started_; }

 private:
  bool started_;
};
