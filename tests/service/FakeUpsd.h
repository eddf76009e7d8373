// A tiny stand-in for upsd on 127.0.0.1 and a free port, to drive the NUT client
// through answers a real server gives rarely or never (errors, garbage, silence).
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NutConnection.h"

struct FakeUpsdBehaviour {
  // Bytes to send for one request line (LF-terminated answers; "" sends nothing).
  std::function<std::string(const std::string& request)> respond;
  // Bytes sent as soon as a client connects.
  std::string onConnect;
  // Sends one byte every 100 ms, forever, and never a line end.
  bool trickle = false;
  // Closes each connection right after accepting it.
  bool closeAtOnce = false;
};

// The answers of a server whose UPS "sim" has the variables given as full answer
// lines (without LF); other variables are not supported, LOGOUT says goodbye.
FakeUpsdBehaviour AnswerVars(std::map<std::string, std::string> lines);

class FakeUpsd {
 public:
  explicit FakeUpsd(FakeUpsdBehaviour behaviour);
  ~FakeUpsd();
  FakeUpsd(const FakeUpsd&) = delete;
  FakeUpsd& operator=(const FakeUpsd&) = delete;

  uint16_t port() const { return port_; }
  std::vector<std::string> Requests() const;
  int Connections() const { return connections_; }

 private:
  void Serve();
  void Handle(SOCKET client);

  WinsockSession winsock_;
  FakeUpsdBehaviour behaviour_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
uint16_t UnusedPort();
