// Commands, nodes and blocks for the node and dispatch tests over FakeLibrary.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "FakeLibrary.h"
#include "MessageBlock.h"
#include "MessageTestAllocator.h"
#include "ServiceNode.h"

// What happened to a command, kept outside it so it survives the deletion.
struct CommandProbe {
  int completions = 0;
  int deletions = 0;
  uint32_t statusAtCompletion = 0;
  // Runs last in OnComplete, so it already sees the updated count and status.
  std::function<void()> onComplete;
};

class ProbeCommand : public Command {
 public:
  // Only a reference is kept, so the probe has to outlive the command, also one that the node
  // deletes itself.
  ProbeCommand(uint32_t code, CommandProbe& probe) : Command(code), probe_(probe) {}
  ~ProbeCommand() override { ++probe_.deletions; }
  void OnComplete() override {
    ++probe_.completions;
    // The status is copied now because an autoDelete command is gone soon after its completion.
    probe_.statusAtCompletion = Status();
    if (probe_.onComplete) {
      probe_.onComplete();
    }
  }

 private:
  CommandProbe& probe_;
};

// A node whose hooks the test scripts.
class TestNode : public ServiceNode {
 public:
  explicit TestNode(const char* nodeName, int raw = 0) : ServiceNode(nodeName, raw) {}
  // OnRawMessage keeps the blocks it is given, so they are freed here; otherwise the fixture would
  // count them as leaked.
  ~TestNode() override {
    for (void* block : rawMessages) {
      FreeMessage(block);
    }
  }

  int OnRequest(Command* command) override {
    // The code is noted before the script runs, since a script may take the command over and
    // delete it. Without a script the request counts as handled, with no reply parameters added.
    requestCodes.push_back(command->Code());
    return onRequest ? onRequest(command) : 1;
  }
  int OnTimer() override {
    ++timerFirings;
    return 1;
  }
  void OnRawMessage(void* message, uint32_t elapsed) override {
    rawMessages.push_back(message);
    rawElapsed.push_back(elapsed);
  }
  void DispatchWaitMessage(MSG* msg) override {
    if (onWaitMessage) {
      // The script runs before the base class handles the message, so a test can deliver a reply
      // from within the sender's wait.
      onWaitMessage(msg);
    }
    ServiceNode::DispatchWaitMessage(msg);
  }

  std::function<int(Command*)> onRequest;
  std::function<void(MSG*)> onWaitMessage;
  std::vector<uint32_t> requestCodes;
  int timerFirings = 0;
  std::vector<void*> rawMessages;
  std::vector<uint32_t> rawElapsed;
};

struct BlockFree {
  void operator()(void* block) const { FreeMessage(block); }
};
using OwnedBlock = std::unique_ptr<void, BlockFree>;

// A block as another node would send it; params are texts without their NUL.
inline void* WriteTestBlock(MessageKind kind, uint32_t codeOrStatus, uint32_t sequence,
                            const char* source, const char* destination,
                            const std::vector<std::string>& params = {}) {
  // The content only points to these arrays and to the strings in params, so all of them have to
  // stay alive until WriteBlock returns. The new block belongs to the caller.
  std::vector<uint32_t> sizes;
  std::vector<const void*> data;
  for (const std::string& param : params) {
    sizes.push_back(static_cast<uint32_t>(param.size()));
    data.push_back(param.data());
  }
  BlockContent content;
  content.kind = kind;
  content.codeOrStatus = codeOrStatus;
  content.sequence = sequence;
  content.source = source;
  content.destination = destination;
  content.paramCount = static_cast<uint32_t>(params.size());
  content.paramSizes = sizes.data();
  content.paramData = data.data();
  return WriteBlock(content, &AllocateMessage);
}

// The reply that a peer would send to a request block.
inline void* ReplyTo(const void* request, uint32_t status,
                     const std::vector<std::string>& params = {}) {
  Command peer(0);
  // The reply is built from the parsed request, so a test needn't copy over the fields that tie
  // the two together. A request that can't be parsed gives null, and the request block itself
  // stays with the caller.
  if (peer.ParseRequest(request) == 0) {
    return nullptr;
  }
  peer.SetStatus(status);
  for (const std::string& param : params) {
    peer.AddReplyParam(param.data(), static_cast<uint32_t>(param.size()));
  }
  return peer.BuildReply();
}

// Copies the whole block, as long as its own total size says, so that blocks can be compared byte
// by byte.
inline std::vector<uint8_t> Bytes(const void* block) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(bytes, bytes + BlockTotalSize(block));
}

inline std::string ReplyText(const Command& command, uint32_t index) {
  const char* data = static_cast<const char*>(command.ReplyParam(index));
  // A std::string must not be built from a null pointer, so null gives an empty text; a test that
  // has to tell this from an empty parameter must check the count.
  return data == nullptr ? std::string() : std::string(data, command.ReplyParamSize(index));
}

// Every test runs over a fresh fake and ends without a leaked block.
class NodeFixture : public ::testing::Test {
 protected:
  void SetUp() override { liveAtStart = MessageTestAllocator::LiveBlocks(); }
  void TearDown() override {
    // Blocks still queued in the fake are alive but not leaked. With 5 live at the start and 2
    // left in the queue, 7 must be alive now. Nodes local to a test are already destroyed at this
    // point.
    EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveAtStart + fake.EnqueuedCount());
  }

  FakeLibrary fake;
  uint32_t liveAtStart = 0;
};
