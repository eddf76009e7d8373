/*
 * Wraps a Win32 event. If its creation fails the handle stays null, and Set, Reset and Wait return
 * 0.
 */
#include "EventSemaphore.h"

EventSemaphore::EventSemaphore(int initialState)
    : handle(CreateEventA(nullptr, TRUE, initialState != 0 ? TRUE : FALSE, nullptr)) {}

EventSemaphore::~EventSemaphore() {
  if (handle != nullptr) {
    CloseHandle(handle);
  }
}

int EventSemaphore::Set() {
  if (handle == nullptr) {
    return 0;
  }
  return SetEvent(handle) != FALSE ? 1 : 0;
}

int EventSemaphore::Reset() {
  if (handle == nullptr) {
    return 0;
  }
  return ResetEvent(handle) != FALSE ? 1 : 0;
}

int EventSemaphore::Wait() {
  return Wait(INFINITE);
}

int EventSemaphore::Wait(uint32_t timeout) {
  if (handle == nullptr) {
    return 0;
  }
  // A timeout of 0 tests the state without waiting.
  return WaitForSingleObject(handle, timeout) == WAIT_OBJECT_0 ? 1 : 0;
}
