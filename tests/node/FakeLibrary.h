// A scriptable messaging library inside the test process: the binding's table
// points at its entries, blocks and ticks reach a node only when the test
// delivers them, and accepted blocks are kept for the test to take. Its block
// pair is the test allocator's, as the real library's table and load-time
// bindings are one allocator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "MessagingLibrary.h"

class FakeLibrary {
 public:
  FakeLibrary();
  ~FakeLibrary();
  FakeLibrary(const FakeLibrary&) = delete;
  FakeLibrary& operator=(const FakeLibrary&) = delete;

  // Decides each enqueue (non-zero: accepted and kept); unset accepts all.
  // Runs on the enqueuing thread, without the fake's lock.
  void SetEnqueueHook(std::function<int(void* block)> hook) { enqueueHook_ = std::move(hook); }
  // CreateSvcNode answers 0 for this name.
  void RefuseRegistration(const std::string& name) { refusedName_ = name; }

  // Calls the callback registered for the node, on the calling thread.
  void Deliver(const std::string& nodeName, void* block, uint32_t elapsed = 0);
  void Tick(const std::string& nodeName, uint32_t elapsed) { Deliver(nodeName, nullptr, elapsed); }
  int IsRegistered(const std::string& nodeName);

  // Accepted blocks, oldest first; the taker owns the block. Null when none
  // arrives within the wait.
  void* TakeEnqueued(uint32_t waitMilliseconds = 0);
  size_t EnqueuedCount();

  uint32_t TableAllocations() const { return tableAllocations_; }
  uint32_t TableFrees() const { return tableFrees_; }
  uint32_t DeleteCalls() const { return deleteCalls_; }
  uint32_t Enqueue2Calls() const { return enqueue2Calls_; }

 private:
  struct Registration {
    void* node;
    ReceiveCallback callback;
  };

  static FakeLibrary* current_;
  static int IPC_CALL Init();
  static int IPC_CALL Term();
  static void* IPC_CALL Allocate(uint32_t size);
  static void IPC_CALL Free(void* block);
  static int IPC_CALL Enqueue(void* block);
  static int IPC_CALL Enqueue2(void* block, uint32_t one);
  static int IPC_CALL NodeExists(const char* name);
  static uint32_t IPC_CALL CreateNode(const char* name, void* node, ReceiveCallback callback);
  static int IPC_CALL DeleteNode(const char* name);

  int Accept(void* block);

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<void*> enqueued_;
  std::map<std::string, Registration> nodes_;
  std::function<int(void*)> enqueueHook_;
  std::string refusedName_;
  std::atomic<uint32_t> tableAllocations_{0};
  std::atomic<uint32_t> tableFrees_{0};
  std::atomic<uint32_t> deleteCalls_{0};
  std::atomic<uint32_t> enqueue2Calls_{0};
};
