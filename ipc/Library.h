// The library's process-wide state behind the exported entries: start and
// stop, the nodes registered by this process, and the connections to nodes
// of other processes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MessagingLibrary.h"
#include "Node.h"
#include "Outbound.h"
#include "SecurityDescriptors.h"
#include "Settings.h"
#include "SrwLock.h"

class Library {
 public:
  // Never destroyed: threads of the program may still call in while the
  // process ends, after static destructors would have run.
  static Library& Instance();

  int Init();
  int Term();

  uint32_t CreateNode(const char* name, void* programNode, ReceiveCallback callback);
  int DeleteNode(const char* name);
  int NodeExists(const char* name);
  int Enqueue(void* block);

  uint32_t GlobalTimeout(uint32_t timeout) const;
  void SetGlobalTimeout(uint32_t timeout) { globalTimeout_.store(timeout); }
  uint32_t SysName() const { return sysName_.load(); }
  void SetSysName(uint32_t sysName) { sysName_.store(sysName); }

 private:
  Library() = default;
  bool IsDyingHere(const std::string& name);
  void Reap();

  // Serialises InitApplication and TermApplication as a whole.
  SrwLock lifecycleLock_;
  int initCount_ = 0;

  // Shared by every entry while it works; exclusive only to switch running_.
  SrwLock stateLock_;
  bool running_ = false;
  Settings settings_;
  SecurityDescriptors security_;
  Outbound outbound_;

  SrwLock registryLock_;
  std::map<std::string, std::shared_ptr<Node>> nodes_;
  // Deleted nodes whose thread may still run.
  std::vector<std::shared_ptr<Node>> retired_;

  std::atomic<uint32_t> globalTimeout_{0};
  std::atomic<uint32_t> settingTimeout_{0};
  std::atomic<uint32_t> sysName_{0};
};
