// Runs source queries off the caller's thread: a request handler hands over how to
// answer, returns at once, and the answer comes from the worker thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "IdentitySource.h"

class QueryWorker {
 public:
  using Answer = std::function<void(const QueryResult&)>;

  explicit QueryWorker(IdentitySource& source);
  // Answers what is still waiting with a Stopped failure (without asking the
  // source), then joins the thread. A query already running is finished first.
  ~QueryWorker();
  QueryWorker(const QueryWorker&) = delete;
  QueryWorker& operator=(const QueryWorker&) = delete;

  // Queues one answer. All answers queued while the worker is idle or busy are
  // served by its next single query, in the order they were queued.
  void Submit(Answer answer);

 private:
  void Run();

  IdentitySource& source_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Answer> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};
