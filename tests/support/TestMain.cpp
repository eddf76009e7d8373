// The main function of every test program.
//
// On Windows, GoogleTest watches each thread that touches its per-thread state
// from a thread of its own, started the first time that happens, which for the
// main thread is often just before the program ends. Wine crashes the whole
// process (a segmentation fault of its own, after the tests have passed) when
// the process ends while a thread is still starting. So the main thread's
// watcher is started here, and the tests run once it has started.
#include <gmock/gmock.h>

#ifdef _WIN32
#include <windows.h>

namespace {

// Kept for the program's life: threads the tests start still signal it.
HANDLE threadStarted = nullptr;

// Called by the loader in every new thread once the system has set it up.
void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH && threadStarted != nullptr) {
    SetEvent(threadStarted);
  }
}

void StartMainThreadWatcher() {
  threadStarted = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (threadStarted == nullptr) {
    return;
  }
  { SCOPED_TRACE("first use of the per-thread state"); }
  WaitForSingleObject(threadStarted, 10000);
}

}  // namespace

#ifdef _MSC_VER
#ifdef _M_IX86
#pragma comment(linker, "/INCLUDE:__tls_used")
#pragma comment(linker, "/INCLUDE:_upsinfoThreadCallback")
#else
#pragma comment(linker, "/INCLUDE:_tls_used")
#pragma comment(linker, "/INCLUDE:upsinfoThreadCallback")
#endif
#pragma section(".CRT$XLF", long, read)
extern "C" __declspec(allocate(".CRT$XLF")) const PIMAGE_TLS_CALLBACK upsinfoThreadCallback =
    OnThreadEvent;
#else
extern "C" __attribute__((section(".CRT$XLF"), used))
const PIMAGE_TLS_CALLBACK upsinfoThreadCallback = OnThreadEvent;
#endif

#else

namespace {
void StartMainThreadWatcher() {}
}  // namespace

#endif

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  StartMainThreadWatcher();
  return RUN_ALL_TESTS();
}
