// Connections from this process to the pipes of nodes in other processes,
// and the thread that completes their writes.
//
// A block goes straight from the caller's thread into the pipe with an
// overlapped write, so the caller never waits for the receiver. While a write
// is still in flight, later blocks for the same destination queue behind it
// in order, and the I/O thread sends them as batches once it completes. Each
// connection keeps a one-byte read outstanding that nothing ever answers: it
// completes when the receiving node closes its end, which marks the
// connection dead at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SrwLock.h"
#include "UniqueHandle.h"

class Outbound {
 public:
  Outbound() = default;
  Outbound(const Outbound&) = delete;
  Outbound& operator=(const Outbound&) = delete;

  int Start();
  // Lets queued blocks reach their pipes for a while, then cancels what is
  // left (freeing its blocks) and ends the thread.
  void Stop();

  // 1: accepted, the library owns block. 0: no node listens on pipeName, or
  // the destination's backlog is full; the caller keeps block.
  int Send(const std::string& pipeName, void* block, uint32_t size);

 private:
  struct Connection;
  struct IoOp : OVERLAPPED {
    enum class Kind { Write, Liveness };
    // A stray hEvent would be signalled (or fail the call): start from zero.
    IoOp() : OVERLAPPED{} {}
    Kind kind = Kind::Write;
    Connection* connection = nullptr;
  };
  struct WriteOp : IoOp {
    void* block = nullptr;  // one block sent as it is, or
    std::vector<uint8_t> batch;
    ~WriteOp();
  };
  struct Connection {
    enum class State { Connecting, Open, Dead };
    explicit Connection(std::string name) : pipeName(std::move(name)) {}
    const std::string pipeName;
    SrwLock lock;
    State state = State::Connecting;
    UniqueHandle pipe;
    bool skipOnSuccess = false;
    bool writing = false;
    std::deque<std::pair<void*, uint32_t>> queue;
    uint64_t queuedBytes = 0;
    uint32_t outstanding = 0;
    DWORD retryDelay = 0;
    DWORD retryAt = 0;
    IoOp liveness;
    uint8_t livenessByte = 0;
  };
  enum class Outcome { Accepted, Full, Broken };
  enum class WriteResult { Done, Pending, Failed };

  std::shared_ptr<Connection> Acquire(const std::string& pipeName);
  bool Attach(Connection& connection, HANDLE pipe);
  Outcome Submit(Connection& connection, void* block, uint32_t size);
  WriteResult Issue(Connection& connection, WriteOp* op, const void* data, uint32_t size);
  void Flush(Connection& connection);
  void MarkDead(Connection& connection);
  void CloseIfQuiet(Connection& connection);

  static DWORD WINAPI ThreadMain(void* self);
  void Run();
  void OnCompleted(IoOp* op);
  // Ms until the next due retry, INFINITE when nobody waits for a pipe.
  DWORD RetryConnecting();
  void Prune();
  bool AllQuiet();
  void CancelAll();
  std::vector<std::shared_ptr<Connection>> Snapshot();

  UniqueHandle port_;
  UniqueHandle thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> newlyConnecting_{false};
  std::atomic<bool> deaths_{false};

  SrwLock mapLock_;
  // Live connections by destination; all_ also keeps dead ones whose I/O
  // has not finished yet.
  std::map<std::string, std::shared_ptr<Connection>> byPipe_;
  std::vector<std::shared_ptr<Connection>> all_;
};
