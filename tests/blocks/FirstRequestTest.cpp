/*
 * Checks the first request of a process byte for byte. Sequence numbers come from a counter that
 * all commands share, so the test holds only if nothing in the same process has taken a number
 * before it.
 */
#include <gtest/gtest.h>

#include "BlockTestSupport.h"
#include "Command.h"
#include "MessageTestAllocator.h"

TEST(BlocksFirstRequest, IsTheFortySevenByteBlockWithSequenceZero) {
  Command command(0x5001);
  command.SetSource("ZIDARI");
  command.SetDestination("UPSInfo");
  const uint32_t allocationsBefore = MessageTestAllocator::Allocations();

  BlockPtr block(command.BuildRequest());

  ASSERT_NE(block, nullptr);
  EXPECT_EQ(BlockBytes(block.get()), FirstRequestBytes());
  EXPECT_EQ(command.Sequence(), 0u);
  // Allocated once, at its exact final size.
  EXPECT_EQ(MessageTestAllocator::Allocations(), allocationsBefore + 1);
  // The 32-byte header, ZIDARI with its NUL (7) and UPSInfo with its NUL (8) make 47.
  EXPECT_EQ(MessageTestAllocator::LastSize(), 47u);
}
