// One server instance of a node's pipe: it waits for a client (event-driven,
// so the node thread can wait for several at once), then reads the client's
// messages with completion routines on the node thread and appends every
// well-formed block to the node's ready list.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "UniqueHandle.h"

class InboundPipe {
 public:
  enum class State { Listening, Reading, Closed };

  // first: the instance that claims the name (FILE_FLAG_FIRST_PIPE_INSTANCE).
  // Null when the instance cannot be created.
  static std::unique_ptr<InboundPipe> Create(const std::string& pipeName, bool first,
                                             SECURITY_ATTRIBUTES* security,
                                             std::deque<void*>& ready);
  ~InboundPipe();
  InboundPipe(const InboundPipe&) = delete;
  InboundPipe& operator=(const InboundPipe&) = delete;

  // Starts waiting for a client. State() then tells whether one is already
  // there (Reading), whether to wait for ConnectEvent() (Listening), or
  // whether the instance failed (Closed).
  void Listen();
  HANDLE ConnectEvent() const { return connectEvent_.Get(); }
  // After ConnectEvent() was signalled: starts reading, or closes.
  void OnConnectSignalled();
  State CurrentState() const { return state_; }

  // After a whole message: the next read waits until the node has delivered
  // what it holds, so that on the way to a reply nothing else comes first.
  bool WantsRead() const { return state_ == State::Reading && wantsRead_; }
  void ResumeReading();

  // Cancels whatever is outstanding. A listening instance is done at once;
  // a reading one once its completion routine has run (IsIdle()).
  void Cancel();
  bool IsIdle() const { return !readOutstanding_; }

 private:
  enum class ReadPart { Message, LargeRest, Draining };

  InboundPipe(HANDLE pipe, HANDLE connectEvent, std::deque<void*>& ready);
  void StartReading();
  void Read(void* into, uint32_t size, ReadPart part);
  void Close();
  static void WINAPI ReadDone(DWORD error, DWORD bytes, OVERLAPPED* overlapped);
  void OnRead(DWORD error, DWORD bytes);
  void OnMessageStart(DWORD error, DWORD bytes);
  void OnLargeRest(DWORD error, DWORD bytes);
  void DropLarge();

  UniqueHandle pipe_;
  UniqueHandle connectEvent_;
  OVERLAPPED connectOverlapped_{};
  OVERLAPPED readOverlapped_{};
  std::deque<void*>& ready_;
  State state_ = State::Listening;
  ReadPart part_ = ReadPart::Message;
  bool readOutstanding_ = false;
  bool wantsRead_ = false;
  std::vector<uint8_t> buffer_;
  // A block larger than the buffer, read straight into its own memory.
  void* large_ = nullptr;
  uint32_t largeSize_ = 0;
  uint32_t largeHave_ = 0;
};
