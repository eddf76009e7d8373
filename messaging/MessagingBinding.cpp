/*
 * Loads the messaging library on first demand, fills the shared entry table from it and takes both
 * down again. A successful bind looks up the entries, checks the required ones, sets the receive
 * callback and then calls InitApplication. A failed bind clears the table and the library pointer,
 * so a later call tries afresh. The forwarders test their slot at each call and so work bound or
 * unbound, while the load-time pair bypasses the table.
 */
#include "MessagingBinding.h"

#include <windows.h>

#include <new>

#include "SvcReceive.h"

MessagingEntryTable MessagingEntries = {};
DynamicLibrary* messagingLibrary = nullptr;
const uint8_t zeroAddressBlock[8] = {};

namespace {

int serviceProcessRegistered = 0;

using RegisterServiceProcessEntry = DWORD(WINAPI*)(DWORD processId, DWORD type);
constexpr DWORD kCurrentProcess = 0;
constexpr DWORD kSimpleService = 1;

// GetProcAddress hands every entry out under one generic type; void(*)() is the
// neutral step between function pointer types.
template <typename Entry>
Entry AsEntry(FARPROC address) {
  return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(address));
}

template <typename Entry>
void LookUp(const DynamicLibrary& library, const char* entryName, Entry& slot) {
  // Entry is deduced from the slot, so the cast takes its signature from the table's own field.
  slot = AsEntry<Entry>(library.GetProc(entryName));
}

void LookUpAll(const DynamicLibrary& library) {
  MessagingEntryTable& e = MessagingEntries;
  LookUp(library, "InitApplication", e.initApplication);
  LookUp(library, "TermApplication", e.termApplication);
  LookUp(library, "AllocateMessage", e.allocateMessage);
  LookUp(library, "FreeMessage", e.freeMessage);
  LookUp(library, "EnqueueMessage", e.enqueueMessage);
  LookUp(library, "SvcNodeExists", e.svcNodeExists);
  LookUp(library, "CreateSvcNode", e.createSvcNode);
  LookUp(library, "DeleteSvcNode", e.deleteSvcNode);
  LookUp(library, "GetGlobalTimeout", e.getGlobalTimeout);
  LookUp(library, "SetGlobalTimeout", e.setGlobalTimeout);
  LookUp(library, "SetLocalSysName", e.setLocalSysName);
  LookUp(library, "LocalSysName", e.localSysName);
  LookUp(library, "EnqueueMessage2", e.enqueueMessage2);
  LookUp(library, "Queue32LocalMACAddr", e.queue32LocalMACAddr);
  LookUp(library, "KDLocalUniqueID", e.kdLocalUniqueID);
}

// Eight entries decide whether the library can be used. The other seven may be null in a bound
// table, so their users must test the slot before calling.
int HasRequiredEntries() {
  const MessagingEntryTable& e = MessagingEntries;
  return e.initApplication != nullptr && e.termApplication != nullptr &&
                 e.allocateMessage != nullptr && e.freeMessage != nullptr &&
                 e.enqueueMessage != nullptr && e.svcNodeExists != nullptr &&
                 e.createSvcNode != nullptr && e.deleteSvcNode != nullptr
             ? 1
             : 0;
}

void ClearEntries() {
  MessagingEntries = MessagingEntryTable{};
}

void DropLibrary() {
  delete messagingLibrary;
  messagingLibrary = nullptr;
}

}  // namespace

int EnsureMessagingLibrary() {
  if (messagingLibrary != nullptr) {
    return messagingLibrary->IsLoaded();
  }
  messagingLibrary = new (std::nothrow) DynamicLibrary(kMessagingLibraryName);
  if (messagingLibrary != nullptr && messagingLibrary->IsLoaded() != 0) {
    LookUpAll(*messagingLibrary);
    if (HasRequiredEntries() != 0) {
      // The callback is set only after the required entries are found, and before InitApplication,
      // so the table is complete when the library starts work.
      MessagingEntries.receiveCallback = SvcReceive;
      MessagingEntries.initApplication();
      return 1;
    }
  }
  // The lookup may have filled some slots before the library was rejected. They must not outlive
  // it, because callers take a non-null slot as callable.
  DropLibrary();
  ClearEntries();
  return 0;
}

int UnbindMessagingLibrary() {
  DropLibrary();
  ClearEntries();
  return 1;
}

int ShutdownMessaging() {
  // This has to come before the unbind, which clears the slot and drops the library behind it.
  // With nothing bound the slot is null and the call is skipped.
  if (MessagingEntries.termApplication != nullptr) {
    MessagingEntries.termApplication();
  }
  return UnbindMessagingLibrary();
}

void RegisterAsServiceProcess() {
  if (serviceProcessRegistered != 0) {
    return;
  }
  const HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  // RegisterServiceProcess exists only on the Windows 9x line, so it is looked up by name instead
  // of linked. The flag is set even when the entry is absent, and later calls return at once.
  if (kernel != nullptr) {
    const auto registerServiceProcess =
        AsEntry<RegisterServiceProcessEntry>(GetProcAddress(kernel, "RegisterServiceProcess"));
    if (registerServiceProcess != nullptr) {
      registerServiceProcess(kCurrentProcess, kSimpleService);
    }
  }
  serviceProcessRegistered = 1;
}

void* LoadTimeAllocateMessage(uint32_t size) {
  return AllocateMessage(size);
}

void LoadTimeFreeMessage(void* block) {
  FreeMessage(block);
}

void TableFreeMessage(void* block) {
  if (MessagingEntries.freeMessage != nullptr) {
    MessagingEntries.freeMessage(block);
    return;
  }
  FreeMessage(block);
}

int CallEnqueueMessage(void* block) {
  if (MessagingEntries.enqueueMessage == nullptr) {
    return 0;
  }
  return MessagingEntries.enqueueMessage(block);
}

void CallSetGlobalTimeout(uint32_t timeout) {
  if (MessagingEntries.setGlobalTimeout != nullptr) {
    MessagingEntries.setGlobalTimeout(timeout);
  }
}

void CallSetLocalSysName(uint32_t sysName) {
  if (MessagingEntries.setLocalSysName != nullptr) {
    MessagingEntries.setLocalSysName(sysName);
  }
}

uint32_t CallLocalSysName() {
  if (MessagingEntries.localSysName == nullptr) {
    return 0;
  }
  return MessagingEntries.localSysName();
}

const uint8_t* CallQueue32LocalMACAddr() {
  if (MessagingEntries.queue32LocalMACAddr == nullptr) {
    // A static array, so the pointer stays valid with no library bound; the caller must not free
    // it.
    return zeroAddressBlock;
  }
  return MessagingEntries.queue32LocalMACAddr();
}

uint32_t CallKDLocalUniqueID() {
  if (MessagingEntries.kdLocalUniqueID == nullptr) {
    return 0;
  }
  return MessagingEntries.kdLocalUniqueID();
}
