// The binding over a test library that has only the eight required entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "BindingFixture.h"
#include "Command.h"
#include "MessageTestAllocator.h"
#include "ServiceNode.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using BindingWithoutOptionalEntries = BindingFixture;

TEST_F(BindingWithoutOptionalEntries, BindsWithTheOptionalSlotsEmpty) {
  ASSERT_EQ(EnsureMessagingLibrary(), 1);
  EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("attach", "InitApplication"));
  // A missing optional entry does not cut the search short: all fifteen names are still looked up,
  // in order.
  EXPECT_EQ(LookupsIn(LoadedLibrary()), EntryNames());
  const std::vector<uintptr_t> slots = Slots();
  // Slots and EntryNames share one order, so index i means the same entry in both, and 0 to 7 are
  // the required ones. Slot 15, receiveCallback, is not looked up by name and is left out of both
  // loops.
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NE(slots[i], 0u) << EntryNames()[i];
  }
  for (size_t i = 8; i < 15; ++i) {
    EXPECT_EQ(slots[i], 0u) << EntryNames()[i];
  }
}

TEST_F(BindingWithoutOptionalEntries, ForwardersAnswerTheirDefaults) {
  ASSERT_EQ(EnsureMessagingLibrary(), 1);
  // Drops "attach" and "InitApplication", so that the empty log at the end speaks for the
  // forwarders alone.
  LibraryCallLog::Clear();

  CallSetGlobalTimeout(1234);
  CallSetLocalSysName(77);
  EXPECT_EQ(CallLocalSysName(), 0u);
  EXPECT_EQ(CallKDLocalUniqueID(), 0u);
  const uint8_t* address = CallQueue32LocalMACAddr();
  // Without the entry the caller still gets a readable block of eight zero bytes, not a null
  // pointer.
  EXPECT_EQ(address, zeroAddressBlock);
  EXPECT_TRUE(std::all_of(address, address + 8, [](uint8_t byte) { return byte == 0; }));
  EXPECT_THAT(LibraryCallLog::Calls(), IsEmpty());
}

TEST_F(BindingWithoutOptionalEntries, SendKeepsTheCommandsTimeout) {
  // Counted before the node exists and compared after its scope has closed, so a block leaked by
  // registering, sending or unregistering would show.
  const uint32_t liveBefore = MessageTestAllocator::LiveBlocks();
  {
    ServiceNode node("Client", 0);
    ASSERT_EQ(node.IsRegistered(), 1);
    LibraryCallLog::Clear();

    Command command(0x5001);
    command.SetDestination("Peer");
    command.SetTimeout(2500);
    // Asked for EnqueueMessage2, which is missing: EnqueueMessage serves.
    EXPECT_EQ(node.SendAsync(&command, 0, 1), 1);
    // GetGlobalTimeout is missing here, so nothing replaces the 2500 set above.
    EXPECT_EQ(command.Timeout(), 2500u);
    // EnqueueMessage refuses the block, yet SendAsync returned 1: the refusal is told by the
    // status, and the sender gives the block back through FreeMessage.
    EXPECT_EQ(command.Status(), StatusNotSent);
    EXPECT_THAT(LibraryCallLog::Calls(), ElementsAre("EnqueueMessage", "FreeMessage"));
  }
  EXPECT_EQ(MessageTestAllocator::LiveBlocks(), liveBefore);
}

}  // namespace
