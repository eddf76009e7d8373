// Redirects one function that the running executable imports, for tests that
// watch what the code under test asks of the system. The replacement usually
// records the call and then calls Original(). Undone by the destructor.
#pragma once

#include <windows.h>

class ImportHook {
 public:
  ImportHook(const char* importedModule, const char* functionName, FARPROC replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  // 0 when the executable does not import the function by that name.
  int IsInstalled() const { return slot_ != nullptr ? 1 : 0; }
  FARPROC Original() const { return original_; }

 private:
  FARPROC* slot_ = nullptr;
  FARPROC original_ = nullptr;
};

// Any function pointer as the generic type that the import table holds.
template <typename Function>
FARPROC AsProc(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

template <typename Function>
Function FromProc(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}
