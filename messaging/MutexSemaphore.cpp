/*
 * Wraps one mutex created with the object and closed with it; when creation fails the handle stays
 * null, and Lock and Unlock answer 0 without a wait.
 */
#include "MutexSemaphore.h"

MutexSemaphore::MutexSemaphore(int initialOwner)
    : handle(CreateMutexA(nullptr, initialOwner != 0 ? TRUE : FALSE, nullptr)) {}

MutexSemaphore::~MutexSemaphore() {
  if (handle != nullptr) {
    CloseHandle(handle);
  }
}

int MutexSemaphore::Lock() {
  return Lock(INFINITE);
}

int MutexSemaphore::Lock(uint32_t timeout) {
  if (handle == nullptr) {
    return 0;
  }
  return WaitForSingleObject(handle, timeout) == WAIT_OBJECT_0 ? 1 : 0;
}

int MutexSemaphore::Unlock() {
  if (handle == nullptr) {
    return 0;
  }
  return ReleaseMutex(handle) != FALSE ? 1 : 0;
}
