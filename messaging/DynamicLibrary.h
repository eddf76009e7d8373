// Reference-counted holder of one library module: loaded by file name, or a
// wrapped module that something else loaded and that is never released here.
#pragma once

#include <windows.h>

#include <cstdint>

class DynamicLibrary {
 public:
  // Copies the name and loads it at once; a null name leaves the object empty.
  explicit DynamicLibrary(const char* name);
  // Wraps a module loaded elsewhere; fileName receives its full path.
  explicit DynamicLibrary(HMODULE loadedModule);
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // 1 when the module is loaded afterwards; a held module only counts one more load.
  int Load();
  // Drops one load and lets go of the module when none is left. Always 1.
  int Release();
  FARPROC GetProc(const char* entryName) const;
  int IsLoaded() const { return module != nullptr ? 1 : 0; }

  HMODULE Module() const { return module; }
  const char* FileName() const { return fileName; }
  int OwnsModule() const { return ownsModule; }
  int32_t RefCount() const { return refCount; }

 private:
  HMODULE module = nullptr;
  char* fileName = nullptr;
  int32_t ownsModule = 0;
  int32_t refCount = 0;
};
