/*
 * Query does its bookkeeping under lock_ but releases it around the source call; querying_ marks
 * that gap, so later callers wait for the answer instead of asking too.
 */
#include "CachedSource.h"

#include <windows.h>

#include <utility>

CachedSource::CachedSource(IdentitySource& source, CachePolicy policy, MillisecondClock clock)
    : source_(source),
      policy_(policy),
      clock_(clock ? std::move(clock) : MillisecondClock([] { return GetTickCount(); })) {}

bool CachedSource::Fresh(uint32_t now) const {
  if (generation_ == 0) {
    return false;
  }
  const uint32_t keep = stored_.Ok() ? policy_.keepMs : policy_.failureKeepMs;
  // Unsigned subtraction survives the clock's wrap: stored at 0xFFFFFFF0 and read at 0x10 gives an
  // age of 32 ms.
  return static_cast<uint32_t>(now - storedAt_) < keep;
}

QueryResult CachedSource::Query() {
  std::unique_lock<std::mutex> guard(lock_);
  const uint32_t now = clock_();
  if (querying_) {
    // Counting answers lets a waiter leave even if another query has begun before it wakes.
    const uint64_t awaited = generation_ + 1;
    answered_.wait(guard, [&] { return generation_ >= awaited; });
    return stored_;
  }
  if (Fresh(now)) {
    return stored_;
  }
  querying_ = true;
  guard.unlock();
  QueryResult result = source_.Query();
  guard.lock();
  stored_ = std::move(result);
  storedAt_ = clock_();
  ++generation_;
  querying_ = false;
  answered_.notify_all();
  return stored_;
}
