// The run-time binding of the messaging library: the process-wide entry table,
// loading and unloading, and forwarders that answer a default for a missing entry.
// Binding and unbinding are for one thread at a time, while nobody calls through the table.
#pragma once

#include <cstdint>

#include "DynamicLibrary.h"
#include "MessagingLibrary.h"

// One slot for each library entry, in lookup order, then the receive callback.
struct MessagingEntryTable {
  InitApplicationEntry initApplication;
  TermApplicationEntry termApplication;
  AllocateMessageEntry allocateMessage;
  FreeMessageEntry freeMessage;
  EnqueueMessageEntry enqueueMessage;
  SvcNodeExistsEntry svcNodeExists;
  CreateSvcNodeEntry createSvcNode;
  DeleteSvcNodeEntry deleteSvcNode;
  GetGlobalTimeoutEntry getGlobalTimeout;
  SetGlobalTimeoutEntry setGlobalTimeout;
  SetLocalSysNameEntry setLocalSysName;
  LocalSysNameEntry localSysName;
  EnqueueMessage2Entry enqueueMessage2;
  Queue32LocalMACAddrEntry queue32LocalMACAddr;
  KDLocalUniqueIDEntry kdLocalUniqueID;
  // SvcReceive while the library is bound, null otherwise.
  ReceiveCallback receiveCallback;
};

// Every slot null until the library is bound.
extern MessagingEntryTable MessagingEntries;
// The loaded messaging library, owned here; null while unbound.
extern DynamicLibrary* messagingLibrary;
// What CallQueue32LocalMACAddr answers without the entry.
extern const uint8_t zeroAddressBlock[8];

// The file name under which the library is loaded.
constexpr const char* kMessagingLibraryName = "WKDIPC32.DLL";

// 1 when the library is bound, by this call or an earlier one; 0 when it cannot be.
int EnsureMessagingLibrary();
int UnbindMessagingLibrary();
// Calls TermApplication when the library has it, then unbinds. Registered nodes stay.
int ShutdownMessaging();
// Marks the process a service process where the system supports it; once per process.
void RegisterAsServiceProcess();

// The block pair as bound when the program loads: usable before and without the
// run-time binding, and valid until the process ends.
void* LoadTimeAllocateMessage(uint32_t size);
void LoadTimeFreeMessage(void* block);
// FreeMessage through the table, for blocks the library refused. With the table
// empty (library unbound) the load-time binding of the same library frees it.
void TableFreeMessage(void* block);

int CallEnqueueMessage(void* block);
void CallSetGlobalTimeout(uint32_t timeout);
void CallSetLocalSysName(uint32_t sysName);
uint32_t CallLocalSysName();
const uint8_t* CallQueue32LocalMACAddr();
uint32_t CallKDLocalUniqueID();
