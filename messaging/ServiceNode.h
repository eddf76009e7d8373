// A named endpoint registered with the messaging library. It sends commands
// and answers the requests that reach it through the dispatcher SvcReceive.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "Command.h"
#include "EventSemaphore.h"
#include "MutexSemaphore.h"

// Posted, without a window, to a waiting sender's thread when its command is
// finished; it only makes the sender's GetMessageA return.
constexpr UINT WakeMessage = WM_USER + 0xEA;

// The 16-bit done word in the frame of a waiting Send: 0 in flight, 1 finished.
using DoneWord = std::atomic<uint16_t>;

// One command in flight.
struct PendingCommand {
  Command* command;
  PendingCommand* next;
  int autoDelete;
  DoneWord* doneFlag;  // null for a send that does not wait
  uint32_t threadId;   // 0 for a send that does not wait
  EventSemaphore* event;
};

// One request block that arrived while the node did not accept requests.
struct HeldMessage {
  void* message;
  uint32_t elapsed;
  HeldMessage* next;
};

class ServiceNode {
 public:
  ServiceNode(const char* name, int rawMode);
  // Deregisters, then frees the held blocks and finishes what is still pending
  // with StatusTimedOut: no reply can reach it any more.
  virtual ~ServiceNode();
  ServiceNode(const ServiceNode&) = delete;
  ServiceNode& operator=(const ServiceNode&) = delete;

  // Hooks. A request handler either fills the reply side or sets
  // FlagReplyDeferred and answers later with SendDeferredReply; 0 asks the
  // dispatching thread to quit.
  virtual int OnRequest(Command* command);
  virtual void OnRunStart();
  virtual void OnRunEnd();
  // Gets every block of a raw-mode node and owns it.
  virtual void OnRawMessage(void* message, uint32_t elapsed);
  virtual int OnTimer();
  // One thread message fetched while Send waits.
  virtual void DispatchWaitMessage(MSG* msg);

  int IsRegistered() const { return registration != 0 ? 1 : 0; }
  int Unregister();
  static int NodeExists(const char* nodeName);
  void Run();
  void SetTimer(uint32_t interval);
  void SetAccepting(int flag);

  // The outcome is the command's status; the result is 0 only for a raw-mode node.
  int Send(Command* command, EventSemaphore* event, int async, int useEnqueue2, int autoDelete);
  int SendAsync(Command* command, int autoDelete, int useEnqueue2);
  int SendAndWait(Command* command);
  int SendAndWaitEvent(Command* command, EventSemaphore* event);
  int SendDeferredReply(Command* command);

  // Finishes a command whose record is already unlinked and whose status is set.
  void CompletePending(PendingCommand* entry);
  // Takes the record out of the pending list; 1 when it was still there.
  // The caller holds listLock.
  int UnlinkPending(PendingCommand* record);

  const char* Name() const { return name; }
  int RawMode() const { return rawMode; }
  int Accepting() const { return accepting.load(); }
  PendingCommand* PendingHead() const { return pending; }
  void SetPendingHead(PendingCommand* head) { pending = head; }
  HeldMessage* HeldHead() const { return held; }
  void SetHeldHead(HeldMessage* head) { held = head; }
  uint32_t TimerInterval() const { return timerInterval; }
  uint32_t TimerRemaining() const { return timerRemaining; }
  void SetTimerRemaining(uint32_t remaining) { timerRemaining = remaining; }
  void LockList() { listLock.Lock(); }
  void UnlockList() { listLock.Unlock(); }
  void LockDispatch() { dispatchLock.Lock(); }
  void UnlockDispatch() { dispatchLock.Unlock(); }

 private:
  int FailSend(Command* command, int autoDelete);
  void FreeHeld();
  void FinishPendingAtDestruction();

  char* name = nullptr;
  uint32_t registration = 0;
  int rawMode;
  // Written by SetAccepting on one thread, read by the dispatcher on another.
  std::atomic<int> accepting{1};
  PendingCommand* pending = nullptr;
  HeldMessage* held = nullptr;
  uint32_t timerInterval = 0;
  uint32_t timerRemaining = 0;
  MutexSemaphore listLock{0};
  MutexSemaphore dispatchLock{0};
};
