// The exported entries of WKDIPC32.DLL. The .def file gives them their plain
// names; each one only forwards.
#include "DroppedBlocks.h"
#include "IpcDiagnostics.h"
#include "Library.h"
#include "MachineIdentity.h"
#include "MessageMemory.h"
#include "MessagingLibrary.h"

extern "C" {

// Calls nest: while the library runs, a further call just raises a count and returns 1, and as
// many TermApplication calls are needed to stop it.
int IPC_CALL InitApplication() {
  return Library::Instance().Init();
}

int IPC_CALL TermApplication() {
  return Library::Instance().Term();
}

void* IPC_CALL AllocateMessage(uint32_t size) {
  return MessageMemory::Allocate(size);
}

void IPC_CALL FreeMessage(void* block) {
  MessageMemory::Free(block);
}

// A block for a node of this process is queued itself, not copied, so after a 1 the caller must no
// longer touch it.
int IPC_CALL EnqueueMessage(void* block) {
  return Library::Instance().Enqueue(block);
}

int IPC_CALL EnqueueMessage2(void* block, uint32_t /*one*/) {
  return Library::Instance().Enqueue(block);
}

int IPC_CALL SvcNodeExists(const char* name) {
  return Library::Instance().NodeExists(name);
}

uint32_t IPC_CALL CreateSvcNode(const char* name, void* node, ReceiveCallback callback) {
  return Library::Instance().CreateNode(name, node, callback);
}

// Waits for the node's thread to end, except when called on that thread, where waiting would never
// finish.
int IPC_CALL DeleteSvcNode(const char* name) {
  return Library::Instance().DeleteNode(name);
}

// A nonzero SetGlobalTimeout value wins, then a nonzero setting, then the caller's own timeout.
uint32_t IPC_CALL GetGlobalTimeout(const char* /*destination*/, uint32_t timeout) {
  return Library::Instance().GlobalTimeout(timeout);
}

void IPC_CALL SetGlobalTimeout(uint32_t timeout) {
  Library::Instance().SetGlobalTimeout(timeout);
}

void IPC_CALL SetLocalSysName(uint32_t sysName) {
  Library::Instance().SetSysName(sysName);
}

uint32_t IPC_CALL LocalSysName() {
  return Library::Instance().SysName();
}

// Points into static storage that lasts as long as the process; the caller must not free it.
const uint8_t* IPC_CALL Queue32LocalMACAddr() {
  return MachineIdentity::MacAddress();
}

uint32_t IPC_CALL KDLocalUniqueID() {
  return MachineIdentity::UniqueId();
}

uint32_t IPC_CALL DroppedBlockCount() {
  return DroppedBlocks::Total();
}

uint32_t IPC_CALL LiveBlockCount() {
  return MessageMemory::LiveBlocks();
}

}  // extern "C"
