/*
 * Carries blocks to the pipes of other processes. Send gets a connection from Acquire, and Submit
 * writes the block at once or queues it; Run, on the I/O thread, takes completions from the port,
 * flushes queues, retries busy pipes and prunes dead connections. Each connection has a lock for
 * its state, queue and I/O count, while mapLock_ guards the two containers and is taken before a
 * connection lock, not after. Prune keeps a connection in all_ until its outstanding count is
 * zero, because pending operations point to it. Start must succeed before Send, since connections
 * attach to its port.
 */
#include "Outbound.h"

#include <algorithm>
#include <cstring>

#include "MessageMemory.h"
#include "TransportLimits.h"

namespace {

constexpr ULONG_PTR IoKey = 1;
constexpr ULONG_PTR WakeKey = 0;
constexpr ULONG EntriesPerWait = 64;
constexpr DWORD CancelWaitMs = 5000;

// Enough to write blocks and to keep the liveness read; deliberately without
// FILE_APPEND_DATA, which on a pipe would mean creating instances.
constexpr DWORD ClientAccess =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
// The receiving node may identify this process but never act as it.
constexpr DWORD ClientFlags =
    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

}  // namespace

// The op owns its block from the moment block is set. Submit sets it only once the write is
// pending, so deleting the op of a failed write leaves the caller's block alone.
Outbound::WriteOp::~WriteOp() {
  MessageMemory::Free(block);
}

int Outbound::Start() {
  stopping_.store(false);
  port_.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port_.Valid()) {
    return 0;
  }
  thread_.Reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
  if (!thread_.Valid()) {
    port_.Reset();
    return 0;
  }
  return 1;
}

void Outbound::Stop() {
  if (!thread_.Valid()) {
    return;
  }
  // The flag is set before the wake packet, so the thread finds it on waking from a wait that may
  // have no timeout. The port must stay open until the thread has ended.
  stopping_.store(true);
  PostQueuedCompletionStatus(port_.Get(), 0, WakeKey, nullptr);
  WaitForSingleObject(thread_.Get(), INFINITE);
  thread_.Reset();
  {
    ExclusiveLock hold(mapLock_);
    for (const auto& connection : all_) {
      // The extra reference stays allocated, so the clear below does not destroy the connection,
      // which holds the liveness OVERLAPPED and its byte.
      if (connection->outstanding > 0) {
        // The kernel never gave back its OVERLAPPED: it may still write there.
        new std::shared_ptr<Connection>(connection);
      }
    }
    byPipe_.clear();
    all_.clear();
  }
  port_.Reset();
}

int Outbound::Send(const std::string& pipeName, void* block, uint32_t size) {
  // A second try covers a connection that broke since it was made: the node
  // may have gone, or a new one may have taken the name.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<Connection> connection = Acquire(pipeName);
    if (!connection) {
      return 0;
    }
    switch (Submit(*connection, block, size)) {
      case Outcome::Accepted:
        return 1;
      case Outcome::Full:
        return 0;
      case Outcome::Broken:
        break;
    }
  }
  return 0;
}

std::shared_ptr<Outbound::Connection> Outbound::Acquire(const std::string& pipeName) {
  {
    SharedLock hold(mapLock_);
    auto found = byPipe_.find(pipeName);
    if (found != byPipe_.end()) {
      SharedLock state(found->second->lock);
      if (found->second->state != Connection::State::Dead) {
        return found->second;
      }
    }
  }
  // The lookup is repeated because another thread may have replaced the entry between the two
  // locks. Holding the exclusive lock through the open also keeps two senders from each connecting
  // to the same pipe.
  ExclusiveLock hold(mapLock_);
  auto found = byPipe_.find(pipeName);
  if (found != byPipe_.end()) {
    std::shared_ptr<Connection> connection = found->second;
    bool dead = false;
    {
      SharedLock state(connection->lock);
      dead = connection->state == Connection::State::Dead;
    }
    if (!dead) {
      return connection;
    }
    byPipe_.erase(found);
  }
  // Opening a pipe never waits: it finds a listening instance or fails.
  HANDLE pipe =
      CreateFileA(pipeName.c_str(), ClientAccess, 0, nullptr, OPEN_EXISTING, ClientFlags, nullptr);
  auto connection = std::make_shared<Connection>(pipeName);
  if (pipe != INVALID_HANDLE_VALUE) {
    ExclusiveLock state(connection->lock);
    if (!Attach(*connection, pipe)) {
      return nullptr;
    }
  } else if (GetLastError() == ERROR_PIPE_BUSY) {
    // The node is there but all its instances are taken: the I/O thread
    // connects as soon as one is free; blocks wait in the queue until then.
    connection->retryDelay = TransportLimits::BusyRetryFirstMs;
    connection->retryAt = GetTickCount() + connection->retryDelay;
    // The I/O thread may be waiting without a timeout, so it needs the flag and a wake packet. Its
    // Snapshot takes mapLock_ and so cannot run before the connection is stored below.
    newlyConnecting_.store(true);
    PostQueuedCompletionStatus(port_.Get(), 0, WakeKey, nullptr);
  } else {
    return nullptr;
  }
  byPipe_[pipeName] = connection;
  all_.push_back(connection);
  return connection;
}

bool Outbound::Attach(Connection& connection, HANDLE pipe) {
  connection.pipe.Reset(pipe);
  if (CreateIoCompletionPort(pipe, port_.Get(), IoKey, 0) == nullptr) {
    MarkDead(connection);
    return false;
  }
  // With this mode a call that succeeds at once queues no completion, so its result is settled on
  // the spot; without it even such a call comes back through OnCompleted. Issue uses the flag in
  // the same way.
  connection.skipOnSuccess =
      SetFileCompletionNotificationModes(pipe, FILE_SKIP_COMPLETION_PORT_ON_SUCCESS) != FALSE;
  connection.state = Connection::State::Open;
  connection.liveness = IoOp{};
  connection.liveness.kind = IoOp::Kind::Liveness;
  connection.liveness.connection = &connection;
  ++connection.outstanding;
  if (!ReadFile(pipe, &connection.livenessByte, 1, nullptr, &connection.liveness)) {
    if (GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
      --connection.outstanding;
      MarkDead(connection);
      return false;
    }
  } else if (connection.skipOnSuccess) {
    // A node never writes to its clients: whatever answers is not one.
    --connection.outstanding;
    MarkDead(connection);
    return false;
  }
  return true;
}

Outbound::Outcome Outbound::Submit(Connection& connection, void* block, uint32_t size) {
  ExclusiveLock hold(connection.lock);
  if (connection.state == Connection::State::Dead) {
    return Outcome::Broken;
  }
  // queuedBytes is 64 bits wide, so the sum does not wrap. It leaves out the write in flight, and
  // a block larger than the limit is refused even when the queue is empty.
  if (connection.queuedBytes + size > TransportLimits::BacklogLimit) {
    return Outcome::Full;
  }
  if (connection.state == Connection::State::Connecting || connection.writing ||
      !connection.queue.empty()) {
    connection.queue.emplace_back(block, size);
    connection.queuedBytes += size;
    return Outcome::Accepted;
  }
  auto* op = new WriteOp;
  switch (Issue(connection, op, block, size)) {
    case WriteResult::Done:
      MessageMemory::Free(block);
      return Outcome::Accepted;
    case WriteResult::Pending:
      // Setting this after the write has started works because OnCompleted needs the lock held
      // here before it can delete the op.
      op->block = block;
      return Outcome::Accepted;
    case WriteResult::Failed:
      break;
  }
  // The caller keeps the block and tries a fresh connection.
  MarkDead(connection);
  return Outcome::Broken;
}

// Starts one overlapped write with the connection's lock held and takes over op: it is deleted
// here on Done and Failed, and by OnCompleted after Pending. Callers may touch op afterwards only
// if the result is Pending.
Outbound::WriteResult Outbound::Issue(Connection& connection, WriteOp* op, const void* data,
                                      uint32_t size) {
  op->kind = IoOp::Kind::Write;
  op->connection = &connection;
  ++connection.outstanding;
  const BOOL written = WriteFile(connection.pipe.Get(), data, size, nullptr, op);
  if (written && connection.skipOnSuccess) {
    --connection.outstanding;
    delete op;
    return WriteResult::Done;
  }
  if (written || GetLastError() == ERROR_IO_PENDING) {
    connection.writing = true;
    return WriteResult::Pending;
  }
  --connection.outstanding;
  delete op;
  return WriteResult::Failed;
}

// Sends the queue as batches while writes complete at once; stops at the
// first write that stays in flight. Called with the connection's lock held.
void Outbound::Flush(Connection& connection) {
  while (connection.state == Connection::State::Open && !connection.writing &&
         !connection.queue.empty()) {
    auto* op = new WriteOp;
    const uint32_t firstSize = connection.queue.front().second;
    size_t take = 1;
    uint32_t batchBytes = firstSize;
    // Small blocks of 100, 200 and 300 bytes that fit BatchSize together give take 3 and
    // batchBytes 600, copied to offsets 0, 100 and 300. A large block at the front goes alone, and
    // one further back ends the batch, which keeps the order.
    if (firstSize <= TransportLimits::BatchedBlockMax) {
      while (take < connection.queue.size()) {
        const uint32_t next = connection.queue[take].second;
        if (next > TransportLimits::BatchedBlockMax ||
            batchBytes + next > TransportLimits::BatchSize) {
          break;
        }
        batchBytes += next;
        ++take;
      }
    }
    const void* data = nullptr;
    if (take == 1) {
      op->block = connection.queue.front().first;
      data = op->block;
    } else {
      op->batch.resize(batchBytes);
      uint32_t at = 0;
      for (size_t i = 0; i < take; ++i) {
        std::memcpy(op->batch.data() + at, connection.queue[i].first, connection.queue[i].second);
        at += connection.queue[i].second;
        MessageMemory::Free(connection.queue[i].first);
      }
      data = op->batch.data();
    }
    connection.queue.erase(connection.queue.begin(),
                           connection.queue.begin() + static_cast<std::ptrdiff_t>(take));
    connection.queuedBytes -= batchBytes;
    if (Issue(connection, op, data, batchBytes) == WriteResult::Failed) {
      MarkDead(connection);
    }
  }
}

// With the connection's lock held. Queued blocks can no longer be delivered.
void Outbound::MarkDead(Connection& connection) {
  if (connection.state != Connection::State::Dead) {
    connection.state = Connection::State::Dead;
    deaths_.store(true);
  }
  for (auto& queued : connection.queue) {
    MessageMemory::Free(queued.first);
  }
  connection.queue.clear();
  connection.queuedBytes = 0;
  // Cancelled operations still come back through the port, where OnCompleted lowers outstanding;
  // the last one lets CloseIfQuiet close the pipe.
  if (connection.pipe.Valid() && connection.outstanding > 0) {
    CancelIoEx(connection.pipe.Get(), nullptr);
  }
  CloseIfQuiet(connection);
}

// The handle must outlive the operations, since OnCompleted passes it to GetOverlappedResult.
void Outbound::CloseIfQuiet(Connection& connection) {
  if (connection.state == Connection::State::Dead && connection.outstanding == 0) {
    connection.pipe.Reset();
    deaths_.store(true);  // ready to be forgotten
  }
}

DWORD WINAPI Outbound::ThreadMain(void* self) {
  static_cast<Outbound*>(self)->Run();
  return 0;
}

void Outbound::Run() {
  DWORD stopAt = 0;
  bool cancelled = false;
  DWORD retryIn = INFINITE;
  for (;;) {
    if (newlyConnecting_.exchange(false)) {
      retryIn = TransportLimits::BusyRetryFirstMs;
    }
    DWORD timeout = retryIn;
    if (stopping_.load()) {
      if (stopAt == 0) {
        stopAt = GetTickCount();
      }
      const DWORD waited = GetTickCount() - stopAt;
      // Stopping has two stages: until FlushOnStopMs the connections may drain, then CancelAll
      // marks them dead and up to CancelWaitMs more is allowed for cancelled I/O to come back.
      // Either stage ends early once everything is quiet.
      if (!cancelled && (AllQuiet() || waited >= TransportLimits::FlushOnStopMs)) {
        CancelAll();
        cancelled = true;
      }
      if (cancelled && (AllQuiet() || waited >= TransportLimits::FlushOnStopMs + CancelWaitMs)) {
        return;
      }
      // Waits of at most 10 ms keep the two deadlines checked even when no completion arrives.
      timeout = timeout < 10 ? timeout : 10;
    }
    OVERLAPPED_ENTRY entries[EntriesPerWait];
    ULONG count = 0;
    if (GetQueuedCompletionStatusEx(port_.Get(), entries, EntriesPerWait, &count, timeout, FALSE)) {
      for (ULONG i = 0; i < count; ++i) {
        if (entries[i].lpOverlapped != nullptr) {
          OnCompleted(static_cast<IoOp*>(entries[i].lpOverlapped));
        }
      }
    }
    if (retryIn != INFINITE || stopping_.load()) {
      retryIn = RetryConnecting();
    }
    if (deaths_.exchange(false)) {
      Prune();
    }
  }
}

void Outbound::OnCompleted(IoOp* op) {
  Connection& connection = *op->connection;
  ExclusiveLock hold(connection.lock);
  DWORD bytes = 0;
  const bool ok = GetOverlappedResult(connection.pipe.Get(), op, &bytes, FALSE) != FALSE;
  --connection.outstanding;
  // The liveness op is a member of the connection, so unlike a WriteOp it is not deleted. Its
  // completion, with data or with an error, ends the connection.
  if (op->kind == IoOp::Kind::Liveness) {
    MarkDead(connection);
    return;
  }
  delete static_cast<WriteOp*>(op);
  connection.writing = false;
  if (!ok) {
    MarkDead(connection);
    return;
  }
  Flush(connection);
  CloseIfQuiet(connection);
}

DWORD Outbound::RetryConnecting() {
  DWORD next = INFINITE;
  const DWORD now = GetTickCount();
  for (const auto& connection : Snapshot()) {
    ExclusiveLock hold(connection->lock);
    if (connection->state != Connection::State::Connecting) {
      continue;
    }
    // The signed difference survives the wrap of the tick count: retryAt 5 with now 0xFFFFFFF0
    // gives 21 ms to go, while retryAt 100 with now 105 gives -5, which is due.
    const auto due = static_cast<int32_t>(connection->retryAt - now);
    if (due > 0 && !stopping_.load()) {
      next = std::min<DWORD>(next, static_cast<DWORD>(due));
      continue;
    }
    HANDLE pipe = CreateFileA(connection->pipeName.c_str(), ClientAccess, 0, nullptr, OPEN_EXISTING,
                              ClientFlags, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      if (Attach(*connection, pipe)) {
        Flush(*connection);
      }
    } else if (GetLastError() == ERROR_PIPE_BUSY && !stopping_.load()) {
      // The delay doubles up to BusyRetryMaxMs. While stopping, a pipe that is still busy gets no
      // further try and its queue is freed.
      connection->retryDelay =
          std::min<DWORD>(connection->retryDelay * 2, TransportLimits::BusyRetryMaxMs);
      connection->retryAt = now + connection->retryDelay;
      next = std::min<DWORD>(next, connection->retryDelay);
    } else {
      MarkDead(*connection);  // the node has gone
    }
  }
  return next;
}

void Outbound::Prune() {
  ExclusiveLock hold(mapLock_);
  for (auto it = byPipe_.begin(); it != byPipe_.end();) {
    bool dead = false;
    {
      SharedLock state(it->second->lock);
      dead = it->second->state == Connection::State::Dead;
    }
    it = dead ? byPipe_.erase(it) : std::next(it);
  }
  for (size_t i = 0; i < all_.size();) {
    bool finished = false;
    {
      SharedLock state(all_[i]->lock);
      finished = all_[i]->state == Connection::State::Dead && all_[i]->outstanding == 0;
    }
    if (finished) {
      // The last entry fills the gap and i stays where it is, so the moved entry is examined too.
      all_[i] = all_.back();
      all_.pop_back();
    } else {
      ++i;
    }
  }
}

bool Outbound::AllQuiet() {
  for (const auto& connection : Snapshot()) {
    SharedLock hold(connection->lock);
    // An open connection counts as quiet although its liveness read is pending; a dead one must
    // have every operation back. One that is still connecting is not quiet.
    const bool quiet = connection->state == Connection::State::Dead
                           ? connection->outstanding == 0
                           : connection->state == Connection::State::Open && !connection->writing &&
                                 connection->queue.empty();
    if (!quiet) {
      return false;
    }
  }
  return true;
}

void Outbound::CancelAll() {
  for (const auto& connection : Snapshot()) {
    ExclusiveLock hold(connection->lock);
    MarkDead(*connection);
  }
}

// Copying the shared pointers lets callers lock connections and open pipes without holding
// mapLock_, and keeps each connection alive meanwhile.
std::vector<std::shared_ptr<Outbound::Connection>> Outbound::Snapshot() {
  SharedLock hold(mapLock_);
  return all_;
}
