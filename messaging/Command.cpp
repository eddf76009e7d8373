/*
 * Turns a command into message blocks and blocks back into a command. On the sending end
 * BuildRequest takes a fresh sequence number and writes the request side; on the receiving end
 * ParseRequest adopts that number and exchanges the names, so that BuildReply addresses the
 * sender. The sender's ParseReply then accepts only a block with the number its command still
 * holds. Names are malloc copies owned by the command.
 */
#include "Command.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "MessageBlock.h"
#include "MessagingLibrary.h"

namespace {

// Shared by every command of the process; atomic so that requests built on
// several threads never share a number. Unsigned, so it wraps to 0.
std::atomic<uint32_t> sequenceCounter{0};

// A malloc copy of name, or null for null; *ok is 0 when the heap is exhausted.
char* CopyName(const char* name, int* ok) {
  *ok = 1;
  // Null is a valid result here, so callers must look at *ok, not at the pointer, to notice a
  // failed copy.
  if (name == nullptr) {
    return nullptr;
  }
  const size_t size = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) {
    *ok = 0;
    return nullptr;
  }
  std::memcpy(copy, name, size);
  return copy;
}

// Replaces *slot by a copy of name; on heap exhaustion keeps the old one.
int ReplaceName(char** slot, const char* name) {
  int ok = 0;
  // Copying before freeing also allows name to point into the old *slot, as in
  // SetSource(command.Source()).
  char* copy = CopyName(name, &ok);
  if (!ok) {
    return 0;
  }
  std::free(*slot);
  *slot = copy;
  return 1;
}

// A copy of name cut before its first "::".
char* PrefixOf(const char* name) {
  int ok = 0;
  char* copy = CopyName(name, &ok);
  if (copy == nullptr) {
    return nullptr;
  }
  // "a::b::c" gives "a", "::b" gives an empty string, and a name without "::" is returned whole.
  char* cut = std::strstr(copy, "::");
  if (cut != nullptr) {
    *cut = '\0';
  }
  return copy;
}

}  // namespace

Command::Command(uint32_t code) : code_(code) {}

// The copy keeps the sequence number, so it accepts the same reply as the original.
Command::Command(const Command& other)
    : code_(other.code_),
      status_(other.status_),
      sequence_(other.sequence_),
      timeout_(other.timeout_),
      flags_(other.flags_) {
  request_.CopyFrom(other.request_);
  reply_.CopyFrom(other.reply_);
  int ok = 0;
  source_ = CopyName(other.source_, &ok);
  destination_ = CopyName(other.destination_, &ok);
}

Command::~Command() {
  std::free(source_);
  std::free(destination_);
}

void Command::NextSequence() {
  // fetch_add returns the value before the addition, so the first number handed out is 0.
  sequence_ = sequenceCounter.fetch_add(1);
}

// Names and sequence number stay as they are.
void Command::ResetRequest() {
  request_.Reset();
  code_ = 0;
  timeout_ = DefaultTimeout;
  flags_ = 0;
}

// Keeps the sequence number, which ParseReply compares right after this call.
void Command::ResetReply() {
  reply_.Reset();
  status_ = 0;
}

int Command::SetSource(const char* name) {
  return ReplaceName(&source_, name);
}

int Command::SetDestination(const char* name) {
  return ReplaceName(&destination_, name);
}

char* Command::SourcePrefix() const {
  return PrefixOf(source_);
}

char* Command::DestinationPrefix() const {
  return PrefixOf(destination_);
}

// The content only borrows the names and parameter blocks; WriteBlock copies them before it
// returns, so the new block does not depend on this command.
void* Command::BuildSide(uint16_t kind, const ParamList& side, uint32_t codeOrStatus) const {
  BlockContent content;
  content.kind = static_cast<MessageKind>(kind);
  content.codeOrStatus = codeOrStatus;
  content.sequence = sequence_;
  content.source = source_;
  content.destination = destination_;
  content.paramCount = side.Count();
  content.paramSizes = side.Sizes();
  content.paramData = side.Blocks();
  return WriteBlock(content, &AllocateMessage);
}

void* Command::BuildRequest() {
  // Must come before BuildSide, which writes sequence_ into the block. A failed build uses up a
  // number too.
  NextSequence();
  void* block = BuildSide(KindRequest, request_, code_);
  // The parameters are released only once the block holds their copies; after a failed build they
  // are still there for another try.
  if (block != nullptr && (flags_ & FlagFreeParamsAfterBuild) != 0) {
    request_.ReleaseBlocks();
  }
  return block;
}

void* Command::BuildReply() {
  // Takes no new number: the reply must carry the one ParseRequest stored, or the requester
  // refuses it.
  return BuildSide(KindReply, reply_, status_);
}

// Copies the names (exchanged: the block's destination is this end's source)
// and every parameter into side. All or nothing: on heap exhaustion neither
// the names nor side change.
int Command::ParseSide(const void* block, ParamList& side) {
  // Everything is collected in locals first, so a failure up to the swap leaves the command
  // unchanged. The reader checks no bounds; callers must have found the block well formed.
  ParamList params;
  BlockParamReader reader(block);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  while (reader.Next(data, size)) {
    if (!params.Add(data, size)) {
      return 0;
    }
  }
  int sourceOk = 0;
  int destinationOk = 0;
  // A request from A to B gives the command at B the source B and the destination A, ready for its
  // reply.
  char* source = CopyName(BlockDestinationName(block), &sourceOk);
  char* destination = CopyName(BlockSourceName(block), &destinationOk);
  if (!sourceOk || !destinationOk) {
    std::free(source);
    std::free(destination);
    return 0;
  }
  std::free(source_);
  std::free(destination_);
  source_ = source;
  destination_ = destination;
  side.Swap(params);
  return 1;
}

int Command::ParseRequest(const void* block) {
  ResetRequest();
  if (block == nullptr || !IsWellFormedAtOwnSize(block) || BlockKind(block) != KindRequest) {
    return 0;
  }
  if (!ParseSide(block, request_)) {
    return 0;
  }
  // Set only after ParseSide succeeded, so a refused block leaves code 0 and the old sequence
  // number.
  code_ = BlockCodeOrStatus(block);
  sequence_ = BlockSequence(block);
  return 1;
}

int Command::ParseReply(const void* block) {
  ResetReply();
  if (block == nullptr || !IsWellFormedAtOwnSize(block)) {
    return 0;
  }
  const uint16_t kind = BlockKind(block);
  // A late reply to an earlier build is refused: with sequence_ at 8, a block numbered 7 returns
  // 0.
  if ((kind != KindReply && kind != KindAuthReply) || BlockSequence(block) != sequence_) {
    return 0;
  }
  if (!ParseSide(block, reply_)) {
    return 0;
  }
  status_ = BlockCodeOrStatus(block);
  return 1;
}

// Looks at the kind alone; the block must hold a header, and the rest of it may still be
// malformed.
int Command::IsRequestMessage(const void* block) {
  return block != nullptr && BlockKind(block) == KindRequest ? 1 : 0;
}

int Command::IsReplyMessage(const void* block) {
  return block != nullptr && BlockKind(block) == KindReply ? 1 : 0;
}

SendAuthorizationCommand::~SendAuthorizationCommand() = default;

void* SendAuthorizationCommand::BuildRequest() {
  // The qualified call runs the base version, sequence number and parameter release included;
  // afterwards only the kind field differs.
  void* block = Command::BuildRequest();
  if (block != nullptr) {
    SetBlockKind(block, KindAuthRequest);
  }
  return block;
}

void* SendAuthorizationCommand::BuildReply() {
  void* block = Command::BuildReply();
  if (block != nullptr) {
    SetBlockKind(block, KindAuthReply);
  }
  return block;
}
