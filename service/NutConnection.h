// One TCP connection to a NUT server over Winsock, with every wait bounded by one
// deadline, and answer lines bounded in length.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "NutAddress.h"

// Winsock is started for as long as one of these lives.
class WinsockSession {
 public:
  WinsockSession();
  ~WinsockSession();
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  bool Started() const { return started_; }

 private:
  bool started_ = false;
};

enum class NetStatus {
  Ok,
  TimedOut,     // the deadline passed
  Refused,      // no server at any address of the host, or the host is unknown
  Closed,       // the server closed the connection
  LineTooLong,  // no line end within kMaxNutLineLength bytes
  Failed,       // any other socket error
};

// Longer than any answer a sane server sends for one variable (upsd's own values
// stay below 256 characters, doubled at most by escaping).
inline constexpr std::size_t kMaxNutLineLength = 1024;

class NutConnection {
 public:
  using Clock = std::chrono::steady_clock;

  NutConnection() = default;
  ~NutConnection();
  NutConnection(const NutConnection&) = delete;
  NutConnection& operator=(const NutConnection&) = delete;

  // Tries each address of the host in turn, non-blocking, until the deadline.
  // On failure *detail says why, for the log.
  NetStatus Connect(const NutAddress& address, Clock::time_point deadline, std::string* detail);
  NetStatus Send(std::string_view data, Clock::time_point deadline);
  // The next line without its LF (and without a CR before it).
  NetStatus ReadLine(std::string* line, Clock::time_point deadline);

 private:
  enum class Readiness { Read, Write };
  NetStatus WaitFor(Readiness readiness, Clock::time_point deadline) const;
  void Close();

  SOCKET socket_ = INVALID_SOCKET;
  std::string received_;
};
