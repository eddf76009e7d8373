/*
 * Runs one node on a thread of its own, which gathers blocks from the pipes and from Post and
 * hands them to the program's callback, along with periodic ticks. Start returns once the pipes
 * listen, callbacks wait for Go, and Stop followed by Join ends the thread. While it runs, the
 * thread alone uses ready_, pipes_ and the tick times, so these need no lock; local_ and
 * localBytes_ are shared with posting threads under localLock_. A callback may itself stop the
 * node and tear it down, so stopping_ is tested again after callbacks.
 */
#include "Node.h"

#include "MessageMemory.h"
#include "TransportLimits.h"

namespace {

// A pipe instance that cannot be created is tried again after this long.
constexpr uint32_t ListenRetryMs = 50;
// Windows keeps a pipe name while a client of a closed instance still holds
// its handle; a sender closes such a handle as soon as it sees the break.
constexpr int FirstInstanceAttempts = 40;
constexpr DWORD FirstInstanceRetryMs = 5;
// How long a torn-down node waits for the kernel to give back its buffers.
constexpr DWORD CancelWaitMs = 5000;

}  // namespace

Node::Node(Identity identity, UniqueHandle nameMutex, SECURITY_ATTRIBUTES* pipeSecurity,
           uint32_t tickMs)
    : identity_(std::move(identity)),
      nameMutex_(std::move(nameMutex)),
      pipeSecurity_(pipeSecurity),
      tickMs_(tickMs) {}

Node::~Node() {
  if (thread_.Valid() && !IsCurrentThread() && !HasEnded()) {
    Stop();
    Join();
  }
  for (void* block : ready_) {
    MessageMemory::Free(block);
  }
  // Post does not look at stopping_, so blocks may have arrived after TearDown emptied the list.
  for (void* block : local_) {
    MessageMemory::Free(block);
  }
}

// On 0 a thread that was created has already ended, so the caller may drop the node at once.
int Node::Start() {
  startedEvent_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  goEvent_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  wakeEvent_.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  if (!startedEvent_.Valid() || !goEvent_.Valid() || !wakeEvent_.Valid()) {
    return 0;
  }
  thread_.Reset(CreateThread(nullptr, 0, ThreadMain, this, 0, &threadId_));
  if (!thread_.Valid()) {
    return 0;
  }
  // The thread writes started_ before it sets this event, which makes the read below valid.
  WaitForSingleObject(startedEvent_.Get(), INFINITE);
  if (!started_) {
    WaitForSingleObject(thread_.Get(), INFINITE);
    return 0;
  }
  return 1;
}

void Node::Go() {
  SetEvent(goEvent_.Get());
}

// On 1 the node owns the block; on 0, when the backlog limit would be exceeded, it stays with the
// caller.
int Node::Post(void* block, uint32_t size) {
  bool wasEmpty = false;
  {
    ExclusiveLock hold(localLock_);
    if (localBytes_ + size > TransportLimits::BacklogLimit) {
      return 0;
    }
    wasEmpty = local_.empty();
    local_.push_back(block);
    localBytes_ += size;
  }
  // One signal covers a whole run of posts, because Deliver takes the entire list. A signal set
  // before the thread waits is kept by the event.
  if (wasEmpty) {
    SetEvent(wakeEvent_.Get());
  }
  return 1;
}

void Node::Stop() {
  // Set before the events, so that a thread woken by them sees it, even one still waiting for Go.
  stopping_.store(true);
  SetEvent(goEvent_.Get());
  // Called from the node's own callback: nobody else can tear down while this thread is busy here,
  // so it happens now and Run ends once the callback returns.
  if (IsCurrentThread()) {
    if (!tornDown_) {
      TearDown();
    }
    return;
  }
  SetEvent(wakeEvent_.Get());
}

void Node::Join() const {
  if (thread_.Valid() && !IsCurrentThread()) {
    WaitForSingleObject(thread_.Get(), INFINITE);
  }
}

bool Node::HasEnded() const {
  return !thread_.Valid() || WaitForSingleObject(thread_.Get(), 0) == WAIT_OBJECT_0;
}

DWORD WINAPI Node::ThreadMain(void* self) {
  static_cast<Node*>(self)->Run();
  return 0;
}

void Node::Run() {
  started_ = OpenListeners();
  SetEvent(startedEvent_.Get());
  if (!started_) {
    TearDown();
    return;
  }
  // Gives the creator time to register the node, so that a callback can already find it by name.
  WaitForSingleObject(goEvent_.Get(), INFINITE);
  lastTick_ = clock_.Now();
  nextTick_ = lastTick_ + tickMs_ * clock_.CountsPerMs();
  while (!stopping_.load()) {
    Deliver();
    TickIfDue();
    if (stopping_.load()) {
      break;
    }
    for (auto& pipe : pipes_) {
      pipe->ResumeReading();
    }
    if (stopping_.load()) {
      break;
    }
    CloseFinished();
    KeepListening();
    WaitOnce();
  }
  if (!tornDown_) {
    TearDown();
  }
}

int Node::OpenListeners() {
  std::unique_ptr<InboundPipe> first;
  // At most 40 tries with 39 pauses of 5 ms, about 195 ms, before the name counts as taken.
  for (int attempt = 0; attempt < FirstInstanceAttempts && !first; ++attempt) {
    if (attempt > 0) {
      Sleep(FirstInstanceRetryMs);
    }
    first = InboundPipe::Create(identity_.pipeName, true, pipeSecurity_, ready_);
  }
  if (!first) {
    return 0;
  }
  pipes_.push_back(std::move(first));
  for (int i = 1; i < TransportLimits::ListeningInstances; ++i) {
    auto more = InboundPipe::Create(identity_.pipeName, false, pipeSecurity_, ready_);
    if (!more) {
      return 0;
    }
    pipes_.push_back(std::move(more));
  }
  for (auto& pipe : pipes_) {
    pipe->Listen();
    if (pipe->CurrentState() == InboundPipe::State::Closed) {
      return 0;
    }
  }
  return 1;
}

void Node::KeepListening() {
  int listening = 0;
  for (const auto& pipe : pipes_) {
    listening += pipe->CurrentState() == InboundPipe::State::Listening ? 1 : 0;
  }
  if (listening >= TransportLimits::ListeningInstances || clock_.Now() < retryListenAt_) {
    return;
  }
  while (listening < TransportLimits::ListeningInstances &&
         pipes_.size() < TransportLimits::MaxInstances) {
    auto pipe = InboundPipe::Create(identity_.pipeName, false, pipeSecurity_, ready_);
    if (!pipe) {
      retryListenAt_ = clock_.Now() + ListenRetryMs * clock_.CountsPerMs();
      return;
    }
    pipe->Listen();
    if (pipe->CurrentState() == InboundPipe::State::Closed) {
      retryListenAt_ = clock_.Now() + ListenRetryMs * clock_.CountsPerMs();
      return;
    }
    // A client may have connected at once; that instance is reading, does not count as listening,
    // and the loop makes another.
    listening += pipe->CurrentState() == InboundPipe::State::Listening ? 1 : 0;
    pipes_.push_back(std::move(pipe));
  }
}

void Node::WaitOnce() {
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  InboundPipe* owners[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  handles[count] = wakeEvent_.Get();
  owners[count++] = nullptr;
  for (const auto& pipe : pipes_) {
    if (pipe->CurrentState() == InboundPipe::State::Listening && count < MAXIMUM_WAIT_OBJECTS) {
      handles[count] = pipe->ConnectEvent();
      owners[count++] = pipe.get();
    }
  }
  DWORD timeout = MsUntilTick();
  // A failed creation is pending retry, so the wait is cut to 50 ms even when the next tick is
  // further off.
  if (retryListenAt_ != 0 && timeout > ListenRetryMs) {
    timeout = ListenRetryMs;
  }
  // Alertable: the completion routines of the reads run here, on this thread.
  const DWORD result = WaitForMultipleObjectsEx(count, handles, FALSE, timeout, TRUE);
  // Index 0 is the wake event, whose blocks the next Deliver picks up. Timeouts and finished
  // completion routines give results outside this range and need nothing here either.
  if (result > WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
    owners[result - WAIT_OBJECT_0]->OnConnectSignalled();
  }
}

void Node::Deliver() {
  {
    // Held just for the move: a callback that posts to its own node would otherwise deadlock on
    // the lock.
    ExclusiveLock hold(localLock_);
    for (void* block : local_) {
      ready_.push_back(block);
    }
    local_.clear();
    localBytes_ = 0;
  }
  while (!ready_.empty() && !stopping_.load()) {
    void* block = ready_.front();
    ready_.pop_front();
    DeliverBlock(block);
    // Checked after each block, so that a long backlog does not hold up the ticks.
    TickIfDue();
  }
}

void Node::DeliverBlock(void* block) {
  if (stopping_.load()) {
    MessageMemory::Free(block);
    return;
  }
  // The callback takes over the block; the node does not free it afterwards.
  identity_.callback(identity_.programNode, block, 0);
}

void Node::TickIfDue() {
  const uint64_t now = clock_.Now();
  if (now < nextTick_ || stopping_.load()) {
    return;
  }
  // Whole milliseconds; the remainder stays in lastTick_, so the elapsed
  // values add up to the real time.
  const uint64_t perMs = clock_.CountsPerMs();
  // With 10000 counts per ms, lastTick_ 0 and now 1234567, elapsed is 123 and lastTick_ becomes
  // 1230000; the other 4567 counts go into the next tick. Missed ticks are merged into one call
  // with a larger value.
  const uint64_t elapsed = (now - lastTick_) / perMs;
  lastTick_ += elapsed * perMs;
  nextTick_ = lastTick_ + tickMs_ * perMs;
  identity_.callback(identity_.programNode, nullptr,
                     static_cast<uint32_t>(elapsed > 0xFFFFFFFFu ? 0xFFFFFFFFu : elapsed));
}

DWORD Node::MsUntilTick() const {
  const uint64_t now = clock_.Now();
  if (now >= nextTick_) {
    return 0;
  }
  const uint64_t perMs = clock_.CountsPerMs();
  // Rounds up: at 10000 counts per ms, 10001 counts left give 2 ms. Rounding down would turn the
  // last fraction into waits of 0 and a busy loop.
  return static_cast<DWORD>((nextTick_ - now + perMs - 1) / perMs);
}

void Node::CloseFinished() {
  for (size_t i = 0; i < pipes_.size();) {
    // A closed instance with a read outstanding is kept, since the kernel still uses its buffer
    // until the routine has run.
    if (pipes_[i]->CurrentState() == InboundPipe::State::Closed && pipes_[i]->IsIdle()) {
      pipes_.erase(pipes_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (retryListenAt_ != 0 && clock_.Now() >= retryListenAt_) {
    retryListenAt_ = 0;
  }
}

// Must run on the node thread, because the completion routines of the cancelled reads are queued
// to it.
void Node::TearDown() {
  tornDown_ = true;
  for (auto& pipe : pipes_) {
    pipe->Cancel();
  }
  const DWORD start = GetTickCount();
  for (;;) {
    bool idle = true;
    for (const auto& pipe : pipes_) {
      idle = idle && pipe->IsIdle();
    }
    // Unsigned subtraction survives the wrap of GetTickCount: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (idle || GetTickCount() - start > CancelWaitMs) {
      break;
    }
    // The cancelled reads end in their completion routines, run here.
    SleepEx(10, TRUE);
  }
  for (auto& pipe : pipes_) {
    if (!pipe->IsIdle()) {
      // The kernel may still write into its buffer: never free it.
      pipe.release();
    }
  }
  pipes_.clear();
  for (void* block : ready_) {
    MessageMemory::Free(block);
  }
  ready_.clear();
  {
    ExclusiveLock hold(localLock_);
    for (void* block : local_) {
      MessageMemory::Free(block);
    }
    local_.clear();
    localBytes_ = 0;
  }
  // Last: the name is free only when no pipe instance of it is left.
  nameMutex_.Reset();
  // Set after the mutex is closed, so whoever sees it true knows that this node has given the name
  // back.
  released_.store(true);
}
