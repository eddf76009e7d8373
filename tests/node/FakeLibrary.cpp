/*
 * Fills the binding's entry table with static functions that find the one live fake through
 * current_. Registrations made through the table land in a map, and Deliver looks a node up there
 * and runs its callback on the test's thread. What a node enqueues passes the hook in Accept and
 * then waits in a queue until the test takes it. The mutex guards the map and the queue. A second
 * fake would take over current_, so they must not overlap.
 */
#include "FakeLibrary.h"

#include <windows.h>

#include <chrono>

#include "MessagingBinding.h"
#include "SvcReceive.h"

FakeLibrary* FakeLibrary::current_ = nullptr;

FakeLibrary::FakeLibrary() {
  current_ = this;
  // A bound library as far as the binding can tell: a held module (the test
  // program itself, wrapped and so never released) and a complete table.
  messagingLibrary = new DynamicLibrary(GetModuleHandleA(nullptr));
  MessagingEntryTable& e = MessagingEntries;
  e = MessagingEntryTable{};
  e.initApplication = &Init;
  e.termApplication = &Term;
  e.allocateMessage = &Allocate;
  e.freeMessage = &Free;
  e.enqueueMessage = &Enqueue;
  e.svcNodeExists = &NodeExists;
  e.createSvcNode = &CreateNode;
  e.deleteSvcNode = &DeleteNode;
  e.enqueueMessage2 = &Enqueue2;
  e.receiveCallback = &SvcReceive;
}

FakeLibrary::~FakeLibrary() {
  UnbindMessagingLibrary();
  // Accepted blocks that no test took still belong to the fake.
  for (void* block : enqueued_) {
    FreeMessage(block);
  }
  current_ = nullptr;
}

void FakeLibrary::Deliver(const std::string& nodeName, void* block, uint32_t elapsed) {
  Registration registration{};
  {
    // The lock covers only the lookup. The callback may enqueue a reply or ask for a registration,
    // and both lock this same non-recursive mutex on this thread.
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = nodes_.find(nodeName);
    if (found == nodes_.end()) {
      // With nobody registered there is no callback to take the block over, so it is freed here.
      FreeMessage(block);
      return;
    }
    registration = found->second;
  }
  registration.callback(registration.node, block, elapsed);
}

int FakeLibrary::IsRegistered(const std::string& nodeName) {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_.count(nodeName) != 0 ? 1 : 0;
}

void* FakeLibrary::TakeEnqueued(uint32_t waitMilliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers early wake-ups and blocks that arrived before the call; a wait of 0 just
  // looks at the queue.
  arrived_.wait_for(lock, std::chrono::milliseconds(waitMilliseconds),
                    [this] { return !enqueued_.empty(); });
  if (enqueued_.empty()) {
    return nullptr;
  }
  void* block = enqueued_.front();
  enqueued_.pop_front();
  return block;
}

size_t FakeLibrary::EnqueuedCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return enqueued_.size();
}

int FakeLibrary::Accept(void* block) {
  // On refusal nothing is stored, so the block stays with the caller. The hook runs before the
  // lock is taken and may itself call the fake.
  if (enqueueHook_ && enqueueHook_(block) == 0) {
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    enqueued_.push_back(block);
  }
  arrived_.notify_all();
  return 1;
}

int IPC_CALL FakeLibrary::Init() {
  return 1;
}

int IPC_CALL FakeLibrary::Term() {
  return 1;
}

void* IPC_CALL FakeLibrary::Allocate(uint32_t size) {
  ++current_->tableAllocations_;
  return AllocateMessage(size);
}

void IPC_CALL FakeLibrary::Free(void* block) {
  ++current_->tableFrees_;
  FreeMessage(block);
}

int IPC_CALL FakeLibrary::Enqueue(void* block) {
  return current_->Accept(block);
}

int IPC_CALL FakeLibrary::Enqueue2(void* block, uint32_t) {
  ++current_->enqueue2Calls_;
  return current_->Accept(block);
}

int IPC_CALL FakeLibrary::NodeExists(const char* name) {
  return current_->IsRegistered(name);
}

uint32_t IPC_CALL FakeLibrary::CreateNode(const char* name, void* node, ReceiveCallback callback) {
  FakeLibrary& fake = *current_;
  if (name == fake.refusedName_) {
    return 0;
  }
  std::lock_guard<std::mutex> lock(fake.mutex_);
  fake.nodes_[name] = Registration{node, callback};
  // The map holds at least the new entry, so success cannot be confused with the 0 of a refusal.
  // Registering a name again replaces its entry.
  return static_cast<uint32_t>(fake.nodes_.size());
}

int IPC_CALL FakeLibrary::DeleteNode(const char* name) {
  FakeLibrary& fake = *current_;
  std::lock_guard<std::mutex> lock(fake.mutex_);
  ++fake.deleteCalls_;
  return fake.nodes_.erase(name) != 0 ? 1 : 0;
}
