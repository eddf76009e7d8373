/*
 * Runs one request/reply exchange against a node in the fake library and collects log lines under
 * a lock. DeliverRequest hands the command's block to the node, and AwaitReply takes an enqueued
 * reply and unpacks it into an Exchange. The same Command has to go through both steps, because it
 * builds the request and also parses the reply.
 */
#include "ServiceTestSupport.h"

#include "MessagingLibrary.h"

void CapturingLog::Line(const std::string& text) {
  const std::lock_guard<std::mutex> guard(lock_);
  lines_.push_back(text);
}

std::vector<std::string> CapturingLog::Lines() {
  const std::lock_guard<std::mutex> guard(lock_);
  return lines_;
}

void DeliverRequest(FakeLibrary& fake, Command& request, const char* nodeName) {
  request.SetSource("Viewer");
  request.SetDestination(nodeName);
  // The delivered block belongs to the program: the dispatcher frees it.
  fake.Deliver(nodeName, request.BuildRequest());
}

Exchange AwaitReply(FakeLibrary& fake, Command& request, uint32_t waitMilliseconds) {
  Exchange exchange;
  void* reply = fake.TakeEnqueued(waitMilliseconds);
  if (reply == nullptr) {
    return exchange;
  }
  exchange.replied = request.ParseReply(reply) != 0;
  FreeMessage(reply);
  exchange.status = request.Status();
  for (uint32_t i = 0; i < request.ReplyCount(); ++i) {
    const char* data = static_cast<const char*>(request.ReplyParam(i));
    const uint32_t size = request.ReplyParamSize(i);
    // The zero test comes first, since size - 1 would wrap around for an empty parameter.
    if (size == 0 || data[size - 1] != '\0') {
      exchange.texts.push_back("<no NUL>");
    } else {
      // The size counts the final NUL: "TRUE" arrives as 5 bytes and is stored as 4 characters.
      exchange.texts.emplace_back(data, size - 1);
    }
  }
  return exchange;
}

Exchange Ask(FakeLibrary& fake, uint32_t code, const char* nodeName, uint32_t waitMilliseconds) {
  Command request(code);
  DeliverRequest(fake, request, nodeName);
  return AwaitReply(fake, request, waitMilliseconds);
}
