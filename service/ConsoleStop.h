// Turns Ctrl+C, Ctrl+Break and the end of the console (closed, log-off, shut-down)
// into WM_QUIT for the thread that runs the node's message loop. The system calls
// the handler on a thread of its own; for the end of the console it kills the
// process as soon as the handler returns, so the handler then waits until the main
// thread says it has deregistered.
#pragma once

#include <windows.h>

#include <cstdint>

class ConsoleStop {
 public:
  // Installs the handler for the calling thread, which must run a message loop.
  // 0 when the handler cannot be installed.
  static int Install();
  // The main thread is done (deregistered); a waiting handler may return.
  static void Finished();
  // What asked to stop: "Ctrl+C", "Ctrl+Break", "console closed", ... or "quit
  // message" when nothing did.
  static const char* Reason();

 private:
  static BOOL WINAPI Handler(DWORD event);
};
