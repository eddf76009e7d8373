#include "SvcReceive.h"

#include <windows.h>

#include <new>

#include "Command.h"
#include "MessageBlock.h"
#include "MessagingBinding.h"
#include "ServiceNode.h"

namespace {

int EnqueueThroughTable(void* block) {
  if (MessagingEntries.enqueueMessage == nullptr) {
    return 0;
  }
  return MessagingEntries.enqueueMessage(block);
}

// Counts the pending time-outs and the node timer down, all under listLock.
// A command survives a tick that leaves it exactly 0; the timer fires on it.
void Tick(ServiceNode& node, uint32_t elapsed) {
  node.LockList();
  PendingCommand* record = node.PendingHead();
  while (record != nullptr) {
    Command* command = record->command;
    const uint32_t timeout = command->Timeout();
    if (timeout >= elapsed) {
      command->SetTimeout(timeout - elapsed);
      record = record->next;
      continue;
    }
    node.UnlinkPending(record);
    command->SetStatus(StatusTimedOut);
    node.CompletePending(record);
    // An unlinked record keeps its follower; completion hooks may have sent
    // meanwhile, which only puts new records at the head.
    PendingCommand* next = record->next;
    delete record;
    record = next;
  }
  const uint32_t interval = node.TimerInterval();
  if (interval != 0) {
    const uint32_t remaining = node.TimerRemaining();
    if (remaining > elapsed) {
      node.SetTimerRemaining(remaining - elapsed);
    } else {
      node.SetTimerRemaining(interval);
      node.OnTimer();
    }
  }
  node.UnlockList();
}

// Only the sequence number pairs a reply with its command.
void Reply(ServiceNode& node, void* message) {
  const uint32_t sequence = BlockSequence(message);
  node.LockList();
  PendingCommand* found = nullptr;
  for (PendingCommand* record = node.PendingHead(); record != nullptr; record = record->next) {
    if (record->command->Sequence() == sequence) {
      found = record;
      break;
    }
  }
  if (found != nullptr) {
    node.UnlinkPending(found);
  }
  node.UnlockList();
  if (found != nullptr) {
    found->command->ParseReply(message);
    node.CompletePending(found);
    delete found;
  }
  LoadTimeFreeMessage(message);
}

// Answered at once, whatever the node accepts, under the name the requester addressed.
void AuthorizationRequest(void* message) {
  if (MessagingEntries.allocateMessage != nullptr) {
    void* reply = WriteAuthorizationReply(message, MessagingEntries.allocateMessage);
    if (reply != nullptr && EnqueueThroughTable(reply) == 0) {
      LoadTimeFreeMessage(reply);
    }
  }
  LoadTimeFreeMessage(message);
}

// 1 when the request was held (or dropped for want of a record); 0 when the
// node accepts again by now, so the caller handles it.
int HoldRequest(ServiceNode& node, void* message, uint32_t elapsed) {
  node.LockDispatch();
  // Tested again under the lock: a replay that began since the first test has
  // already emptied the list and would never see this request.
  if (node.Accepting() != 0) {
    node.UnlockDispatch();
    return 0;
  }
  HeldMessage* record = new (std::nothrow) HeldMessage{message, elapsed, node.HeldHead()};
  if (record == nullptr) {
    LoadTimeFreeMessage(message);
  } else {
    node.SetHeldHead(record);
  }
  node.UnlockDispatch();
  return 1;
}

void HandleRequest(ServiceNode& node, void* message) {
  Command* command = new (std::nothrow) Command(0);
  if (command == nullptr) {
    LoadTimeFreeMessage(message);
    return;
  }
  // A well-formed request fails to parse only when the heap is exhausted: it
  // is dropped like one without a command, and its sender times out.
  const int parsed = command->ParseRequest(message);
  LoadTimeFreeMessage(message);
  if (parsed == 0) {
    delete command;
    return;
  }

  node.LockDispatch();
  const int keep = node.OnRequest(command);
  void* refused = nullptr;
  if (command->IsReplyDeferred() == 0) {
    command->SetSource(node.Name());
    void* reply = command->BuildReply();
    if (reply == nullptr) {
      delete command;
      node.UnlockDispatch();
      return;
    }
    if (EnqueueThroughTable(reply) == 0) {
      refused = reply;
    }
    delete command;
  }
  node.UnlockDispatch();
  if (keep == 0) {
    PostQuitMessage(0);
  }
  if (refused != nullptr) {
    LoadTimeFreeMessage(refused);
  }
}

}  // namespace

extern "C" int IPC_CALL SvcReceive(void* nodePointer, void* message, uint32_t elapsed) {
  ServiceNode& node = *static_cast<ServiceNode*>(nodePointer);
  if (node.RawMode() != 0) {
    if (message != nullptr) {
      node.OnRawMessage(message, elapsed);
    }
    return 0;
  }
  if (message == nullptr) {
    Tick(node, elapsed);
    return 0;
  }
  // Blocks come from other processes: nothing is read from one that does not
  // hold together.
  if (IsWellFormedBlock(message, BlockTotalSize(message)) == 0) {
    LoadTimeFreeMessage(message);
    return 0;
  }
  switch (BlockKind(message)) {
    case KindReply:
    case KindAuthReply:
      Reply(node, message);
      return 0;
    case KindAuthRequest:
      AuthorizationRequest(message);
      return 0;
    case KindRequest:
      break;
    default:
      LoadTimeFreeMessage(message);
      return 0;
  }
  if (node.Accepting() == 0 && HoldRequest(node, message, elapsed) != 0) {
    return 0;
  }
  HandleRequest(node, message);
  return 0;
}
