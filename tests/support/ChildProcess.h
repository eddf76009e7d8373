// Programs of the test suite started as real processes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The folder of this test program, ending in a backslash: every program of the
// build lives there.
std::string BinDirectory();

// A child process, killed on destruction if still running. Its standard output
// and error go to a log file when one is given.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::string& commandLine, const std::string& logPath = std::string());
  // The exit code, or -1 when the process has not ended within the time.
  int WaitForExit(uint32_t milliseconds);
  bool Running() const;
  DWORD Id() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_ = {};
};
