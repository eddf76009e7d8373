// UpsInfoService.exe as a child process in a process group of its own, sharing this
// process's console (so that console control events reach it), with its output
// read line by line.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ServiceProcess {
 public:
  explicit ServiceProcess(const std::string& arguments);
  // Ends a service that still runs, and collects the rest of its output.
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  // True once a line holding part has been written, false when none came in time
  // or the output ended first.
  bool WaitForLine(const std::string& part, uint32_t milliseconds);
  std::vector<std::string> Lines();
  // Ctrl+Break to the service's group, or Ctrl+C where Ctrl+Break is not there
  // (Wine). False when neither could be sent.
  bool SendStop();
  // The exit code, or -1 when the process has not ended within the wait.
  int WaitForExit(uint32_t milliseconds);

 private:
  void ReadOutput(HANDLE pipe);

  HANDLE process_ = nullptr;
  DWORD processId_ = 0;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

// Sets up this process for starting services: a console of its own that the
// children share (a process started without one has none that control events can
// go through), and a messaging namespace of its own, inherited by the children.
// Call it before the first node of the process is created.
void PrepareServiceTests();
