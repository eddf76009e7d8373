/*
 * Asks a NUT server for a UPS's identity in one exchange driven by the kRequests table. Query
 * sends one request per row plus the logout in a single write, then matches answers to rows purely
 * by position, so both loops must walk the table in the same order. The answers are collected
 * first and turned into identity texts afterwards. Two helpers map protocol words and network
 * states to the SourceError of a failed result.
 */
#include "NutSource.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>

#include "NutProtocol.h"

namespace {

// What is asked, in order. fallback is the index of the request whose value stands
// in when this one is not supported; field is the identity text it fills (null for
// fallback-only requests).
struct Request {
  const char* var;
  std::string UpsIdentity::*field;
  int fallback;
};

// Fallbacks are row indexes: 6 is device.model and 7 is device.serial. Inserting or moving a row
// above those two means adjusting the numbers.
constexpr std::array<Request, 8> kRequests = {{
    {"ups.model", &UpsIdentity::model, 6},
    {"ups.firmware", &UpsIdentity::firmwareRevision, -1},
    {"ups.serial", &UpsIdentity::serialNumber, 7},
    {"ups.mfr.date", &UpsIdentity::manufactureDate, -1},
    {"ups.id", &UpsIdentity::upsId, -1},
    {"battery.date", &UpsIdentity::batteryReplacementDate, -1},
    {"device.model", nullptr, -1},
    {"device.serial", nullptr, -1},
}};

constexpr char kNotSupported[] = "VAR-NOT-SUPPORTED";
constexpr std::chrono::milliseconds kLogoutGrace(100);

// Words without a case of their own, such as ACCESS-DENIED, become ServerError. Query handles
// VAR-NOT-SUPPORTED before it calls this.
SourceError ErrorForWord(const std::string& word) {
  if (word == "UNKNOWN-UPS") {
    return SourceError::UnknownUps;
  }
  if (word == "DRIVER-NOT-CONNECTED") {
    return SourceError::DriverNotConnected;
  }
  if (word == "DATA-STALE") {
    return SourceError::DataStale;
  }
  return SourceError::ServerError;
}

// Closed and LineTooLong reach the default and count as Protocol errors. Ok would land there too,
// so callers test for it first.
SourceError ErrorForStatus(NetStatus status) {
  switch (status) {
    case NetStatus::TimedOut:
      return SourceError::TimedOut;
    case NetStatus::Refused:
    case NetStatus::Failed:
      return SourceError::Unreachable;
    default:
      return SourceError::Protocol;
  }
}

const char* StatusText(NetStatus status) {
  switch (status) {
    case NetStatus::TimedOut:
      return "no complete answer in time";
    case NetStatus::Closed:
      return "server closed the connection";
    case NetStatus::LineTooLong:
      return "answer line too long";
    default:
      return "connection failed";
  }
}

}  // namespace

NutSource::NutSource(NutAddress address, uint32_t timeoutMs)
    : address_(std::move(address)), timeoutMs_(timeoutMs) {}

QueryResult NutSource::Query() {
  const std::string where = "NUT " + FormatNutAddress(address_) + ": ";
  if (!winsock_.Started()) {
    return QueryResult::Failure(SourceError::Unreachable, where + "Winsock not available");
  }
  // One absolute point in time bounds connect, send and the answers: with 2000 ms, a connect that
  // takes 1500 leaves 500 for the rest.
  const auto deadline = NutConnection::Clock::now() + std::chrono::milliseconds(timeoutMs_);
  NutConnection connection;
  std::string detail;
  NetStatus status = connection.Connect(address_, deadline, &detail);
  if (status != NetStatus::Ok) {
    return QueryResult::Failure(ErrorForStatus(status), where + detail);
  }
  std::string requests;
  for (const Request& request : kRequests) {
    requests += GetVarRequest(address_.upsName, request.var);
  }
  requests += kLogoutRequest;
  status = connection.Send(requests, deadline);
  if (status != NetStatus::Ok) {
    return QueryResult::Failure(ErrorForStatus(status), where + "cannot send requests");
  }

  std::array<std::string, kRequests.size()> values;
  std::array<bool, kRequests.size()> supported = {};
  std::string line;
  for (std::size_t i = 0; i < kRequests.size(); ++i) {
    status = connection.ReadLine(&line, deadline);
    if (status != NetStatus::Ok) {
      return QueryResult::Failure(ErrorForStatus(status),
                                  where + StatusText(status) + " (" + kRequests[i].var + ")");
    }
    NutReply reply = ParseVarReply(line, address_.upsName, kRequests[i].var);
    if (reply.kind == NutReplyKind::Malformed) {
      return QueryResult::Failure(SourceError::Protocol,
                                  where + reply.text + " (" + kRequests[i].var + ")");
    }
    if (reply.kind == NutReplyKind::Error) {
      if (reply.text != kNotSupported) {
        return QueryResult::Failure(ErrorForWord(reply.text), where + "ERR " + reply.text);
      }
      // supported[i] stays false and the text empty; the answers to the later rows are still read.
      continue;
    }
    values[i] = std::move(reply.text);
    // Set for an empty value too, so a variable answered with "" keeps that text and no fallback
    // replaces it.
    supported[i] = true;
  }
  // The answer to LOGOUT changes nothing; it is read so that the server closes first,
  // but a server that does not answer it costs no more than a short grace.
  connection.ReadLine(&line, std::min(deadline, NutConnection::Clock::now() + kLogoutGrace));

  UpsIdentity identity;
  // Needs all answers, because the fallback rows come after the rows that use them. If ups.model
  // was refused but device.model gave "X", row 0 takes values[6] and model becomes "X"; if both
  // were refused, model stays empty.
  for (std::size_t i = 0; i < kRequests.size(); ++i) {
    const Request& request = kRequests[i];
    if (request.field == nullptr) {
      continue;
    }
    if (supported[i]) {
      identity.*request.field = values[i];
    } else if (request.fallback >= 0 && supported[static_cast<std::size_t>(request.fallback)]) {
      identity.*request.field = values[static_cast<std::size_t>(request.fallback)];
    }
  }
  return QueryResult::Success(std::move(identity));
}
