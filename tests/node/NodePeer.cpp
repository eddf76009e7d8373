// The other process of the integration tests, over the real library:
//   NodePeer server <name> echo|defer|silent|hold <held count>
//   NodePeer client <server> <name> <requests>
// A server answers until it gets QuitCode; a client sends its requests with
// SendAndWait and checks every reply against its own request.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "EventSemaphore.h"
#include "MessageBlock.h"
#include "PeerProtocol.h"
#include "ServiceNode.h"

namespace {

using namespace PeerProtocol;

// Parameters go back in order and with their own sizes, so a request without any gets an empty
// reply.
void Echo(Command& command) {
  for (uint32_t i = 0; i < command.RequestCount(); ++i) {
    command.AddReplyParam(command.RequestParam(i), command.RequestParamSize(i));
  }
}

// The value travels as its four raw bytes, so a reader has to check the size and copy it back at
// the same width, as RunClient does with its index.
void AddNumber(Command& command, uint32_t value) {
  command.AddReplyParam(&value, sizeof(value));
}

class ServerNode : public ServiceNode {
 public:
  ServerNode(const char* nodeName, const std::string& mode)
      : ServiceNode(nodeName, 0), mode_(mode) {
    // Accepting is switched off before RunServer registers the ready node, so a client that waits
    // for that name finds its first request held.
    if (mode_ == "hold") {
      SetAccepting(0);
    }
    if (mode_ == "defer") {
      // The thread starts in the constructor body, when every member is built. Started from the
      // initializer list, it could use the queue, its lock and its event, which are declared after
      // worker_, before they exist.
      worker_ = std::thread([this] { AnswerLater(); });
    }
  }
  ~ServerNode() override {
    if (worker_.joinable()) {
      // The null command marks the end. It passes through the same queue, so requests posted
      // earlier are still answered, and the join keeps the queue alive until the worker has left
      // it.
      Post(nullptr);
      worker_.join();
    }
    for (Command* command : kept_) {
      delete command;
    }
  }

  int OnRequest(Command* command) override {
    // The count is taken before the increment and covers every request, also CountCode and
    // QuitCode: the first request sees 0, the third sees 2.
    const uint32_t handledBefore = handled_++;
    switch (command->Code()) {
      case QuitCode:
        quit_.Set();
        return 1;
      case CountCode:
        AddNumber(*command, handledBefore);
        return 1;
      default:
        break;
    }
    if (mode_ == "defer" || mode_ == "silent") {
      // The flag has to be set before Post, because the worker may answer and delete the command
      // as soon as it is queued. For the same reason nothing here touches the command after Post.
      command->AddFlags(FlagReplyDeferred);
      if (mode_ == "defer") {
        Post(command);
      } else {
        kept_.push_back(command);
      }
      return 1;
    }
    if (mode_ == "hold") {
      // Where the request stood among the held ones, and when it was handled.
      AddNumber(*command, ArrivalIndex(command->Code()));
      AddNumber(*command, handledBefore);
      return 1;
    }
    Echo(*command);
    return 1;
  }

  // Waits until count requests are held, notes their order, then replays them.
  void ReleaseWhenHeld(uint32_t count) {
    for (;;) {
      // The list of held messages is read under the dispatch lock and only codes are copied, so no
      // record is used once the lock is released.
      LockDispatch();
      std::vector<uint32_t> newestFirst;
      for (HeldMessage* record = HeldHead(); record != nullptr; record = record->next) {
        newestFirst.push_back(BlockCodeOrStatus(record->message));
      }
      UnlockDispatch();
      if (newestFirst.size() >= count) {
        // The list starts with the newest message, so it is reversed: codes 3, 2, 1 become 1, 2,
        // 3, and code 1 gets index 0. This must be stored before SetAccepting(1), since the replay
        // reaches OnRequest, which looks the codes up.
        arrival_.assign(newestFirst.rbegin(), newestFirst.rend());
        break;
      }
      Sleep(5);
    }
    SetAccepting(1);
  }

  // The limit is two minutes, so a server whose test never sends QuitCode still ends, with its own
  // exit code.
  int WaitForQuit() { return quit_.Wait(120000) != 0 ? ExitDone : ExitNoQuit; }

 private:
  // Requests are told apart by code alone, so held requests need distinct codes; for a repeated
  // one the first position is returned. A code outside the snapshot gives 0xFFFFFFFF.
  uint32_t ArrivalIndex(uint32_t code) const {
    for (uint32_t i = 0; i < arrival_.size(); ++i) {
      if (arrival_[i] == code) {
        return i;
      }
    }
    return 0xFFFFFFFFu;
  }

  void Post(Command* command) {
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      queue_.push_back(command);
    }
    queued_.Set();
  }

  // Answers deferred requests from a thread of its own, a little later.
  void AnswerLater() {
    for (;;) {
      queued_.Wait();
      Command* command = nullptr;
      {
        std::lock_guard<std::mutex> lock(queueLock_);
        if (queue_.empty()) {
          // The event is reset only when the queue is found empty, still under the lock. Post
          // pushes under that lock and sets the event afterwards, so a command queued right after
          // this check wakes the worker again.
          queued_.Reset();
          continue;
        }
        command = queue_.front();
        queue_.pop_front();
      }
      if (command == nullptr) {
        return;
      }
      Sleep(20);
      Echo(*command);
      // A result of 0 leaves the command with this thread, which then has to delete it; otherwise
      // it must not be touched any more.
      if (SendDeferredReply(command) == 0) {
        delete command;
      }
    }
  }

  std::string mode_;
  EventSemaphore quit_{0};
  uint32_t handled_ = 0;
  std::vector<uint32_t> arrival_;
  std::vector<Command*> kept_;
  std::thread worker_;
  std::mutex queueLock_;
  std::deque<Command*> queue_;
  EventSemaphore queued_{0};
};

int RunServer(const char* name, const std::string& mode, uint32_t heldCount) {
  ServerNode server(name, mode);
  if (server.IsRegistered() == 0) {
    return ExitNotRegistered;
  }
  const std::string readyName = ReadyName(name);
  // The ready node comes after the server is registered but before ReleaseWhenHeld. Clients send
  // nothing until they see this name, so registering it after the wait would leave both sides
  // waiting for each other.
  ServiceNode ready(readyName.c_str(), 0);
  if (mode == "hold") {
    server.ReleaseWhenHeld(heldCount);
  }
  return server.WaitForQuit();
}

int WaitForNode(const char* name) {
  // 2000 attempts with 10 ms between them give the node at least 20 seconds to appear.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    if (ServiceNode::NodeExists(name) != 0) {
      return 1;
    }
    Sleep(10);
  }
  return 0;
}

int RunClient(const char* server, const char* name, uint32_t requests) {
  ServiceNode node(name, 0);
  if (node.IsRegistered() == 0 || WaitForNode(ReadyName(server).c_str()) == 0) {
    return ExitNotRegistered;
  }
  const size_t nameSize = std::strlen(name);
  for (uint32_t i = 0; i < requests; ++i) {
    Command command(EchoCode);
    command.SetDestination(server);
    command.AddRequestParam(name, static_cast<uint32_t>(nameSize));
    command.AddRequestParam(&i, sizeof(i));
    node.SendAndWait(&command);
    // The preset can't match a real index, since i stays below requests, so a reply with a missing
    // or wrongly sized second parameter fails the check below.
    uint32_t echoed = 0xFFFFFFFFu;
    if (command.ReplyParamSize(1) == sizeof(echoed)) {
      std::memcpy(&echoed, command.ReplyParam(1), sizeof(echoed));
    }
    // The size of the first parameter is compared before its bytes, so memcmp reads no further
    // than the reply's data.
    if (command.Status() != 0 || command.ReplyCount() != 2 || echoed != i ||
        command.ReplyParamSize(0) != nameSize ||
        std::memcmp(command.ReplyParam(0), name, nameSize) != 0) {
      std::fprintf(stderr, "%s: request %u got status %08x, %u parameters\n", name, i,
                   command.Status(), command.ReplyCount());
      return ExitWrongReply;
    }
  }
  return ExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so four arguments means the role and its three values.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "server") {
    return RunServer(args[1].c_str(), args[2], static_cast<uint32_t>(std::atoi(args[3].c_str())));
  }
  if (args.size() == 4 && args[0] == "client") {
    return RunClient(args[1].c_str(), args[2].c_str(),
                     static_cast<uint32_t>(std::atoi(args[3].c_str())));
  }
  return ExitBadArguments;
}
