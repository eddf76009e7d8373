// Records what the code under test asks of the system loader while an object
// of this class lives: LoadLibraryA (with the error mode in force during the
// call), FreeLibrary, GetProcAddress and GetModuleHandleA. The calls go on to
// the system as usual.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct LoaderCall {
  std::string function;
  std::string argument;  // the file, entry or module name
  HMODULE module;        // the module passed in (FreeLibrary, GetProcAddress) or returned
  UINT errorMode;        // during LoadLibraryA
};

class LoaderTrace {
 public:
  LoaderTrace();
  ~LoaderTrace();
  LoaderTrace(const LoaderTrace&) = delete;
  LoaderTrace& operator=(const LoaderTrace&) = delete;

  int IsInstalled() const;
  const std::vector<LoaderCall>& Calls() const;
  std::vector<LoaderCall> CallsOf(const std::string& function) const;
  void Clear();

 private:
  struct Hooks;
  std::unique_ptr<Hooks> hooks_;
};
