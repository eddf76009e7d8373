// Owner of one unnamed Win32 mutex: recursive, owned by one thread at a time.
#pragma once

#include <windows.h>

#include <cstdint>

class MutexSemaphore {
 public:
  explicit MutexSemaphore(int initialOwner);
  ~MutexSemaphore();
  MutexSemaphore(const MutexSemaphore&) = delete;
  MutexSemaphore& operator=(const MutexSemaphore&) = delete;

  // 1 when the calling thread owns the mutex afterwards through a normal
  // acquisition; 0 on time-out, failure, a null handle, or an abandoned mutex
  // (which the caller then owns all the same and must unlock).
  int Lock();
  int Lock(uint32_t timeout);
  // Non-zero when the calling thread owned the mutex and released it once.
  int Unlock();
  int IsValid() const { return handle != nullptr ? 1 : 0; }

 private:
  HANDLE handle;
};
