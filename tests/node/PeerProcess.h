// Starts NodePeer.exe from the test program's folder and waits for its end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "ChildProcess.h"

// Ended on destruction if still running.
class PeerProcess : public ChildProcess {
 public:
  explicit PeerProcess(const std::string& arguments)
      : started_(Start("\"" + BinDirectory() + "NodePeer.exe\" " + arguments)) {}

  int IsStarted() const { return started_ ? 1 : 0; }

 private:
  bool started_;
};

// A namespace of the library's names for this process alone, set before the
// library's InitApplication and inherited by every peer started afterwards.
void UsePrivateNamespace();
