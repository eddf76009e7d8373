/*
 * Puts four wrappers into the executable's import table; each adds a LoaderCall to one list and
 * passes the call on through the saved original pointer. The list and the pointers belong to the
 * file, not to the object, and are not locked, so use one LoaderTrace at a time and make the
 * traced calls on one thread. The list outlives the object until the next constructor clears it.
 */
#include "LoaderTrace.h"

#include "ImportHook.h"

namespace {

std::vector<LoaderCall> calls;
FARPROC originalLoad = nullptr;
FARPROC originalFree = nullptr;
FARPROC originalLookup = nullptr;
FARPROC originalModuleHandle = nullptr;

HMODULE WINAPI TracedLoadLibraryA(LPCSTR fileName) {
  // Read before the load, so it is the mode the caller had set for it.
  const UINT mode = GetErrorMode();
  const HMODULE module = FromProc<decltype(&LoadLibraryA)>(originalLoad)(fileName);
  calls.push_back({"LoadLibraryA", fileName != nullptr ? fileName : "", module, mode});
  return module;
}

BOOL WINAPI TracedFreeLibrary(HMODULE module) {
  calls.push_back({"FreeLibrary", "", module, 0});
  return FromProc<decltype(&FreeLibrary)>(originalFree)(module);
}

FARPROC WINAPI TracedGetProcAddress(HMODULE module, LPCSTR name) {
  // Names only: ordinals are no lookups by name.
  const bool byName = (reinterpret_cast<ULONG_PTR>(name) >> 16) != 0;
  // An ordinal arrives as a small number in place of a pointer, for example 5, whose upper bits
  // are zero. It must not be read as text, so a fixed word is recorded.
  calls.push_back({"GetProcAddress", byName ? name : "#ordinal", module, 0});
  return FromProc<decltype(&GetProcAddress)>(originalLookup)(module, name);
}

HMODULE WINAPI TracedGetModuleHandleA(LPCSTR name) {
  const HMODULE module = FromProc<decltype(&GetModuleHandleA)>(originalModuleHandle)(name);
  calls.push_back({"GetModuleHandleA", name != nullptr ? name : "", module, 0});
  return module;
}

}  // namespace

// Members are built in this order, and moduleHandle must stay last. Each ImportHook constructor
// itself calls GetModuleHandleA while it searches for its slot; with that function already
// redirected, the wrapper would run before originalModuleHandle is set.
struct LoaderTrace::Hooks {
  ImportHook load{"KERNEL32.dll", "LoadLibraryA", AsProc(&TracedLoadLibraryA)};
  ImportHook release{"KERNEL32.dll", "FreeLibrary", AsProc(&TracedFreeLibrary)};
  ImportHook lookup{"KERNEL32.dll", "GetProcAddress", AsProc(&TracedGetProcAddress)};
  ImportHook moduleHandle{"KERNEL32.dll", "GetModuleHandleA", AsProc(&TracedGetModuleHandleA)};
};

LoaderTrace::LoaderTrace() : hooks_(std::make_unique<Hooks>()) {
  originalLoad = hooks_->load.Original();
  originalFree = hooks_->release.Original();
  originalLookup = hooks_->lookup.Original();
  originalModuleHandle = hooks_->moduleHandle.Original();
  calls.clear();
}

LoaderTrace::~LoaderTrace() {
  hooks_.reset();
}

// All four hooks must be in place, or the trace would silently miss one kind of call.
int LoaderTrace::IsInstalled() const {
  return hooks_->load.IsInstalled() != 0 && hooks_->release.IsInstalled() != 0 &&
                 hooks_->lookup.IsInstalled() != 0 && hooks_->moduleHandle.IsInstalled() != 0
             ? 1
             : 0;
}

const std::vector<LoaderCall>& LoaderTrace::Calls() const {
  return calls;
}

// Returns copies, so the result stays as it is while further loader calls are recorded, unlike the
// reference from Calls.
std::vector<LoaderCall> LoaderTrace::CallsOf(const std::string& function) const {
  std::vector<LoaderCall> selected;
  for (const LoaderCall& call : calls) {
    if (call.function == function) {
      selected.push_back(call);
    }
  }
  return selected;
}

void LoaderTrace::Clear() {
  calls.clear();
}
