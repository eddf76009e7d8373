// The binding over a test library that lacks SvcNodeExists, a required entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BindingFixture.h"
#include "Command.h"
#include "ServiceNode.h"

using ::testing::ElementsAre;

namespace {

using BindingWithoutNodeExists = BindingFixture;

TEST_F(BindingWithoutNodeExists, FailsReleasesAndLeavesEveryEntryNull) {
  EXPECT_EQ(EnsureMessagingLibrary(), 0);
  // Fifteen library entries and receiveCallback make sixteen slots. A failed bind must leave none
  // of them filled, even those whose lookup succeeded.
  EXPECT_EQ(Slots(), std::vector<uintptr_t>(16, 0));
  EXPECT_EQ(messagingLibrary, nullptr);
  // Loaded and released once, never initialised; all fifteen were looked up first.
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "detach"));
  const std::vector<LoaderCall> loads = trace.CallsOf("LoadLibraryA");
  const std::vector<LoaderCall> frees = trace.CallsOf("FreeLibrary");
  ASSERT_EQ(loads.size(), 1u);
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].module, loads[0].module);
  EXPECT_EQ(LookupsIn(loads[0].module), EntryNames());
  // The name no longer resolves to a module, so the one release balanced the one load.
  EXPECT_EQ(LoadedLibrary(), nullptr);
}

// A failed bind is not remembered: each of the three calls below loads the library, fails and
// releases it again, which gives three attach and detach pairs.
TEST_F(BindingWithoutNodeExists, EveryAttemptStartsAgain) {
  EXPECT_EQ(EnsureMessagingLibrary(), 0);
  EXPECT_EQ(EnsureMessagingLibrary(), 0);
  // NodeExists binds on demand as well. Its 0 comes from the failed bind, since no entry could be
  // asked.
  EXPECT_EQ(ServiceNode::NodeExists("Peer"), 0);
  EXPECT_THAT(LibraryCallLog::Calls(),
              ElementsAre("attach", "detach", "attach", "detach", "attach", "detach"));
  EXPECT_EQ(trace.CallsOf("LoadLibraryA").size(), 3u);
}

class CountingCommand : public Command {
 public:
  using Command::Command;
  void OnComplete() override { ++completions; }
  int completions = 0;
};

TEST_F(BindingWithoutNodeExists, NodeStaysUnregisteredAndSendsFail) {
  ServiceNode node("Client", 0);
  EXPECT_EQ(node.IsRegistered(), 0);
  EXPECT_EQ(node.Name(), nullptr);

  CountingCommand command(0x5001);
  command.SetSource("Stale");
  // The send returns 1 although nothing went out. The failure shows only in the status, and
  // OnComplete still runs exactly once. The stale source gives way to the name of the node, which
  // is null because it never registered.
  EXPECT_EQ(node.SendAndWait(&command), 1);
  EXPECT_EQ(command.Status(), StatusNotSent);
  EXPECT_EQ(command.completions, 1);
  EXPECT_EQ(command.Source(), nullptr);
}

}  // namespace
