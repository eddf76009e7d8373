// Shared by the binding tests: each runs beside its own WKDIPC32.DLL (a test
// library) with the loader traced and the library's calls logged, and leaves
// the binding unbound.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LibraryCallLog.h"
#include "LoaderTrace.h"
#include "MessagingBinding.h"

class BindingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(trace.IsInstalled(), 1);
    LibraryCallLog::Clear();
  }
  void TearDown() override { UnbindMessagingLibrary(); }

  // The entry names looked up in module, in order.
  std::vector<std::string> LookupsIn(HMODULE module) const {
    std::vector<std::string> names;
    for (const LoaderCall& call : trace.CallsOf("GetProcAddress")) {
      if (call.module == module) {
        names.push_back(call.argument);
      }
    }
    return names;
  }

  static HMODULE LoadedLibrary() { return GetModuleHandleA(kMessagingLibraryName); }

  LoaderTrace trace;
};

// Every slot, for comparing the table with what it should hold.
inline std::vector<uintptr_t> Slots() {
  const MessagingEntryTable& e = MessagingEntries;
  const auto raw = [](auto entry) { return reinterpret_cast<uintptr_t>(entry); };
  return {raw(e.initApplication),  raw(e.termApplication),     raw(e.allocateMessage),
          raw(e.freeMessage),      raw(e.enqueueMessage),      raw(e.svcNodeExists),
          raw(e.createSvcNode),    raw(e.deleteSvcNode),       raw(e.getGlobalTimeout),
          raw(e.setGlobalTimeout), raw(e.setLocalSysName),     raw(e.localSysName),
          raw(e.enqueueMessage2),  raw(e.queue32LocalMACAddr), raw(e.kdLocalUniqueID),
          raw(e.receiveCallback)};
}

// The entry names in lookup order.
inline const std::vector<std::string>& EntryNames() {
  static const std::vector<std::string> names = {
      "InitApplication",  "TermApplication",     "AllocateMessage", "FreeMessage",
      "EnqueueMessage",   "SvcNodeExists",       "CreateSvcNode",   "DeleteSvcNode",
      "GetGlobalTimeout", "SetGlobalTimeout",    "SetLocalSysName", "LocalSysName",
      "EnqueueMessage2",  "Queue32LocalMACAddr", "KDLocalUniqueID"};
  return names;
}
