// The entries of the messaging library WKDIPC32.DLL and its receive callback.
// Free of Win32 headers so the block code that includes it also builds natively.
#pragma once

#include <cstdint>

// Every entry and the callback use the platform's standard calling convention:
// callee-cleaned 32-bit arguments on i686, the only convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define IPC_CALL __stdcall
#else
#define IPC_CALL
#endif

extern "C" {

// Receives a block for a node (the program owns it from then on), or a tick
// (block null) with the milliseconds since the node's previous tick.
using ReceiveCallback = int(IPC_CALL*)(void* node, void* block, uint32_t elapsed);

int IPC_CALL InitApplication();
int IPC_CALL TermApplication();
void* IPC_CALL AllocateMessage(uint32_t size);
void IPC_CALL FreeMessage(void* block);
int IPC_CALL EnqueueMessage(void* block);
int IPC_CALL SvcNodeExists(const char* name);
uint32_t IPC_CALL CreateSvcNode(const char* name, void* node, ReceiveCallback callback);
int IPC_CALL DeleteSvcNode(const char* name);
uint32_t IPC_CALL GetGlobalTimeout(const char* destination, uint32_t timeout);
void IPC_CALL SetGlobalTimeout(uint32_t timeout);
void IPC_CALL SetLocalSysName(uint32_t sysName);
uint32_t IPC_CALL LocalSysName();
int IPC_CALL EnqueueMessage2(void* block, uint32_t one);
const uint8_t* IPC_CALL Queue32LocalMACAddr();
uint32_t IPC_CALL KDLocalUniqueID();

}  // extern "C"

// Pointer types of the entries, in lookup order, for the run-time binding.
using InitApplicationEntry = int(IPC_CALL*)();
using TermApplicationEntry = int(IPC_CALL*)();
using AllocateMessageEntry = void*(IPC_CALL*)(uint32_t size);
using FreeMessageEntry = void(IPC_CALL*)(void* block);
using EnqueueMessageEntry = int(IPC_CALL*)(void* block);
using SvcNodeExistsEntry = int(IPC_CALL*)(const char* name);
using CreateSvcNodeEntry = uint32_t(IPC_CALL*)(const char* name, void* node,
                                               ReceiveCallback callback);
using DeleteSvcNodeEntry = int(IPC_CALL*)(const char* name);
using GetGlobalTimeoutEntry = uint32_t(IPC_CALL*)(const char* destination, uint32_t timeout);
using SetGlobalTimeoutEntry = void(IPC_CALL*)(uint32_t timeout);
using SetLocalSysNameEntry = void(IPC_CALL*)(uint32_t sysName);
using LocalSysNameEntry = uint32_t(IPC_CALL*)();
using EnqueueMessage2Entry = int(IPC_CALL*)(void* block, uint32_t one);
using Queue32LocalMACAddrEntry = const uint8_t*(IPC_CALL*)();
using KDLocalUniqueIDEntry = uint32_t(IPC_CALL*)();
