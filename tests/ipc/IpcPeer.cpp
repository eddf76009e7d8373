// The other process of the library's tests, over the real library:
//   IpcPeer register <name> <hold ms>   exit 10 when registered (held, then
//                                       deleted), 20 when refused
//   IpcPeer echo <name>                 answers every request with its echo
//                                       (IpcTestSupport.h) until PeerCode::Quit
//   IpcPeer hang <name>                 never returns from the first callback
//                                       for a block
//   IpcPeer sender <hub> <name> <count> sends count requests to hub, exit 0
//                                       when every reply came exactly once and
//                                       in order
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "IpcTestSupport.h"
#include "MessageBlock.h"

namespace {

// Upper bound on the waits in RunEcho and RunSender, so a peer left behind by its test ends them
// after two minutes.
constexpr DWORD LifetimeMs = 120000;

// Manual-reset event that carries the quit request from the node's callback to RunEcho on the main
// thread, which then deletes the node outside the callback.
HANDLE quitEvent = nullptr;

// The callback owns each block it gets and frees it on the way out. A call without a block has
// nothing to answer.
int IPC_CALL EchoReceive(void* /*node*/, void* block, uint32_t /*elapsed*/) {
  if (block == nullptr) {
    return 0;
  }
  // Only requests are answered. A reply is just freed, so two echoing nodes could not bounce a
  // block between them forever.
  if (BlockKind(block) == KindRequest) {
    const uint32_t code = BlockCodeOrStatus(block);
    if (code == PeerCode::ExitAbruptly) {
      // Ends the process from inside the callback, so neither DeleteSvcNode nor TermApplication is
      // reached.
      ExitProcess(3);
    }
    if (code == PeerCode::Quit) {
      SetEvent(quitEvent);
    } else if (void* reply = MakeEchoReply(block)) {
      // An accepted reply belongs to the library; a refused one still belongs to this callback.
      // The reply is built before the request is freed because MakeEchoReply reads from it.
      if (!EnqueueMessage(reply)) {
        FreeMessage(reply);
      }
    }
  }
  FreeMessage(block);
  return 0;
}

int IPC_CALL HangReceive(void* /*node*/, void* block, uint32_t /*elapsed*/) {
  if (block != nullptr) {
    Sleep(INFINITE);
  }
  return 0;
}

int RunRegister(const char* name, DWORD holdMs) {
  if (!CreateSvcNode(name, nullptr, EchoReceive)) {
    return PeerExit::Refused;
  }
  Sleep(holdMs);
  DeleteSvcNode(name);
  return PeerExit::Registered;
}

// Serves both echo and hang mode. HangReceive never sets quitEvent, so in hang mode the wait runs
// its full length unless the process is killed first.
int RunEcho(const char* name, ReceiveCallback receive) {
  if (!CreateSvcNode(name, nullptr, receive)) {
    return PeerExit::Refused;
  }
  const DWORD waited = WaitForSingleObject(quitEvent, LifetimeMs);
  DeleteSvcNode(name);
  return waited == WAIT_OBJECT_0 ? PeerExit::Done : PeerExit::Failed;
}

struct Sender {
  uint32_t count = 0;
  // One flag per sequence number. Atomics cannot be moved, so the vector is built at its full size
  // instead of growing.
  std::vector<std::atomic<uint8_t>> seen;
  std::atomic<uint32_t> replies{0};
  uint32_t next = 0;  // only the node's thread touches it
  std::atomic<bool> wrong{false};
  HANDLE done = nullptr;
};

int IPC_CALL SenderReceive(void* node, void* block, uint32_t /*elapsed*/) {
  if (block == nullptr) {
    return 0;
  }
  auto& sender = *static_cast<Sender*>(node);
  const uint32_t sequence = BlockSequence(block);
  // The range check must come before the index into seen. With count 3, replies 0, 2, 1 leave only
  // the first one counted: 2 arrives while next is 1, then 1 arrives while next is 3. The done
  // event then stays unset and RunSender waits until its time is up.
  if (BlockKind(block) != KindReply || sequence >= sender.count ||
      sender.seen[sequence].exchange(1) != 0 || sequence != sender.next) {
    sender.wrong.store(true);
  } else if (sender.replies.fetch_add(1) + 1 == sender.count) {
    SetEvent(sender.done);
  }
  sender.next = sequence + 1;
  FreeMessage(block);
  return 0;
}

// The count must be at least 1, since only a counted reply sets done. The node exists before the
// first request goes out, so replies have somewhere to arrive, and it is deleted before each later
// return because its callback uses the local sender.
int RunSender(const char* hub, const char* name, uint32_t count) {
  Sender sender;
  sender.count = count;
  sender.seen = std::vector<std::atomic<uint8_t>>(count);
  sender.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!CreateSvcNode(name, &sender, SenderReceive)) {
    return PeerExit::Refused;
  }
  const std::vector<uint8_t> payload(24, 0x5A);
  for (uint32_t i = 0; i < count; ++i) {
    void* block = MakeBlock({KindRequest, 0x1234, i, name, hub, {payload}});
    if (block == nullptr || !EnqueueMessage(block)) {
      FreeMessage(block);
      std::fprintf(stderr, "sender %s: block %u refused\n", name, i);
      DeleteSvcNode(name);
      return PeerExit::Failed;
    }
  }
  const DWORD waited = WaitForSingleObject(sender.done, LifetimeMs);
  DeleteSvcNode(name);
  // Both checks are needed: replies 0, 0, 1, 2 for a count of 3 still reach three good ones and
  // set done, but the repeated 0 has set wrong.
  if (waited != WAIT_OBJECT_0 || sender.wrong.load()) {
    std::fprintf(stderr, "sender %s: %u of %u replies, wrong %d\n", name, sender.replies.load(),
                 count, sender.wrong.load() ? 1 : 0);
    return PeerExit::Failed;
  }
  return PeerExit::Done;
}

}  // namespace

int main(int argc, char** argv) {
  quitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // With too few arguments InitApplication is not called, so this return has no TermApplication to
  // make up for.
  if (argc < 3 || !InitApplication()) {
    return PeerExit::Failed;
  }
  const std::string mode = argv[1];
  // Stays the result for an unknown mode or a wrong number of arguments.
  int result = PeerExit::Failed;
  if (mode == "register" && argc == 4) {
    result = RunRegister(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
  } else if (mode == "echo") {
    result = RunEcho(argv[2], EchoReceive);
  } else if (mode == "hang") {
    result = RunEcho(argv[2], HangReceive);
  } else if (mode == "sender" && argc == 5) {
    result = RunSender(argv[2], argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
  }
  TermApplication();
  return result;
}
