#include "ConsoleStop.h"

#include <atomic>

namespace {

std::atomic<DWORD> loopThread{0};
std::atomic<DWORD> stopEvent{0xFFFFFFFF};
// Manual-reset, set by Finished; lives until the process ends, since the
// handler may still wait on it while the process exits.
HANDLE finished = nullptr;

// How long a handler for the end of the console waits for the main thread; the
// system gives it a few seconds in all before it ends the process anyway.
constexpr DWORD kFinishWaitMs = 10000;

}  // namespace

int ConsoleStop::Install() {
  // PostThreadMessageA fails for a thread without a message queue; this makes it.
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (finished == nullptr) {
    return 0;
  }
  loopThread = GetCurrentThreadId();
  // A process started in a new process group ignores Ctrl+C until it says
  // otherwise; the service wants it, so that a parent can stop it with
  // CTRL_C_EVENT where CTRL_BREAK_EVENT is not available (Wine).
  SetConsoleCtrlHandler(nullptr, FALSE);
  return SetConsoleCtrlHandler(&ConsoleStop::Handler, TRUE) != FALSE ? 1 : 0;
}

void ConsoleStop::Finished() {
  if (finished != nullptr) {
    SetEvent(finished);
  }
}

const char* ConsoleStop::Reason() {
  switch (stopEvent.load()) {
    case CTRL_C_EVENT:
      return "Ctrl+C";
    case CTRL_BREAK_EVENT:
      return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
      return "console closed";
    case CTRL_LOGOFF_EVENT:
      return "log-off";
    case CTRL_SHUTDOWN_EVENT:
      return "shut-down";
    default:
      return "quit message";
  }
}

BOOL WINAPI ConsoleStop::Handler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stopEvent = event;
      PostThreadMessageA(loopThread, WM_QUIT, 0, 0);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stopEvent = event;
      PostThreadMessageA(loopThread, WM_QUIT, 0, 0);
      WaitForSingleObject(finished, kFinishWaitMs);
      return TRUE;
    default:
      return FALSE;
  }
}
