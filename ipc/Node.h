// A registered node: its name mutex, the instances of its pipe and the one
// thread that reads them, delivers local blocks and ticks, and runs every
// callback of the node, one at a time and in arrival order.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "InboundPipe.h"
#include "MessagingLibrary.h"
#include "SrwLock.h"
#include "UniqueHandle.h"

class Node {
 public:
  struct Identity {
    std::string name;
    std::string pipeName;
    void* programNode;
    ReceiveCallback callback;
  };

  // Takes the mutex that owns the name. Does not start anything yet.
  Node(Identity identity, UniqueHandle nameMutex, SECURITY_ATTRIBUTES* pipeSecurity,
       uint32_t tickMs);
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // Creates the pipe instances and the thread, and returns once the pipe is
  // listening (1) or everything is released again (0).
  int Start();
  // Lets the thread deliver; before that, blocks and ticks wait.
  void Go();

  const std::string& Name() const { return identity_.name; }

  // Queues a block from this process. 0 when the node's backlog is full.
  int Post(void* block, uint32_t size);

  // After this no callback starts. From the node's own thread (inside a
  // callback) the node is also torn down at once, its name released; from
  // any other thread the node thread tears it down and ends, and Join waits.
  void Stop();
  bool IsCurrentThread() const { return GetCurrentThreadId() == threadId_; }
  void Join() const;
  bool HasEnded() const;
  // The node's pipe and name mutex are closed.
  bool HasReleasedName() const { return released_.load(); }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Run();
  int OpenListeners();
  void KeepListening();
  void WaitOnce();
  void Deliver();
  void DeliverBlock(void* block);
  void TickIfDue();
  DWORD MsUntilTick() const;
  void CloseFinished();
  void TearDown();

  Identity identity_;
  UniqueHandle nameMutex_;
  SECURITY_ATTRIBUTES* pipeSecurity_;
  const uint32_t tickMs_;
  const Clock clock_;

  UniqueHandle thread_;
  DWORD threadId_ = 0;
  UniqueHandle startedEvent_;  // the thread has its pipe listening, or failed
  UniqueHandle goEvent_;
  UniqueHandle wakeEvent_;  // a local block or a stop request
  int started_ = 0;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> released_{false};
  bool tornDown_ = false;

  // Only the node thread touches these.
  std::vector<std::unique_ptr<InboundPipe>> pipes_;
  std::deque<void*> ready_;
  uint64_t lastTick_ = 0;
  uint64_t nextTick_ = 0;
  uint64_t retryListenAt_ = 0;

  // Local blocks from any thread.
  SrwLock localLock_;
  std::deque<void*> local_;
  uint64_t localBytes_ = 0;
};
