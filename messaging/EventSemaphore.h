// Owner of one unnamed manual-reset Win32 event: stays signalled from Set until Reset.
#pragma once

#include <windows.h>

#include <cstdint>

class EventSemaphore {
 public:
  explicit EventSemaphore(int initialState);
  ~EventSemaphore();
  EventSemaphore(const EventSemaphore&) = delete;
  EventSemaphore& operator=(const EventSemaphore&) = delete;

  int Set();
  int Reset();
  // 1 when the event was signalled within the wait; 0 on time-out, failure or a null handle.
  int Wait();
  int Wait(uint32_t timeout);
  int IsValid() const { return handle != nullptr ? 1 : 0; }

 private:
  HANDLE handle;
};
