// ServiceNode's sends over the fake library: refusals, waits by messages and
// by event, autoDelete, and what happens to commands still pending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "EventSemaphore.h"
#include "FailingNew.h"
#include "NodeTestSupport.h"

using ::testing::IsEmpty;

namespace {

constexpr UINT kProbeMessage = WM_APP + 7;

using NodeSend = NodeFixture;

// Each way a send can fail must complete the command exactly once with StatusNotSent and leave
// neither a pending record nor a queued block.
TEST_F(NodeSend, FailuresMarkTheCommandNotSent) {
  fake.RefuseRegistration("Unregistered");
  const struct {
    const char* what;
    const char* nodeName;
    std::function<void()> arrange;
  } cases[] = {
      {"unregistered node", "Unregistered", [] {}},
      {"no block", "Client", [] { MessageTestAllocator::FailNext(1); }},
      {"refused block", "Client", [this] { fake.SetEnqueueHook([](void*) { return 0; }); }},
      {"no pending record", "Client", [] { FailingNew::FailNextOfSize(sizeof(PendingCommand)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestNode node(c.nodeName);
    for (int autoDelete : {0, 1}) {
      CommandProbe probe;
      auto* command = new ProbeCommand(0x40, probe);
      command->SetDestination("Peer");
      // The failure is armed after the command is created, so that it hits an allocation inside
      // Send, and anew for each autoDelete value, because it is used up by one send.
      c.arrange();
      // Send returns 1 even here: the failure is told through the command's status and completion,
      // not through the result.
      EXPECT_EQ(node.Send(command, nullptr, autoDelete, 0, autoDelete), 1);
      EXPECT_EQ(probe.completions, 1);
      EXPECT_EQ(probe.statusAtCompletion, StatusNotSent);
      // With autoDelete 1 the command is already gone at this point, so only the probe may be
      // read; with 0 it still belongs to the test.
      EXPECT_EQ(probe.deletions, autoDelete);
      EXPECT_EQ(node.PendingHead(), nullptr);
      EXPECT_EQ(fake.EnqueuedCount(), 0u);
      if (autoDelete == 0) {
        delete command;
      }
    }
    fake.SetEnqueueHook(nullptr);
    // An armed failure that was never used would mean that the case had not tested what its name
    // says.
    EXPECT_EQ(FailingNew::IsArmed(), 0);
  }
}

TEST_F(NodeSend, RefusalAfterATickTimedTheCommandOutFinishesItOnce) {
  TestNode node("Client");
  for (int autoDelete : {0, 1}) {
    CommandProbe probe;
    auto* command = new ProbeCommand(0x41, probe);
    command->SetDestination("Peer");
    command->SetTimeout(0);
    // The library's tick comes between the record and the refusal.
    fake.SetEnqueueHook([&](void*) {
      // The timeout of 0 has run out by this tick, so the command is completed, and with
      // autoDelete also deleted, while SendAsync is still running. The refusal that follows must
      // then leave it alone: the status stays StatusTimedOut instead of becoming StatusNotSent.
      fake.Tick("Client", 10);
      return 0;
    });
    EXPECT_EQ(node.SendAsync(command, autoDelete, 0), 1);
    EXPECT_EQ(probe.completions, 1);
    EXPECT_EQ(probe.statusAtCompletion, StatusTimedOut);
    EXPECT_EQ(probe.deletions, autoDelete);
    EXPECT_EQ(node.PendingHead(), nullptr);
    if (autoDelete == 0) {
      delete command;
    }
  }
}

TEST_F(NodeSend, UseEnqueue2AndTheSourceName) {
  TestNode node("Client");
  Command command(1);
  command.SetSource("Other");
  // The last argument selects the library's second enqueue call. The node's own name replaces the
  // source set above, both in the command and in the block.
  node.SendAsync(&command, 0, 1);
  EXPECT_EQ(fake.Enqueue2Calls(), 1u);
  EXPECT_STREQ(command.Source(), "Client");
  OwnedBlock request(fake.TakeEnqueued());
  EXPECT_STREQ(BlockSourceName(request.get()), "Client");
  // The reply ends the pending record while the command still exists. The command is declared
  // after the node and so destroyed first; a record left behind would point to a dead object when
  // the node finishes its pending commands.
  fake.Deliver("Client", ReplyTo(request.get(), 0));
}

TEST_F(NodeSend, AsyncAutoDeleteIsDeletedAfterCompletion) {
  TestNode node("Client");
  CommandProbe replied;
  node.SendAsync(new ProbeCommand(0x42, replied), 1, 0);
  OwnedBlock request(fake.TakeEnqueued());
  EXPECT_EQ(replied.deletions, 0);
  fake.Deliver("Client", ReplyTo(request.get(), 0));
  EXPECT_EQ(replied.completions, 1);
  EXPECT_EQ(replied.deletions, 1);

  CommandProbe timedOut;
  auto* command = new ProbeCommand(0x43, timedOut);
  command->SetTimeout(100);
  node.SendAsync(command, 1, 0);
  // The request is thrown away, so only the tick can end the command: 101 is just past its timeout
  // of 100.
  FreeMessage(fake.TakeEnqueued());
  fake.Tick("Client", 101);
  EXPECT_EQ(timedOut.statusAtCompletion, StatusTimedOut);
  EXPECT_EQ(timedOut.deletions, 1);
}

TEST_F(NodeSend, PendingCommandsAreFinishedWhenTheNodeGoes) {
  CommandProbe kept;
  CommandProbe owned;
  // The command and both probes live outside the inner block, so they can be checked after the
  // node's destructor has finished what was pending.
  ProbeCommand command(0x44, kept);
  {
    TestNode node("Client");
    node.SendAsync(&command, 0, 0);
    node.SendAsync(new ProbeCommand(0x45, owned), 1, 0);
  }
  EXPECT_EQ(kept.completions, 1);
  EXPECT_EQ(command.Status(), StatusTimedOut);
  EXPECT_EQ(kept.deletions, 0);
  EXPECT_EQ(owned.completions, 1);
  EXPECT_EQ(owned.deletions, 1);
  EXPECT_EQ(fake.IsRegistered("Client"), 0);
}

TEST_F(NodeSend, UnregisterTwiceCallsTheLibraryOnce) {
  TestNode node("Client");
  EXPECT_EQ(node.Unregister(), 1);
  // The second call succeeds as well, but the library's delete count stays at 1 and the name
  // remains readable.
  EXPECT_EQ(node.Unregister(), 1);
  EXPECT_EQ(node.IsRegistered(), 0);
  EXPECT_STREQ(node.Name(), "Client");
  EXPECT_EQ(fake.DeleteCalls(), 1u);
  EXPECT_EQ(ServiceNode::NodeExists("Client"), 0);
}

TEST_F(NodeSend, WaitEndsWithAReplyFromAnotherThread) {
  TestNode node("Client");
  // SendAndWait blocks the test's thread, so the reply has to come from a second one, which waits
  // for the request to be queued before it answers.
  std::thread peer([this] {
    OwnedBlock request(fake.TakeEnqueued(10000));
    ASSERT_NE(request, nullptr);
    fake.Deliver("Client", ReplyTo(request.get(), 0, {"answer"}));
  });
  Command command(0x5001);
  command.SetDestination("Peer");
  EXPECT_EQ(node.SendAndWait(&command), 1);
  peer.join();
  EXPECT_EQ(command.Status(), 0u);
  EXPECT_EQ(ReplyText(command, 0), "answer");
  EXPECT_EQ(node.PendingHead(), nullptr);
}

TEST_F(NodeSend, WaitEndsWhenTheReplyIsDispatchedOnTheWaitingThread) {
  TestNode node("Client");
  // The library hands the reply over inside the sender's own message loop.
  fake.SetEnqueueHook([](void*) {
    // The posted message waits in the sender's own queue until SendAndWait runs its message loop.
    // From there it reaches onWaitMessage, which delivers the reply on the very thread that is
    // waiting for it.
    PostThreadMessageA(GetCurrentThreadId(), kProbeMessage, 0, 0);
    return 1;
  });
  int wakeMessages = 0;
  node.onWaitMessage = [&](MSG* msg) {
    if (msg->message == WakeMessage) {
      ++wakeMessages;
    }
    if (msg->message == kProbeMessage) {
      OwnedBlock request(fake.TakeEnqueued());
      fake.Deliver("Client", ReplyTo(request.get(), 0x99));
    }
  };
  Command command(0x5001);
  EXPECT_EQ(node.SendAndWait(&command), 1);
  EXPECT_EQ(command.Status(), 0x99u);
  // The done word ended the wait; the wake message is still queued.
  EXPECT_EQ(wakeMessages, 0);
  MSG msg;
  // Removing the wake message also keeps it from a later test on the same thread. The null window
  // shows that it was posted to the thread.
  ASSERT_NE(PeekMessageA(&msg, nullptr, WakeMessage, WakeMessage, PM_REMOVE), 0);
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(msg.lParam, 0);
}

TEST_F(NodeSend, EventWaitResetsTheEventAndDispatchesNothing) {
  TestNode node("Client");
  // The event starts out set, so a send that failed to reset it would end its wait at once,
  // without a reply.
  EventSemaphore event(1);
  int resetWhenRecorded = 0;
  fake.SetEnqueueHook([&](void*) {
    // The hook runs while the block is being handed over, so this shows that the reset comes
    // first. A reset after that point could wipe out the signal of a fast reply.
    resetWhenRecorded = event.Wait(0) == 0 ? 1 : 0;
    return 1;
  });
  std::thread peer([this] {
    OwnedBlock request(fake.TakeEnqueued(10000));
    ASSERT_NE(request, nullptr);
    // The pause gives the sender time to be really waiting on the event before the reply arrives.
    Sleep(50);
    fake.Deliver("Client", ReplyTo(request.get(), 0x55));
  });
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // give the thread its queue
  PostThreadMessageA(GetCurrentThreadId(), kProbeMessage, 0, 0);
  int dispatched = 0;
  node.onWaitMessage = [&](MSG*) { ++dispatched; };

  Command command(0x5001);
  EXPECT_EQ(node.SendAndWaitEvent(&command, &event), 1);
  peer.join();
  EXPECT_EQ(resetWhenRecorded, 1);
  EXPECT_EQ(command.Status(), 0x55u);
  EXPECT_EQ(event.Wait(0), 1);
  EXPECT_EQ(dispatched, 0);
  // The probe message was queued before the wait and is still there, which shows that no message
  // loop ran. Both messages are taken out so that they don't reach later tests.
  EXPECT_NE(PeekMessageA(&msg, nullptr, kProbeMessage, kProbeMessage, PM_REMOVE), 0);
  EXPECT_NE(PeekMessageA(&msg, nullptr, WakeMessage, WakeMessage, PM_REMOVE), 0);
}

void ReportCleanUp() {
  std::fputs("exit-time clean-up ran\n", stderr);
}

using NodeSendDeathTest = NodeFixture;

TEST_F(NodeSendDeathTest, WaitEndedByQuitExitsWithStatusOne) {
  // The statement runs in a child process, so the exit handler and the quit message don't affect
  // the test program.
  EXPECT_EXIT(
      {
        std::atexit(&ReportCleanUp);
        TestNode node("Client");
        Command command(0x5001);
        PostQuitMessage(0);
        node.SendAndWait(&command);
      },
      ::testing::ExitedWithCode(1), "exit-time clean-up ran");
}

}  // namespace
