// Log capture and one request/reply exchange with the service node over the fake
// library of the node tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Command.h"
#include "FakeLibrary.h"
#include "ServiceLog.h"

class CapturingLog : public ServiceLog {
 public:
  void Line(const std::string& text) override;
  std::vector<std::string> Lines();

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

// What came back for one request: whether a reply came, its status and texts.
// A parameter without its final NUL reads "<no NUL>".
struct Exchange {
  bool replied = false;
  uint32_t status = 0;
  std::vector<std::string> texts;
};

// Delivers a request from the node "Viewer" to nodeName; the request block's
// sequence number is taken from the command.
void DeliverRequest(FakeLibrary& fake, Command& request, const char* nodeName);
// Waits for the reply to a delivered request.
Exchange AwaitReply(FakeLibrary& fake, Command& request, uint32_t waitMilliseconds);
// Both: a request with this code, answered within the wait.
Exchange Ask(FakeLibrary& fake, uint32_t code, const char* nodeName = "UPSInfo",
             uint32_t waitMilliseconds = 10000);
