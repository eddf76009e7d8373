// Logs every failed query of another source, once per query: behind the cache it
// logs what the source itself said, not every reply that repeats it.
#pragma once

#include "IdentitySource.h"
#include "ServiceLog.h"

class LoggingSource : public IdentitySource {
 public:
  LoggingSource(IdentitySource& source, ServiceLog& log) : source_(source), log_(log) {}

  QueryResult Query() override;

 private:
  IdentitySource& source_;
  ServiceLog& log_;
};

// A short name of the error for log lines: "no data", "timed out", ...
const char* SourceErrorName(SourceError error);
