/*
 * Swaps one pointer in the import address table of the running executable, found by walking its PE
 * headers in memory. The constructor saves the old pointer before it writes the replacement, and
 * the destructor writes it back. Only calls made through the executable's own table are
 * redirected; a DLL has its own table and goes on calling the system directly.
 */
#include "ImportHook.h"

#include <cstdint>
#include <cstring>

namespace {

template <typename T>
T* At(HMODULE base, uintptr_t rva) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + rva);
}

void WriteSlot(FARPROC* slot, FARPROC value) {
  DWORD previous = 0;
  // The table may lie in a read-only page, so the page is opened just for the write and then gets
  // its former protection back.
  VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &previous);
  *slot = value;
  // VirtualProtect fails when its last argument is null, so previous serves again as the output.
  VirtualProtect(slot, sizeof(*slot), previous, &previous);
}

// The import address table entry of functionName from importedModule.
FARPROC* FindSlot(const char* importedModule, const char* functionName) {
  const HMODULE base = GetModuleHandleA(nullptr);
  const auto* dos = At<IMAGE_DOS_HEADER>(base, 0);
  const auto* nt = At<IMAGE_NT_HEADERS>(base, dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) {
    return nullptr;
  }
  for (auto* descriptor = At<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    // Without OriginalFirstThunk there are no names left to compare, because the loader has
    // overwritten the FirstThunk array with addresses.
    if (lstrcmpiA(At<char>(base, descriptor->Name), importedModule) != 0 ||
        descriptor->OriginalFirstThunk == 0) {
      continue;
    }
    auto* names = At<IMAGE_THUNK_DATA>(base, descriptor->OriginalFirstThunk);
    auto* addresses = At<IMAGE_THUNK_DATA>(base, descriptor->FirstThunk);
    // The two arrays run in parallel: the name at index n belongs to the address at index n, so
    // both pointers must advance together, also past ordinals.
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      const auto* byName = At<IMAGE_IMPORT_BY_NAME>(base, names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) == 0) {
        return reinterpret_cast<FARPROC*>(&addresses->u1.Function);
      }
    }
  }
  return nullptr;
}

}  // namespace

ImportHook::ImportHook(const char* importedModule, const char* functionName, FARPROC replacement)
    : slot_(FindSlot(importedModule, functionName)) {
  // With no slot found, original_ stays null and the destructor has nothing to undo.
  if (slot_ == nullptr) {
    return;
  }
  original_ = *slot_;
  WriteSlot(slot_, replacement);
}

ImportHook::~ImportHook() {
  if (slot_ != nullptr) {
    WriteSlot(slot_, original_);
  }
}
