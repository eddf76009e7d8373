/*
 * Drives one overlapped, message-mode pipe instance as a state machine. Listen or
 * OnConnectSignalled leads to StartReading, Read issues the ReadFileEx, and ReadDone brings the
 * result to OnRead, which picks the handler by part_. A message that fits buffer_ is split into
 * blocks there; a larger one is copied to large_ and the rest is read straight into that block, or
 * it is drained if it cannot be kept. Completion routines run only while the thread that issued
 * the read waits alertably, so that same thread must do both.
 */
#include "InboundPipe.h"

#include <cstring>

#include "DroppedBlocks.h"
#include "MessageBatch.h"
#include "MessageBlock.h"
#include "MessageMemory.h"
#include "TransportLimits.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

// The instance keeps a reference to ready, so the deque must outlive it.
std::unique_ptr<InboundPipe> InboundPipe::Create(const std::string& pipeName, bool first,
                                                 SECURITY_ATTRIBUTES* security,
                                                 std::deque<void*>& ready) {
  // Windows refuses a first instance of a name that exists; Wine does not
  // enforce the flag, which is why the name mutex owns the name.
  const DWORD openMode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const DWORD pipeMode =
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                                 4096, TransportLimits::BatchSize, 0, security);
  if (pipe == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  // Manual-reset, as overlapped calls expect: an auto-reset event could be consumed by the node's
  // wait before GetOverlappedResult looks at it.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    CloseHandle(pipe);
    return nullptr;
  }
  return std::unique_ptr<InboundPipe>(new InboundPipe(pipe, event, ready));
}

InboundPipe::InboundPipe(HANDLE pipe, HANDLE connectEvent, std::deque<void*>& ready)
    : pipe_(pipe), connectEvent_(connectEvent), ready_(ready) {
  // ReadFileEx leaves hEvent to the caller: it leads the routine back here.
  readOverlapped_.hEvent = this;
}

// Must not run while a read is outstanding, since the kernel would still write into buffer_ or
// large_; owners check IsIdle() first.
InboundPipe::~InboundPipe() {
  MessageMemory::Free(large_);
}

void InboundPipe::Listen() {
  connectOverlapped_ = OVERLAPPED{};
  connectOverlapped_.hEvent = connectEvent_.Get();
  ResetEvent(connectEvent_.Get());
  state_ = State::Listening;
  if (ConnectNamedPipe(pipe_.Get(), &connectOverlapped_)) {
    StartReading();
    return;
  }
  switch (GetLastError()) {
    case ERROR_IO_PENDING:
      return;
    // The client came between the creation of the pipe and this call. The event will not be
    // signalled for it, so reading has to start here.
    case ERROR_PIPE_CONNECTED:
    case ERROR_NO_DATA:  // the client wrote and left already; its data is still there
      StartReading();
      return;
    default:
      Close();
  }
}

void InboundPipe::OnConnectSignalled() {
  DWORD bytes = 0;
  if (GetOverlappedResult(pipe_.Get(), &connectOverlapped_, &bytes, FALSE) ||
      GetLastError() == ERROR_NO_DATA || GetLastError() == ERROR_PIPE_CONNECTED) {
    StartReading();
    return;
  }
  Close();
}

void InboundPipe::ResumeReading() {
  if (WantsRead()) {
    StartReading();
  }
}

void InboundPipe::StartReading() {
  state_ = State::Reading;
  wantsRead_ = false;
  // Allocated when the first client arrives, so an instance that merely listens holds no batch
  // buffer.
  if (buffer_.empty()) {
    buffer_.resize(TransportLimits::BatchSize);
  }
  Read(buffer_.data(), TransportLimits::BatchSize, ReadPart::Message);
}

void InboundPipe::Read(void* into, uint32_t size, ReadPart part) {
  part_ = part;
  // Clearing the structure for the next read would also wipe the pointer ReadDone needs to find
  // this object, so it is saved and put back.
  HANDLE self = readOverlapped_.hEvent;
  readOverlapped_ = OVERLAPPED{};
  readOverlapped_.hEvent = self;
  // A message larger than the buffer may complete at once with the warning
  // ERROR_MORE_DATA: the call then reports failure, yet the routine runs.
  if (!ReadFileEx(pipe_.Get(), into, size, &readOverlapped_, ReadDone) &&
      GetLastError() != ERROR_MORE_DATA) {
    DropLarge();
    Close();
    return;
  }
  readOutstanding_ = true;
}

void InboundPipe::Close() {
  state_ = State::Closed;
}

void InboundPipe::Cancel() {
  if (state_ == State::Listening) {
    CancelIoEx(pipe_.Get(), &connectOverlapped_);
    DWORD bytes = 0;
    // Blocks until the cancelled connect has settled; after that the kernel no longer uses
    // connectOverlapped_ and the instance may be destroyed.
    GetOverlappedResult(pipe_.Get(), &connectOverlapped_, &bytes, TRUE);
  } else if (readOutstanding_) {
    CancelIoEx(pipe_.Get(), &readOverlapped_);
  }
  state_ = State::Closed;
}

void WINAPI InboundPipe::ReadDone(DWORD error, DWORD bytes, OVERLAPPED* overlapped) {
  static_cast<InboundPipe*>(overlapped->hEvent)->OnRead(error, bytes);
}

void InboundPipe::OnRead(DWORD error, DWORD bytes) {
  // Cleared before the handlers run, because they may issue the next read, which sets it again.
  readOutstanding_ = false;
  if (state_ == State::Closed) {
    DropLarge();
    return;
  }
  switch (part_) {
    case ReadPart::Message:
      OnMessageStart(error, bytes);
      return;
    case ReadPart::LargeRest:
      OnLargeRest(error, bytes);
      return;
    case ReadPart::Draining:
      // Each pass overwrites buffer_ with more of the unwanted message until its end is reached,
      // so that the next normal read starts on a message boundary.
      if (error == ERROR_MORE_DATA) {
        Read(buffer_.data(), TransportLimits::BatchSize, ReadPart::Draining);
      } else if (error == 0) {
        StartReading();
      } else {
        Close();
      }
      return;
  }
}

void InboundPipe::OnMessageStart(DWORD error, DWORD bytes) {
  if (error == 0) {
    MessageBatch::Split(buffer_.data(), bytes, ready_);
    // Split has copied the blocks out, so buffer_ may be reused as soon as the node calls
    // ResumeReading.
    wantsRead_ = true;
    return;
  }
  if (error != ERROR_MORE_DATA) {
    Close();  // the client is gone (or the read was cancelled)
    return;
  }
  // A message larger than the buffer holds exactly one block.
  const uint32_t total = BlockTotalSize(buffer_.data());
  // The claimed size must exceed what has arrived, or the subtraction below would leave nothing to
  // read. With 4096 bytes here and a claim of 10000, the second read asks for 5904. A claim
  // outside the range leaves large_ null and takes the drop path.
  if (total > bytes && total <= TransportLimits::MaxBlockSize) {
    large_ = MessageMemory::Allocate(total);
  }
  if (large_ == nullptr) {
    DroppedBlocks::Count();
    Read(buffer_.data(), TransportLimits::BatchSize, ReadPart::Draining);
    return;
  }
  std::memcpy(large_, buffer_.data(), bytes);
  largeSize_ = total;
  largeHave_ = bytes;
  Read(static_cast<uint8_t*>(large_) + bytes, total - bytes, ReadPart::LargeRest);
}

void InboundPipe::OnLargeRest(DWORD error, DWORD bytes) {
  if (error == ERROR_MORE_DATA) {
    // The message is longer than its block claims.
    DropLarge();
    DroppedBlocks::Count();
    Read(buffer_.data(), TransportLimits::BatchSize, ReadPart::Draining);
    return;
  }
  if (error != 0) {
    DropLarge();
    Close();
    return;
  }
  largeHave_ += bytes;
  // A message that ends early completes without an error, so the byte count has to be compared as
  // well as the block's form.
  if (largeHave_ == largeSize_ && IsWellFormedBlock(large_, largeSize_)) {
    ready_.push_back(large_);
    // The ready list owns the block now; clearing the pointer keeps DropLarge and the destructor
    // from freeing it.
    large_ = nullptr;
  } else {
    DropLarge();
    DroppedBlocks::Count();
  }
  StartReading();
}

void InboundPipe::DropLarge() {
  MessageMemory::Free(large_);
  large_ = nullptr;
}
