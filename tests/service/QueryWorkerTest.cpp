#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "QueryWorker.h"

namespace {

// Blocks in its first query until released; says when it is inside.
class HeldSource : public IdentitySource {
 public:
  QueryResult Query() override {
    std::unique_lock<std::mutex> guard(lock);
    ++calls;
    changed.notify_all();
    changed.wait(guard, [this] { return released; });
    UpsIdentity identity;
    identity.model = "query " + std::to_string(calls);
    return QueryResult::Success(identity);
  }
  void WaitUntilInside() {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [this] { return calls > 0; });
  }
  void Release() {
    {
      const std::lock_guard<std::mutex> guard(lock);
      released = true;
    }
    changed.notify_all();
  }

  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  bool released = false;
};

// Collects answers from the worker thread.
struct Answers {
  void Add(const QueryResult& result) {
    {
      const std::lock_guard<std::mutex> guard(lock);
      results.push_back(result);
      threads.push_back(std::this_thread::get_id());
    }
    arrived.notify_all();
  }
  void WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    arrived.wait(guard, [&] { return results.size() >= count; });
  }
  QueryWorker::Answer Sink() {
    return [this](const QueryResult& result) { Add(result); };
  }

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<QueryResult> results;
  std::vector<std::thread::id> threads;
};

// Requests that queue up while a query runs are served together by the next one.
TEST(ServiceWorker, AnswersOffTheCallersThreadInBatches) {
  HeldSource source;
  Answers answers;
  QueryWorker worker(source);
  worker.Submit(answers.Sink());
  source.WaitUntilInside();
  worker.Submit(answers.Sink());
  worker.Submit(answers.Sink());
  source.Release();
  answers.WaitFor(3);
  EXPECT_EQ(source.calls, 2);
  EXPECT_EQ(answers.results[0].identity.model, "query 1");
  EXPECT_EQ(answers.results[1].identity.model, "query 2");
  EXPECT_EQ(answers.results[2].identity.model, "query 2");
  for (const auto id : answers.threads) {
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

// Stopping finishes the running query and refuses the queued ones without asking,
// so no requester is left without an answer.
TEST(ServiceWorker, StoppingAnswersWhatIsQueued) {
  HeldSource source;
  Answers answers;
  auto worker = std::make_unique<QueryWorker>(source);
  worker->Submit(answers.Sink());
  source.WaitUntilInside();
  worker->Submit(answers.Sink());
  // The destructor waits for the running query; release it once the destructor
  // has had ample time to mark the worker as stopping.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source.Release();
  });
  worker.reset();
  releaser.join();
  ASSERT_EQ(answers.results.size(), 2u);
  EXPECT_TRUE(answers.results[0].Ok());
  EXPECT_EQ(answers.results[1].error, SourceError::Stopped);
  EXPECT_EQ(source.calls, 1);
}

}  // namespace
