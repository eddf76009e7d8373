// Where the service gets its UPS identity from: the simulated UPS, a NUT server,
// or a cache in front of either.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "UpsIdentity.h"

enum class SourceError : uint8_t {
  None,
  NoData,              // the source has no data to give (simulated UPS set to unavailable)
  Unreachable,         // no connection (refused, no such host, socket failure)
  TimedOut,            // the overall time bound ran out
  UnknownUps,          // ERR UNKNOWN-UPS
  DriverNotConnected,  // ERR DRIVER-NOT-CONNECTED
  DataStale,           // ERR DATA-STALE
  ServerError,         // any other ERR word
  Protocol,            // an answer that breaks the protocol, or the server closed early
  Stopped,             // the worker was stopped before it could ask
};

// One answer of a source. identity.available is true exactly when error is None;
// message is one line for the log when it is not.
struct QueryResult {
  UpsIdentity identity;
  SourceError error = SourceError::NoData;
  std::string message;

  bool Ok() const { return error == SourceError::None; }

  static QueryResult Success(UpsIdentity data) {
    QueryResult result;
    result.identity = std::move(data);
    result.identity.available = true;
    result.error = SourceError::None;
    return result;
  }
  static QueryResult Failure(SourceError why, std::string text) {
    QueryResult result;
    result.error = why == SourceError::None ? SourceError::NoData : why;
    result.message = std::move(text);
    return result;
  }
};

// Query may be called from several threads at once and never throws.
class IdentitySource {
 public:
  virtual ~IdentitySource() = default;
  virtual QueryResult Query() = 0;
};
