// Where the service's log lines go: one line per request, per source error and
// per step of starting and stopping.
#pragma once

#include <mutex>
#include <string>

class ServiceLog {
 public:
  virtual ~ServiceLog() = default;
  // One line without its line end; may be called from any thread.
  virtual void Line(const std::string& text) = 0;
};

// Writes "UpsInfoService: <text>" lines to stderr, whole lines at a time, so that
// lines from the dispatch and worker threads never interleave.
class StderrLog : public ServiceLog {
 public:
  void Line(const std::string& text) override;

 private:
  std::mutex lock_;
};

inline constexpr char kServiceLogPrefix[] = "UpsInfoService: ";
