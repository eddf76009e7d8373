// One request/reply exchange between two service nodes, and the variant whose
// blocks carry the authorization kinds. No Win32 here.
#pragma once

#include <cstdint>

#include "ParamList.h"

constexpr uint32_t StatusNotSent = 0xFFFF0000u;
constexpr uint32_t StatusTimedOut = 0xFFFF0002u;
constexpr uint32_t FlagReplyDeferred = 1;
constexpr uint32_t FlagFreeParamsAfterBuild = 2;
constexpr uint32_t DefaultTimeout = 15000;

class Command {
 public:
  static constexpr uint32_t StatusNotSent = ::StatusNotSent;
  static constexpr uint32_t StatusTimedOut = ::StatusTimedOut;
  static constexpr uint32_t FlagReplyDeferred = ::FlagReplyDeferred;
  static constexpr uint32_t FlagFreeParamsAfterBuild = ::FlagFreeParamsAfterBuild;
  static constexpr uint32_t DefaultTimeout = ::DefaultTimeout;

  explicit Command(uint32_t code);
  // Deep copy. A side or name whose copy runs out of heap stays empty (no
  // half-copied side); compare the counts with the original to tell.
  Command(const Command& other);
  Command& operator=(const Command&) = delete;
  virtual ~Command();

  uint32_t Code() const { return code_; }
  void SetCode(uint32_t code) { code_ = code; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }  // replaces every bit
  void AddFlags(uint32_t flags) { flags_ |= flags; }
  void ClearFlags(uint32_t flags) { flags_ &= ~flags; }
  int IsReplyDeferred() const { return (flags_ & FlagReplyDeferred) != 0 ? 1 : 0; }

  uint32_t Status() const { return status_; }
  void SetStatus(uint32_t status) { status_ = status; }
  uint32_t Timeout() const { return timeout_; }
  void SetTimeout(uint32_t milliseconds) { timeout_ = milliseconds; }
  uint32_t Sequence() const { return sequence_; }
  // Takes the next number of the process-wide counter (atomic, wraps to 0).
  void NextSequence();

  // Releases the request side; code 0, timeout 15,000, flags 0.
  void ResetRequest();
  // Releases the reply side; status 0.
  void ResetReply();

  // The parameter operations return 1 when done. On heap exhaustion, or past
  // 65,535 parameters, they return 0 and leave the side as it was; a block
  // given to an attach operation is then freed.
  // Blocks are malloc blocks: attach only those, release taken ones with free.
  int AttachRequestParam(void* block, uint32_t size) { return request_.Attach(block, size); }
  int AddRequestParam(const void* bytes, uint32_t size) { return request_.Add(bytes, size); }
  void* TakeRequestParam(uint32_t index, uint32_t* size) { return request_.Take(index, size); }
  void* RequestParam(uint32_t index) const { return request_.Block(index); }
  uint32_t RequestParamSize(uint32_t index) const { return request_.Size(index); }
  uint32_t RequestCount() const { return request_.Count(); }
  uint32_t RequestCapacity() const { return request_.Capacity(); }

  int AttachReplyParam(void* block, uint32_t size) { return reply_.Attach(block, size); }
  int AddReplyParam(const void* bytes, uint32_t size) { return reply_.Add(bytes, size); }
  void* TakeReplyParam(uint32_t index, uint32_t* size) { return reply_.Take(index, size); }
  void* ReplyParam(uint32_t index) const { return reply_.Block(index); }
  uint32_t ReplyParamSize(uint32_t index) const { return reply_.Size(index); }
  uint32_t ReplyCount() const { return reply_.Count(); }
  uint32_t ReplyCapacity() const { return reply_.Capacity(); }

  // Keep their own copy (null: no name). 0 on heap exhaustion, old name kept.
  int SetSource(const char* name);
  int SetDestination(const char* name);
  const char* Source() const { return source_; }
  const char* Destination() const { return destination_; }
  // A new malloc copy of the name cut before its first "::" (release with
  // free); null when the name is not set or the heap is exhausted.
  char* SourcePrefix() const;
  char* DestinationPrefix() const;

  // New blocks from the library's AllocateMessage, owned by the caller; null
  // when there is no block or the side exceeds the block format's 16-bit limits.
  virtual void* BuildRequest();  // takes the next sequence number first
  virtual void* BuildReply();    // keeps the sequence number

  // Read a block without taking it over; the block must hold its totalSize
  // bytes. Each resets its side first, then fills it from a well-formed block
  // of the right kind (reply: kind 1 or 3 with this command's sequence) and
  // returns 1; any other block, or heap exhaustion, leaves the side reset, 0.
  int ParseRequest(const void* block);
  int ParseReply(const void* block);

  static int IsRequestMessage(const void* block);  // kind 0
  static int IsReplyMessage(const void* block);    // kind 1 (not 3)

  // Called by the node when the exchange ends; nothing here.
  virtual void OnComplete() {}

 private:
  void* BuildSide(uint16_t kind, const ParamList& side, uint32_t codeOrStatus) const;
  int ParseSide(const void* block, ParamList& side);

  uint32_t code_;
  uint32_t status_ = 0;
  ParamList request_;
  ParamList reply_;
  char* source_ = nullptr;
  char* destination_ = nullptr;
  uint32_t sequence_ = 0;
  uint32_t timeout_ = DefaultTimeout;
  uint32_t flags_ = 0;
};

// A command whose request travels as KindAuthRequest and reply as KindAuthReply.
class SendAuthorizationCommand : public Command {
 public:
  explicit SendAuthorizationCommand(uint32_t code) : Command(code) {}
  ~SendAuthorizationCommand() override;
  void* BuildRequest() override;
  void* BuildReply() override;
};
