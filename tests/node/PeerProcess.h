// Starts NodePeer.exe from the test program's folder and waits for its end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

class PeerProcess {
 public:
  explicit PeerProcess(const std::string& arguments);
  ~PeerProcess();  // ends a peer that is still running
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  int IsStarted() const { return process_ != nullptr ? 1 : 0; }
  // The exit code, or -1 when the peer has not ended within the wait.
  int WaitForExit(uint32_t milliseconds);

 private:
  HANDLE process_ = nullptr;
};

// A namespace of the library's names for this process alone, set before the
// library's InitApplication and inherited by every peer started afterwards.
void UsePrivateNamespace();
