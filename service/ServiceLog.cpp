#include "ServiceLog.h"

#include <cstdio>

void StderrLog::Line(const std::string& text) {
  const std::string line = kServiceLogPrefix + text + "\n";
  const std::lock_guard<std::mutex> guard(lock_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  // stderr may be a pipe or file, which the runtime buffers; scripts wait for lines.
  std::fflush(stderr);
}
