// The service's node: answers the UPS information request 0x5001 with the seven
// reply texts, from the query worker so that a slow source never holds up the
// dispatching thread, and any other request with a non-zero status at once.
#pragma once

#include <cstdint>

#include "Command.h"
#include "QueryWorker.h"
#include "ServiceLog.h"
#include "ServiceNode.h"

inline constexpr uint32_t kUpsInformationRequest = 0x5001;
// The status of the reply to any other request code; it carries no parameters.
inline constexpr uint32_t kStatusUnknownRequest = 1;
// The status when the seven texts could not all be added (heap exhausted).
inline constexpr uint32_t kStatusReplyIncomplete = 2;

class UpsInfoServiceNode : public ServiceNode {
 public:
  // Registers under nodeName; the creator tests IsRegistered. The worker must
  // outlive the node's use of it, which ends with StopQuerying.
  UpsInfoServiceNode(const char* nodeName, QueryWorker& worker, ServiceLog& log);

  int OnRequest(Command* command) override;

  // From now on requests are answered "FALSE" at once, without the worker. Call it
  // before destroying the worker; answers the worker still gives go out as usual.
  void StopQuerying();

 private:
  // Runs on the worker thread, after OnRequest has returned.
  void AnswerDeferred(Command* command, const QueryResult& result);

  // Read and cleared under the dispatch lock, which OnRequest runs under.
  QueryWorker* worker_;
  ServiceLog& log_;
};

// Replaces the reply side with status 0 and the seven texts of the result; on heap
// exhaustion the reply side is empty and the status kStatusReplyIncomplete.
void FillIdentityReply(Command& command, const QueryResult& result);
