/*
 * Serves the program's global new and delete from malloc and free, while one atomic value holds
 * the size that is to fail. An allocation first compares its size with that value: a match clears
 * it and fails, anything else goes on to malloc. The array forms pass through the single-object
 * forms, so one request is tested once.
 */
#include "FailingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> failingSize{0};

// Test and disarm are one atomic step, so when two threads ask for the armed size together, only
// one of them fails. Zero stands for "disarmed" and therefore never matches a request.
bool TakeFailure(size_t size) {
  size_t expected = size;
  return size != 0 && failingSize.compare_exchange_strong(expected, 0);
}

void* Allocate(size_t size) {
  // malloc(0) may return null, which the callers would take for a failed allocation.
  return std::malloc(size != 0 ? size : 1);
}

}  // namespace

namespace FailingNew {

void FailNextOfSize(size_t size) {
  failingSize = size;
}

int IsArmed() {
  return failingSize.load() != 0 ? 1 : 0;
}

}  // namespace FailingNew

void* operator new(size_t size) {
  void* block = TakeFailure(size) ? nullptr : Allocate(size);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* operator new[](size_t size) {
  return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return TakeFailure(size) ? nullptr : Allocate(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}

void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, size_t) noexcept {
  std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
  std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
