/*
 * Passes each query to the wrapped source and hands the result back unchanged, writing a log line
 * on the way when it failed. SourceErrorName supplies the words for the error in that line.
 */
#include "LoggingSource.h"

QueryResult LoggingSource::Query() {
  QueryResult result = source_.Query();
  if (!result.Ok()) {
    log_.Line(std::string("source error (") + SourceErrorName(result.error) +
              "): " + result.message);
  }
  return result;
}

const char* SourceErrorName(SourceError error) {
  switch (error) {
    case SourceError::None:
      return "none";
    case SourceError::NoData:
      return "no data";
    case SourceError::Unreachable:
      return "unreachable";
    case SourceError::TimedOut:
      return "timed out";
    case SourceError::UnknownUps:
      return "unknown UPS";
    case SourceError::DriverNotConnected:
      return "driver not connected";
    case SourceError::DataStale:
      return "data stale";
    case SourceError::ServerError:
      return "server error";
    case SourceError::Protocol:
      return "protocol error";
    case SourceError::Stopped:
      return "stopped";
  }
  // Reached only by a value outside the enumeration; without a default case, compilers can warn
  // about an enumerator that has no name here.
  return "unknown error";
}
