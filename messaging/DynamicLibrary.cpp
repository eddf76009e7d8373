/*
 * Loads a module by name, or wraps one already loaded, and looks up its entries. Load calls the
 * system only while no module is held and otherwise just counts, so a single FreeLibrary balances
 * any number of loads. ownsModule decides whether that call is made.
 */
#include "DynamicLibrary.h"

#include <cstring>
#include <new>

namespace {

// Critical errors fail at once and a missing file raises no dialog.
constexpr UINT kQuietErrorMode = SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS;
constexpr DWORD kPathBufferSize = 256;

}  // namespace

DynamicLibrary::DynamicLibrary(const char* name) {
  if (name == nullptr) {
    return;
  }
  const size_t size = std::strlen(name) + 1;
  // When this allocation fails the object stays empty, and later Load calls return 0.
  fileName = new (std::nothrow) char[size];
  if (fileName == nullptr) {
    return;
  }
  std::memcpy(fileName, name, size);
  Load();
}

DynamicLibrary::DynamicLibrary(HMODULE loadedModule) : module(loadedModule) {
  fileName = new (std::nothrow) char[kPathBufferSize];
  if (fileName == nullptr) {
    return;
  }
  const DWORD length = GetModuleFileNameA(module, fileName, kPathBufferSize);
  if (length == 0) {
    fileName[0] = '\0';
  }
}

DynamicLibrary::~DynamicLibrary() {
  delete[] fileName;
  // Frees once whatever refCount says. After a last Release module is null, so nothing is freed
  // twice.
  if (module != nullptr && ownsModule == 1) {
    FreeLibrary(module);
  }
}

int DynamicLibrary::Load() {
  if (module != nullptr) {
    ++refCount;
    return 1;
  }
  if (fileName == nullptr) {
    return 0;
  }
  // The error mode belongs to the whole process, so the previous one is restored right after the
  // load.
  const UINT previousMode = SetErrorMode(kQuietErrorMode);
  module = LoadLibraryA(fileName);
  SetErrorMode(previousMode);
  if (module == nullptr) {
    refCount = 0;
    ownsModule = 0;
    return 0;
  }
  ownsModule = 1;
  refCount = 1;
  return 1;
}

int DynamicLibrary::Release() {
  if (module == nullptr) {
    return 1;
  }
  // Construction by name counts 1 and a further Load makes 2, so the module goes with the second
  // Release.
  --refCount;
  if (refCount == 0) {
    if (ownsModule == 1) {
      FreeLibrary(module);
    }
    module = nullptr;
  }
  return 1;
}

FARPROC DynamicLibrary::GetProc(const char* entryName) const {
  if (module == nullptr) {
    return nullptr;
  }
  // The address is usable only while the module stays loaded.
  return GetProcAddress(module, entryName);
}
