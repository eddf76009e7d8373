#include "Library.h"

#include <algorithm>

#include "MessageBlock.h"
#include "MessageMemory.h"
#include "ObjectNames.h"
#include "TransportLimits.h"

Library& Library::Instance() {
  static Library* library = new Library();
  return *library;
}

int Library::Init() {
  ExclusiveLock lifecycle(lifecycleLock_);
  if (initCount_ > 0) {
    ++initCount_;
    return 1;
  }
  const Settings settings = Settings::FromEnvironment();
  // Falling back to the shared namespace would let separated runs meet.
  if (!ObjectNames::IsValidNameSpace(settings.nameSpace)) {
    return 0;
  }
  if (!security_.Build(settings.allowInteractive)) {
    return 0;
  }
  if (!outbound_.Start()) {
    security_.Release();
    return 0;
  }
  {
    ExclusiveLock state(stateLock_);
    settings_ = settings;
    running_ = true;
  }
  settingTimeout_.store(settings.timeoutMs);
  initCount_ = 1;
  return 1;
}

int Library::Term() {
  ExclusiveLock lifecycle(lifecycleLock_);
  if (initCount_ == 0) {
    return 0;
  }
  if (--initCount_ > 0) {
    return 1;
  }
  {
    // Waits for entries at work; later ones find the library stopped.
    ExclusiveLock state(stateLock_);
    running_ = false;
  }
  std::vector<std::shared_ptr<Node>> stopping;
  {
    ExclusiveLock registry(registryLock_);
    for (auto& entry : nodes_) {
      stopping.push_back(entry.second);
      retired_.push_back(entry.second);
    }
    nodes_.clear();
  }
  for (auto& node : stopping) {
    node->Stop();
  }
  std::vector<std::shared_ptr<Node>> ending;
  {
    SharedLock registry(registryLock_);
    ending = retired_;
  }
  for (auto& node : ending) {
    node->Join();
  }
  Reap();
  outbound_.Stop();
  security_.Release();
  return 1;
}

uint32_t Library::CreateNode(const char* name, void* programNode, ReceiveCallback callback) {
  SharedLock state(stateLock_);
  if (!running_ || !ObjectNames::IsValidNodeName(name) || callback == nullptr) {
    return 0;
  }
  Reap();
  const std::string nodeName(name);
  // The mutex owns the name on the machine; Wine does not make the first
  // pipe instance exclusive, mutex names it does.
  SetLastError(ERROR_SUCCESS);
  UniqueHandle mutex(CreateMutexA(security_.Mutex(), FALSE,
                                  ObjectNames::MutexName(settings_.nameSpace, nodeName).c_str()));
  if (!mutex.Valid() || GetLastError() == ERROR_ALREADY_EXISTS) {
    return 0;
  }
  Node::Identity identity{nodeName, ObjectNames::PipeName(settings_.nameSpace, nodeName),
                          programNode, callback};
  auto node = std::make_shared<Node>(std::move(identity), std::move(mutex), security_.Pipe(),
                                     settings_.tickMs);
  if (!node->Start()) {
    return 0;
  }
  {
    ExclusiveLock registry(registryLock_);
    nodes_[nodeName] = node;
  }
  node->Go();
  return 1;
}

int Library::DeleteNode(const char* name) {
  if (!ObjectNames::IsValidNodeName(name)) {
    return 0;
  }
  std::shared_ptr<Node> node;
  std::vector<std::shared_ptr<Node>> ending;
  {
    ExclusiveLock registry(registryLock_);
    auto found = nodes_.find(name);
    if (found != nodes_.end()) {
      node = found->second;
      nodes_.erase(found);
      retired_.push_back(node);
    } else {
      // Deleted concurrently (perhaps from its own callback): still wait
      // until its callback has returned.
      for (auto& retired : retired_) {
        if (retired->Name() == name && !retired->HasEnded()) {
          ending.push_back(retired);
        }
      }
    }
  }
  if (node) {
    node->Stop();
    node->Join();
    Reap();
    return 1;
  }
  for (auto& retired : ending) {
    retired->Join();
  }
  return 0;
}

int Library::NodeExists(const char* name) {
  SharedLock state(stateLock_);
  if (!running_ || !ObjectNames::IsValidNodeName(name)) {
    return 0;
  }
  {
    SharedLock registry(registryLock_);
    if (nodes_.count(name) != 0) {
      return 1;
    }
  }
  // The pipe, not the name mutex: the mutex is taken before the pipe
  // listens and given back after it has closed, so only the pipe says that
  // a node is ready for blocks.
  const std::string pipeName = ObjectNames::PipeName(settings_.nameSpace, name);
  if (WaitNamedPipeA(pipeName.c_str(), 1)) {
    return 1;
  }
  // All instances taken for the moment: still there.
  return GetLastError() == ERROR_SEM_TIMEOUT ? 1 : 0;
}

int Library::Enqueue(void* block) {
  SharedLock state(stateLock_);
  if (!running_) {
    return 0;
  }
  const uint32_t allocated = MessageMemory::AllocatedSize(block);
  if (allocated < MessageHeaderSize) {
    return 0;
  }
  const uint32_t total = BlockTotalSize(block);
  if (total > allocated || total > TransportLimits::MaxBlockSize ||
      !IsWellFormedBlock(block, total)) {
    return 0;
  }
  const char* destination = BlockDestinationName(block);
  if (!ObjectNames::IsValidNodeName(destination)) {
    return 0;
  }
  {
    SharedLock registry(registryLock_);
    auto found = nodes_.find(destination);
    if (found != nodes_.end()) {
      return found->second->Post(block, total);
    }
  }
  if (IsDyingHere(destination)) {
    return 0;
  }
  return outbound_.Send(ObjectNames::PipeName(settings_.nameSpace, destination), block, total);
}

uint32_t Library::GlobalTimeout(uint32_t timeout) const {
  const uint32_t set = globalTimeout_.load();
  if (set != 0) {
    return set;
  }
  const uint32_t setting = settingTimeout_.load();
  return setting != 0 ? setting : timeout;
}

// A node of this process being deleted still holds its pipe; a block sent
// through the pipe would be lost, so the name counts as gone already.
bool Library::IsDyingHere(const std::string& name) {
  SharedLock registry(registryLock_);
  for (const auto& retired : retired_) {
    if (retired->Name() == name && !retired->HasReleasedName()) {
      return true;
    }
  }
  return false;
}

void Library::Reap() {
  std::vector<std::shared_ptr<Node>> ended;
  {
    ExclusiveLock registry(registryLock_);
    auto keep = std::stable_partition(retired_.begin(), retired_.end(),
                                      [](const std::shared_ptr<Node>& node) {
                                        return !node->HasEnded() || node->IsCurrentThread();
                                      });
    ended.assign(keep, retired_.end());
    retired_.erase(keep, retired_.end());
  }
  // Destroyed here, outside the lock.
}
