// A stand-in WKDIPC32.DLL for the binding tests: every entry records its call
// in the test executable's log and answers a fixed value. Which entries it
// exports is chosen by its .def file.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "MessagingLibrary.h"

namespace {

using RecordFunction = void (*)(const char* call);
using AllocateFunction = void* (*)(uint32_t size);
using FreeFunction = void (*)(void* block);

// A null module name means the executable even when a DLL asks. These lookups go through the
// library's own import table, so they do not appear in the loader trace.
template <typename Function>
Function FromExecutable(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA(nullptr), name)));
}

void Record(const char* call) {
  const auto record = FromExecutable<RecordFunction>("TestLibraryRecord");
  // An executable that does not export the recorder can still load the library; the calls are then
  // simply not logged.
  if (record != nullptr) {
    record(call);
  }
}

void RecordValue(const char* entry, uint32_t value) {
  // The longest text formed here is SetGlobalTimeout(4294967295), 28 characters and a NUL.
  char text[64];
  std::snprintf(text, sizeof(text), "%s(%u)", entry, static_cast<unsigned>(value));
  Record(text);
}

void RecordName(const char* entry, const char* name) {
  char text[160];
  // A null name is logged as the word null, and a name too long for the buffer is cut, still
  // ending in a NUL.
  std::snprintf(text, sizeof(text), "%s(%s)", entry, name != nullptr ? name : "null");
  Record(text);
}

// None of the bytes is zero, so this block cannot be taken for the binding's own zero block.
const uint8_t addressBlock[8] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

// The loader runs this before any entry can be called and again on unloading, so "attach" and
// "detach" enclose the other records of one load. Thread notifications are ignored and leave no
// record.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    Record("attach");
  } else if (reason == DLL_PROCESS_DETACH) {
    Record("detach");
  }
  return TRUE;
}

extern "C" {

int IPC_CALL InitApplication() {
  Record("InitApplication");
  return 1;
}

int IPC_CALL TermApplication() {
  Record("TermApplication");
  return 1;
}

// Leaves no record, so a logged send starts at EnqueueMessage. The block comes from the executable
// and stays valid when this library is unloaded.
void* IPC_CALL AllocateMessage(uint32_t size) {
  return FromExecutable<AllocateFunction>("TestLibraryAllocate")(size);
}

void IPC_CALL FreeMessage(void* block) {
  Record("FreeMessage");
  FromExecutable<FreeFunction>("TestLibraryFree")(block);
}

// Refuses every block, so the sender frees it again through the table.
int IPC_CALL EnqueueMessage(void*) {
  Record("EnqueueMessage");
  return 0;
}

// Refuses the block as EnqueueMessage does; the number in the record shows which value the caller
// passed.
int IPC_CALL EnqueueMessage2(void*, uint32_t one) {
  RecordValue("EnqueueMessage2", one);
  return 0;
}

// Answers 7, not 1, so a test can tell whether a caller hands the answer on unchanged.
int IPC_CALL SvcNodeExists(const char* name) {
  RecordName("SvcNodeExists", name);
  return 7;
}

// The context pointer and the callback are dropped, so this library never delivers a message to a
// node.
uint32_t IPC_CALL CreateSvcNode(const char* name, void*, ReceiveCallback) {
  RecordName("CreateSvcNode", name);
  return 1;
}

int IPC_CALL DeleteSvcNode(const char* name) {
  RecordName("DeleteSvcNode", name);
  return 1;
}

// Answers 4321 whatever it is given, so a timeout taken from the library differs from one the
// command kept.
uint32_t IPC_CALL GetGlobalTimeout(const char* destination, uint32_t timeout) {
  char text[160];
  std::snprintf(text, sizeof(text), "GetGlobalTimeout(%s,%u)",
                destination != nullptr ? destination : "null", static_cast<unsigned>(timeout));
  Record(text);
  return 4321;
}

void IPC_CALL SetGlobalTimeout(uint32_t timeout) {
  RecordValue("SetGlobalTimeout", timeout);
}

void IPC_CALL SetLocalSysName(uint32_t sysName) {
  RecordValue("SetLocalSysName", sysName);
}

// Not zero, unlike the answer that the forwarder gives when the entry is missing.
uint32_t IPC_CALL LocalSysName() {
  Record("LocalSysName");
  return 0x5153;
}

// The block is part of this library's image, so the pointer is good only while the library stays
// loaded.
const uint8_t* IPC_CALL Queue32LocalMACAddr() {
  Record("Queue32LocalMACAddr");
  return addressBlock;
}

uint32_t IPC_CALL KDLocalUniqueID() {
  Record("KDLocalUniqueID");
  return 0x1D1D;
}

}  // extern "C"
