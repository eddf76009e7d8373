// Monotonic time from the performance counter, for tick scheduling and the
// elapsed milliseconds handed to the callback.
#pragma once

#include <windows.h>

#include <cstdint>

class Clock {
 public:
  Clock() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    countsPerMs_ = static_cast<uint64_t>(frequency.QuadPart) / 1000;
    if (countsPerMs_ == 0) {
      countsPerMs_ = 1;
    }
  }
  uint64_t Now() const {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<uint64_t>(counter.QuadPart);
  }
  uint64_t CountsPerMs() const { return countsPerMs_; }

 private:
  uint64_t countsPerMs_;
};
