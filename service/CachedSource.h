// Keeps the last answer of another source for a while, so that many viewers asking
// at about the same time cost one query.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "IdentitySource.h"

struct CachePolicy {
  // How long an answer with data is given again without asking the source.
  uint32_t keepMs = 5000;
  // How long a failure is given again. Short, so that a restarted driver or server
  // shows soon, but not zero, so that viewers arriving one after another while a
  // server hangs do not each wait out the time bound.
  uint32_t failureKeepMs = 1000;
};

// Callers that arrive while a query is running wait for it and share its answer,
// whether data or failure; the source never sees two queries at once.
class CachedSource : public IdentitySource {
 public:
  // Milliseconds of a clock that may wrap (GetTickCount by default).
  using MillisecondClock = std::function<uint32_t()>;

  CachedSource(IdentitySource& source, CachePolicy policy, MillisecondClock clock = nullptr);

  QueryResult Query() override;

 private:
  bool Fresh(uint32_t now) const;

  IdentitySource& source_;
  const CachePolicy policy_;
  const MillisecondClock clock_;
  std::mutex lock_;
  std::condition_variable answered_;
  bool querying_ = false;
  uint64_t generation_ = 0;  // answers stored so far
  uint32_t storedAt_ = 0;
  QueryResult stored_;
};
