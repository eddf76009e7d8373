/*
 * Registers a named node with the messaging library and follows each sent command until it is
 * finished. Send links a record into the pending list before it enqueues the block; taking that
 * record out under listLock decides who finishes the command and deletes the record. Requests in
 * the held list are replayed through the receive callback when SetAccepting turns acceptance on.
 * dispatchLock covers that replay and the sending of deferred replies.
 */
#include "ServiceNode.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "MessagingBinding.h"

namespace {

char* CopyName(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

// A library without EnqueueMessage refuses every block.
int Enqueue(void* block, int useEnqueue2) {
  // A library without EnqueueMessage2 gets the block through plain EnqueueMessage instead.
  if (useEnqueue2 != 0 && MessagingEntries.enqueueMessage2 != nullptr) {
    return MessagingEntries.enqueueMessage2(block, 1);
  }
  if (MessagingEntries.enqueueMessage == nullptr) {
    return 0;
  }
  return MessagingEntries.enqueueMessage(block);
}

}  // namespace

// Any early return leaves registration at 0. The object stays usable, but an ordinary Send then
// finishes its command with StatusNotSent.
ServiceNode::ServiceNode(const char* nodeName, int raw) : rawMode(raw) {
  if (EnsureMessagingLibrary() == 0) {
    return;
  }
  name = CopyName(nodeName);
  if (name == nullptr || MessagingEntries.createSvcNode == nullptr) {
    return;
  }
  registration = MessagingEntries.createSvcNode(name, this, MessagingEntries.receiveCallback);
}

ServiceNode::~ServiceNode() {
  // Deregistration comes first: it still needs the name, and the lists below may be emptied only
  // once no callback can add to them. After Unregister the registration is 0 and this step is
  // skipped.
  if (registration != 0 && MessagingEntries.deleteSvcNode != nullptr) {
    MessagingEntries.deleteSvcNode(name);
  }
  delete[] name;
  name = nullptr;
  FreeHeld();
  FinishPendingAtDestruction();
}

void ServiceNode::FreeHeld() {
  while (held != nullptr) {
    HeldMessage* record = held;
    held = record->next;
    if (record->message != nullptr) {
      // The load-time pair also works when the library was unbound before this node is destroyed.
      LoadTimeFreeMessage(record->message);
    }
    delete record;
  }
}

// No callback comes after deregistration, so nothing would ever finish these:
// their senders learn the outcome as a time-out, and autoDelete commands go.
void ServiceNode::FinishPendingAtDestruction() {
  listLock.Lock();
  // The whole list is detached under the lock and finished outside it, so OnComplete runs without
  // listLock held.
  PendingCommand* record = pending;
  pending = nullptr;
  listLock.Unlock();
  while (record != nullptr) {
    PendingCommand* next = record->next;
    record->command->SetStatus(StatusTimedOut);
    CompletePending(record);
    delete record;
    record = next;
  }
}

int ServiceNode::OnRequest(Command* /*command*/) {
  return 1;
}

void ServiceNode::OnRunStart() {}

void ServiceNode::OnRunEnd() {}

void ServiceNode::OnRawMessage(void* message, uint32_t /*elapsed*/) {
  if (message != nullptr) {
    LoadTimeFreeMessage(message);
  }
}

int ServiceNode::OnTimer() {
  return 1;
}

void ServiceNode::DispatchWaitMessage(MSG* msg) {
  TranslateMessage(msg);
  DispatchMessageA(msg);
}

int ServiceNode::Unregister() {
  if (registration == 0) {
    return 1;
  }
  // Cleared before the call and whatever it answers, so the destructor does not deregister a
  // second time. The name stays allocated until then.
  registration = 0;
  if (MessagingEntries.deleteSvcNode == nullptr) {
    return 1;
  }
  return MessagingEntries.deleteSvcNode(name);
}

int ServiceNode::NodeExists(const char* nodeName) {
  if (EnsureMessagingLibrary() == 0 || MessagingEntries.svcNodeExists == nullptr) {
    return 0;
  }
  return MessagingEntries.svcNodeExists(nodeName);
}

void ServiceNode::Run() {
  OnRunStart();
  MSG msg;
  // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  OnRunEnd();
}

void ServiceNode::SetTimer(uint32_t interval) {
  timerInterval = interval;
  timerRemaining = interval;
}

void ServiceNode::SetAccepting(int flag) {
  if (flag == 0) {
    accepting = 0;
    return;
  }
  // Set before the replay, because requests are held back while the flag is 0.
  accepting = 1;
  dispatchLock.Lock();
  // Without a bound library there is no dispatcher to replay through; the
  // requests stay held.
  while (held != nullptr && MessagingEntries.receiveCallback != nullptr) {
    // The record leaves the list before the callback runs, so a nested SetAccepting cannot replay
    // it twice. The message then belongs to the callback; only the record is deleted here.
    HeldMessage* record = held;
    held = record->next;
    MessagingEntries.receiveCallback(this, record->message, record->elapsed);
    delete record;
  }
  dispatchLock.Unlock();
}

int ServiceNode::Send(Command* command, EventSemaphore* event, int async, int useEnqueue2,
                      int autoDelete) {
  if (rawMode != 0) {
    return 0;
  }
  command->SetSource(name);
  if (registration == 0) {
    return FailSend(command, autoDelete);
  }
  void* block = command->BuildRequest();
  if (block == nullptr) {
    return FailSend(command, autoDelete);
  }
  // The time-out is settled before the record is linked, since a tick may act on the command from
  // then on.
  if (MessagingEntries.getGlobalTimeout != nullptr) {
    command->SetTimeout(
        MessagingEntries.getGlobalTimeout(command->Destination(), command->Timeout()));
  }

  // Lives in this frame, so a waiting Send must not return while a linked record points at it. An
  // async send stores null and thread 0 instead.
  DoneWord done{0};
  const int waits = async == 0 ? 1 : 0;
  PendingCommand* record = new (std::nothrow) PendingCommand{command,
                                                             nullptr,
                                                             autoDelete,
                                                             waits != 0 ? &done : nullptr,
                                                             waits != 0 ? GetCurrentThreadId() : 0,
                                                             event};
  if (record == nullptr) {
    TableFreeMessage(block);
    return FailSend(command, autoDelete);
  }
  // Linked before the block is enqueued, as the reply can arrive before Enqueue returns. The event
  // is reset here for the same reason: a later reset could erase the completion's signal.
  listLock.Lock();
  record->next = pending;
  pending = record;
  if (event != nullptr) {
    event->Reset();
  }
  listLock.Unlock();

  if (Enqueue(block, useEnqueue2) == 0) {
    listLock.Lock();
    const int stillPending = UnlinkPending(record);
    listLock.Unlock();
    TableFreeMessage(block);
    if (stillPending == 0) {
      // A tick timed the command out before the refusal: it is finished
      // already (and deleted when autoDelete), so it must not be touched.
      return 1;
    }
    delete record;
    return FailSend(command, autoDelete);
  }

  // From here on the dispatcher may finish the command at any moment (and
  // delete it when autoDelete): only the done word is read.
  if (async != 0) {
    return 1;
  }
  if (event != nullptr) {
    event->Wait();
  } else {
    MSG msg;
    // The word is tested before each fetch, so a command finished early needs no message.
    // Otherwise WakeMessage makes GetMessageA return and the loop tests again.
    while (done.load() == 0) {
      if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
        break;
      }
      DispatchWaitMessage(&msg);
    }
  }
  if (done.load() == 0) {
    // The wait was cut short (WM_QUIT, or an event set by someone else) while
    // the record still points at this frame: end the process normally.
    std::exit(1);
  }
  return 1;
}

// Finishes a command that has no record in the list. The result is 1 because the failure travels
// in the status; with autoDelete the command is gone afterwards.
int ServiceNode::FailSend(Command* command, int autoDelete) {
  command->SetStatus(StatusNotSent);
  command->OnComplete();
  if (autoDelete != 0) {
    delete command;
  }
  return 1;
}

int ServiceNode::SendAsync(Command* command, int autoDelete, int useEnqueue2) {
  return Send(command, nullptr, 1, useEnqueue2, autoDelete);
}

int ServiceNode::SendAndWait(Command* command) {
  return Send(command, nullptr, 0, 0, 0);
}

int ServiceNode::SendAndWaitEvent(Command* command, EventSemaphore* event) {
  return Send(command, event, 0, 0, 0);
}

int ServiceNode::SendDeferredReply(Command* command) {
  if (rawMode != 0) {
    return 0;
  }
  // 0 leaves the command with the caller: it was not deferred, or no reply could be built. 1 means
  // it was deleted, even when the library refused the reply.
  int result = 0;
  dispatchLock.Lock();
  if (command->IsReplyDeferred() != 0) {
    command->SetSource(name);
    void* reply = command->BuildReply();
    if (reply != nullptr) {
      if (Enqueue(reply, 0) == 0) {
        TableFreeMessage(reply);
      }
      delete command;
      result = 1;
    }
  }
  dispatchLock.Unlock();
  return result;
}

void ServiceNode::CompletePending(PendingCommand* entry) {
  Command* command = entry->command;
  command->OnComplete();
  // Stored before both wake-ups: a sender woken by the event ends the process if it still reads 0,
  // and one woken by the message would wait again.
  if (entry->doneFlag != nullptr) {
    entry->doneFlag->store(1);
  }
  if (entry->event != nullptr) {
    entry->event->Set();
  }
  if (entry->threadId != 0) {
    PostThreadMessageA(entry->threadId, WakeMessage, 0, 0);
  }
  if (entry->autoDelete != 0) {
    delete command;
  }
}

int ServiceNode::UnlinkPending(PendingCommand* record) {
  // link addresses the pointer that leads to each record, so the head needs no special case. With
  // A, B, C pending, removing B sets A's next to C, and removing A sets pending to B.
  for (PendingCommand** link = &pending; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return 1;
    }
  }
  return 0;
}
