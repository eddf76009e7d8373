#include "UpsInfoServiceNode.h"

#include <cstdio>
#include <string>

#include "LoggingSource.h"
#include "UpsIdentity.h"

namespace {

std::string CodeText(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%04lX", static_cast<unsigned long>(code));
  return text;
}

std::string RequestLine(uint32_t code, const char* requester, const std::string& outcome) {
  return "request " + CodeText(code) + " from \"" + (requester != nullptr ? requester : "") +
         "\": " + outcome;
}

std::string Outcome(const QueryResult& result) {
  if (result.Ok()) {
    return kAvailableText;
  }
  return std::string(kNotAvailableText) + " (" + SourceErrorName(result.error) + ")";
}

}  // namespace

void FillIdentityReply(Command& command, const QueryResult& result) {
  command.ResetReply();
  for (const std::string& text : ReplyTexts(result.identity)) {
    if (command.AddReplyParam(text.c_str(), static_cast<uint32_t>(text.size() + 1)) == 0) {
      command.ResetReply();
      command.SetStatus(kStatusReplyIncomplete);
      return;
    }
  }
  command.SetStatus(0);
}

UpsInfoServiceNode::UpsInfoServiceNode(const char* nodeName, QueryWorker& worker, ServiceLog& log)
    : ServiceNode(nodeName, 0), worker_(&worker), log_(log) {}

int UpsInfoServiceNode::OnRequest(Command* command) {
  if (command->Code() != kUpsInformationRequest) {
    command->ResetReply();
    command->SetStatus(kStatusUnknownRequest);
    log_.Line(RequestLine(command->Code(), command->Destination(),
                          "unknown code, status " + std::to_string(kStatusUnknownRequest)));
    return 1;
  }
  if (worker_ == nullptr) {
    const QueryResult stopped = QueryResult::Failure(SourceError::Stopped, "service stopping");
    FillIdentityReply(*command, stopped);
    log_.Line(RequestLine(command->Code(), command->Destination(), Outcome(stopped)));
    return 1;
  }
  command->AddFlags(FlagReplyDeferred);
  worker_->Submit([this, command](const QueryResult& result) { AnswerDeferred(command, result); });
  return 1;
}

void UpsInfoServiceNode::AnswerDeferred(Command* command, const QueryResult& result) {
  // The dispatcher holds this lock until OnRequest has returned and it is done
  // with the command; taking it here keeps the answer behind that.
  LockDispatch();
  FillIdentityReply(*command, result);
  UnlockDispatch();
  const std::string outcome = command->Status() == 0 ? Outcome(result) : "reply incomplete";
  // Logged before the reply leaves, so that the line is there when the requester
  // has its answer, and outside the lock, so that a slow log holds up no dispatch.
  // The requester is the command's destination.
  const uint32_t code = command->Code();
  const std::string requester = command->Destination() != nullptr ? command->Destination() : "";
  log_.Line(RequestLine(code, requester.c_str(), outcome));
  if (SendDeferredReply(command) == 0) {
    // No reply block (heap exhausted): the command is still ours, and the
    // requester will time out.
    log_.Line(RequestLine(code, requester.c_str(), "no reply sent"));
    delete command;
  }
}

void UpsInfoServiceNode::StopQuerying() {
  LockDispatch();
  worker_ = nullptr;
  UnlockDispatch();
}
