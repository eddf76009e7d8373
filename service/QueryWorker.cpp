/*
 * Serves queued answers in batches: Submit appends under the lock and wakes Run, which takes the
 * whole queue and works on it unlocked.
 */
#include "QueryWorker.h"

#include <utility>

// thread_ is declared last, so the lock, condition and queue exist before Run starts using them.
QueryWorker::QueryWorker(IdentitySource& source) : source_(source), thread_([this] { Run(); }) {}

QueryWorker::~QueryWorker() {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void QueryWorker::Submit(Answer answer) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    waiting_.push_back(std::move(answer));
  }
  wake_.notify_one();
}

void QueryWorker::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
    // An empty queue here means stopping_ is set; answers still waiting get one more pass first.
    if (waiting_.empty()) {
      return;
    }
    std::vector<Answer> batch;
    batch.swap(waiting_);
    const bool stopping = stopping_;
    guard.unlock();
    const QueryResult result =
        stopping ? QueryResult::Failure(SourceError::Stopped, "service stopping") : source_.Query();
    for (const Answer& answer : batch) {
      answer(result);
    }
    guard.lock();
  }
}
