#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "CachedSource.h"

namespace {

// Answers with data or a failure, as told, and counts how often it was asked.
class ScriptedSource : public IdentitySource {
 public:
  QueryResult Query() override {
    ++calls;
    if (!succeed) {
      return QueryResult::Failure(SourceError::TimedOut, "timed out");
    }
    UpsIdentity identity;
    identity.model = "answer " + std::to_string(calls.load());
    return QueryResult::Success(identity);
  }

  std::atomic<int> calls{0};
  std::atomic<bool> succeed{true};
};

class ServiceCache : public ::testing::Test {
 protected:
  ScriptedSource source_;
  uint32_t now_ = 1000;
};

TEST_F(ServiceCache, KeepsDataForItsTime) {
  CachedSource cache(source_, {5000, 1000}, [this] { return now_; });
  EXPECT_EQ(cache.Query().identity.model, "answer 1");
  now_ += 4999;
  EXPECT_EQ(cache.Query().identity.model, "answer 1");
  now_ += 1;
  EXPECT_EQ(cache.Query().identity.model, "answer 2");
  EXPECT_EQ(source_.calls, 2);
}

TEST_F(ServiceCache, KeepsFailuresForTheirShorterTime) {
  CachedSource cache(source_, {5000, 1000}, [this] { return now_; });
  source_.succeed = false;
  EXPECT_EQ(cache.Query().error, SourceError::TimedOut);
  source_.succeed = true;
  now_ += 999;
  EXPECT_EQ(cache.Query().error, SourceError::TimedOut);
  now_ += 1;
  EXPECT_TRUE(cache.Query().Ok());
  EXPECT_EQ(source_.calls, 2);
}

TEST_F(ServiceCache, ZeroKeepsNothing) {
  CachedSource cache(source_, {0, 0}, [this] { return now_; });
  cache.Query();
  source_.succeed = false;
  cache.Query();
  cache.Query();
  EXPECT_EQ(source_.calls, 3);
}

TEST_F(ServiceCache, SurvivesTheClockWrapping) {
  now_ = 0xFFFFFF00u;
  CachedSource cache(source_, {5000, 1000}, [this] { return now_; });
  cache.Query();
  now_ += 0x200;  // wrapped past zero, 512 ms later
  cache.Query();
  EXPECT_EQ(source_.calls, 1);
  now_ += 5000;
  cache.Query();
  EXPECT_EQ(source_.calls, 2);
}

// A source that blocks until the test lets it go.
class GatedSource : public IdentitySource {
 public:
  QueryResult Query() override {
    ++calls;
    std::unique_lock<std::mutex> guard(lock);
    opened.wait(guard, [this] { return open; });
    return QueryResult::Failure(SourceError::TimedOut, "timed out");
  }
  void Open() {
    {
      const std::lock_guard<std::mutex> guard(lock);
      open = true;
    }
    opened.notify_all();
  }

  std::atomic<int> calls{0};
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
};

// Callers arriving during a query share its answer, even a failure that is kept
// for no time at all: a hung server costs one time-out, not one per viewer.
TEST(ServiceCacheWaiters, ShareTheRunningQuery) {
  GatedSource source;
  std::atomic<int> clockReads{0};
  CachedSource cache(source, {5000, 0}, [&] {
    ++clockReads;
    return 0u;
  });
  QueryResult first;
  std::thread asker([&] { first = cache.Query(); });
  while (source.calls == 0) {
    std::this_thread::yield();
  }
  // The cache reads its clock on entry, under its lock, before it starts waiting.
  std::thread waiter([&] { EXPECT_EQ(cache.Query().error, SourceError::TimedOut); });
  while (clockReads < 2) {
    std::this_thread::yield();
  }
  source.Open();
  asker.join();
  waiter.join();
  EXPECT_EQ(first.error, SourceError::TimedOut);
  EXPECT_EQ(source.calls, 1);
}

}  // namespace
