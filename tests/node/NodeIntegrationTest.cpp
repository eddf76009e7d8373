// Two processes over the real WKDIPC32.DLL: this test program's node and a
// NodePeer.exe server, each in the test's private namespace of names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "EventSemaphore.h"
#include "PeerProcess.h"
#include "PeerProtocol.h"
#include "ServiceNode.h"

namespace {

using namespace PeerProtocol;

// Milliseconds; bounds both a command's time-out and the wait for a process to end.
constexpr uint32_t kPeerWait = 30000;

// Polls because the node belongs to another process: 3000 tries with 10 ms between them give it
// about half a minute.
int WaitForNode(const std::string& name) {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (ServiceNode::NodeExists(name.c_str()) != 0) {
      return 1;
    }
    Sleep(10);
  }
  return 0;
}

// Reads a 32-bit reply parameter. One of any other size gives 0xFFFFFFFF, which fails the
// comparisons made with it here, instead of a read beyond the data.
uint32_t Number(const Command& command, uint32_t index) {
  uint32_t value = 0xFFFFFFFFu;
  if (command.ReplyParamSize(index) == sizeof(value)) {
    std::memcpy(&value, command.ReplyParam(index), sizeof(value));
  }
  return value;
}

// A test creates its own node, starts a server process in one mode and ends it with StopServer,
// which needs that node to send the quit request.
class NodeIntegration : public ::testing::Test {
 protected:
  void SetUp() override { UsePrivateNamespace(); }

  // Starts the server and waits until it is set up.
  void StartServer(const char* mode, uint32_t heldCount = 0) {
    // For the mode "hold" and a count of 3 the command line reads "server Server hold 3".
    server_ = std::make_unique<PeerProcess>(std::string("server ") + kServer + " " + mode + " " +
                                            std::to_string(heldCount));
    ASSERT_EQ(server_->IsStarted(), 1);
    // Waits for a separate name that tells the server is ready, not for the server's own node
    // name.
    ASSERT_EQ(WaitForNode(ReadyName(kServer)), 1);
  }

  // Ends the server through its quit request; it must end cleanly.
  void StopServer(ServiceNode& node) {
    Command quit(QuitCode);
    quit.SetDestination(kServer);
    quit.SetTimeout(kPeerWait);
    // Returns once the quit request is answered or timed out. The status tells the two apart, and
    // the exit code then shows how the process ended.
    node.SendAndWait(&quit);
    EXPECT_EQ(quit.Status(), 0u);
    EXPECT_EQ(server_->WaitForExit(kPeerWait), ExitDone);
  }

  static constexpr const char* kServer = "Server";
  std::unique_ptr<PeerProcess> server_;
};

TEST_F(NodeIntegration, SendAndWaitGetsTheReply) {
  ServiceNode node("Client", 0);
  ASSERT_EQ(node.IsRegistered(), 1);
  StartServer("echo");

  // The second round shows that the node can be used again after a completed wait.
  for (const char* text : {"first", "second"}) {
    Command command(EchoCode);
    command.SetDestination(kServer);
    // The terminator is sent along, so the echoed bytes can be compared as a C string.
    command.AddRequestParam(text, static_cast<uint32_t>(std::strlen(text) + 1));
    EXPECT_EQ(node.SendAndWait(&command), 1);
    EXPECT_EQ(command.Status(), 0u);
    ASSERT_EQ(command.ReplyCount(), 1u);
    EXPECT_STREQ(static_cast<const char*>(command.ReplyParam(0)), text);
    // The test never set a source; the node filled in its own name on sending.
    EXPECT_STREQ(command.Source(), "Client");
  }
  StopServer(node);
}

TEST_F(NodeIntegration, DeferredReplyComesFromAnotherThreadLater) {
  ServiceNode node("Client", 0);
  StartServer("defer");
  Command command(EchoCode);
  command.SetDestination(kServer);
  command.AddRequestParam("later", 6);
  node.SendAndWait(&command);
  EXPECT_EQ(command.Status(), 0u);
  ASSERT_EQ(command.ReplyCount(), 1u);
  EXPECT_STREQ(static_cast<const char*>(command.ReplyParam(0)), "later");
  StopServer(node);
}

TEST_F(NodeIntegration, AuthorizationRequestIsAnsweredWithoutTheHandler) {
  ServiceNode node("Client", 0);
  StartServer("echo");
  SendAuthorizationCommand authorization(0x7001);
  authorization.SetDestination(kServer);
  authorization.AddRequestParam("credentials", 11);
  // The preset value has to be replaced by the reply's 0, so a command that came back untouched
  // would fail.
  authorization.SetStatus(0x1234);
  node.SendAndWait(&authorization);
  EXPECT_EQ(authorization.Status(), 0u);
  EXPECT_EQ(authorization.ReplyCount(), 0u);

  Command count(CountCode);
  count.SetDestination(kServer);
  node.SendAndWait(&count);
  EXPECT_EQ(count.Status(), 0u);
  // The count is that of requests handled before this one, so 0 means the authorization request
  // bypassed the handler.
  EXPECT_EQ(Number(count, 0), 0u);  // the handler saw nothing before
  StopServer(node);
}

// Nothing here drives the ticks by hand; the library's own must count the 300 ms down. The
// measured time is printed and not checked, because the wait can end only at a tick.
TEST_F(NodeIntegration, UnansweredRequestTimesOutByTheLibrarysTicks) {
  ServiceNode node("Client", 0);
  StartServer("silent");
  Command command(EchoCode);
  command.SetDestination(kServer);
  command.SetTimeout(300);
  const auto start = std::chrono::steady_clock::now();
  node.SendAndWait(&command);
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_EQ(command.Status(), StatusTimedOut);
  EXPECT_EQ(node.PendingHead(), nullptr);
  std::printf("time-out of %u ms ended the wait after %lld ms\n", 300u,
              static_cast<long long>(waited.count()));
  // The server that ignored the request must still answer the quit request.
  StopServer(node);
}

TEST_F(NodeIntegration, HeldRequestsAreReplayedNewestFirst) {
  constexpr uint32_t kHeld = 3;
  ServiceNode node("Client", 0);
  StartServer("hold", kHeld);

  std::vector<std::unique_ptr<Command>> commands;
  std::vector<std::unique_ptr<EventSemaphore>> done;
  for (uint32_t i = 0; i < kHeld; ++i) {
    commands.push_back(std::make_unique<Command>(0x100 + i));
    done.push_back(std::make_unique<EventSemaphore>(0));
    commands[i]->SetDestination(kServer);
    commands[i]->SetTimeout(kPeerWait);
    // Send does not wait for the answer, so all three requests can be under way together. The test
    // keeps owning the commands and events, which must outlive their waits.
    node.Send(commands[i].get(), done[i].get(), 1, 0, 0);
  }
  std::vector<bool> handledAt(kHeld, false);
  for (uint32_t i = 0; i < kHeld; ++i) {
    ASSERT_EQ(done[i]->Wait(kPeerWait), 1);
    const Command& command = *commands[i];
    ASSERT_EQ(command.Status(), 0u);
    const uint32_t arrival = Number(command, 0);
    const uint32_t handled = Number(command, 1);
    ASSERT_LT(handled, kHeld);
    handledAt[handled] = true;
    // The last to arrive is handled first.
    EXPECT_EQ(arrival + handled, kHeld - 1) << "request " << i;
  }
  EXPECT_EQ(handledAt, std::vector<bool>(kHeld, true));
  StopServer(node);
}

// Four processes send 5000 requests each, 20000 in all, to one server. This program sees only
// their exit codes, and its own node serves just to stop the server.
TEST_F(NodeIntegration, UnderLoadEveryReplyReachesItsOwnCommand) {
  constexpr int kClients = 4;
  constexpr int kRequests = 5000;
  ServiceNode node("Controller", 0);
  StartServer("echo");

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<PeerProcess>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<PeerProcess>(std::string("client ") + kServer + " Client" +
                                                    std::to_string(i) + " " +
                                                    std::to_string(kRequests)));
    ASSERT_EQ(clients.back()->IsStarted(), 1);
  }
  for (int i = 0; i < kClients; ++i) {
    // Up to four minutes for each client, counted from when its turn to be waited for comes.
    EXPECT_EQ(clients[i]->WaitForExit(240000), ExitDone) << "client " << i;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The time includes starting and ending the client processes, so the printed rate is somewhat
  // below that of the messaging alone.
  std::printf("%d clients x %d SendAndWait: %.2f s, %.0f requests/s\n", kClients, kRequests,
              seconds, kClients * kRequests / seconds);
  StopServer(node);
}

}  // namespace
