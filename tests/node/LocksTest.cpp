// MutexSemaphore and EventSemaphore over the real kernel objects.
#include <gtest/gtest.h>

#include <thread>

#include "../binding/ImportHook.h"
#include "EventSemaphore.h"
#include "MutexSemaphore.h"

namespace {

// Tries the lock from a fresh thread, because the owning thread would get a recursive mutex again
// and learn nothing. Gives 1 when the mutex was free and 0 when it was held. A lock that was
// obtained is released before the thread ends, or the mutex would be left abandoned.
int OtherThreadLocks(MutexSemaphore& mutex) {
  int result = -1;
  std::thread other([&] {
    result = mutex.Lock(0);
    if (result == 1) {
      mutex.Unlock();
    }
  });
  other.join();
  return result;
}

TEST(NodeLocks, MutexIsRecursiveAndOwnedByOneThread) {
  MutexSemaphore mutex(0);
  ASSERT_EQ(mutex.IsValid(), 1);
  EXPECT_EQ(mutex.Lock(), 1);
  EXPECT_EQ(mutex.Lock(), 1);
  EXPECT_EQ(OtherThreadLocks(mutex), 0);
  EXPECT_NE(mutex.Unlock(), 0);
  // Two locks need two unlocks: after the first one the mutex is still held.
  EXPECT_EQ(OtherThreadLocks(mutex), 0);
  EXPECT_NE(mutex.Unlock(), 0);
  EXPECT_EQ(OtherThreadLocks(mutex), 1);
  EXPECT_EQ(mutex.Unlock(), 0);  // not the owner any more
}

TEST(NodeLocks, InitialOwnerAndUnlockByAnotherThread) {
  MutexSemaphore mutex(1);
  EXPECT_EQ(OtherThreadLocks(mutex), 0);
  int unlockedByOther = -1;
  std::thread other([&] { unlockedByOther = mutex.Unlock(); });
  other.join();
  EXPECT_EQ(unlockedByOther, 0);
  EXPECT_NE(mutex.Unlock(), 0);
  EXPECT_EQ(OtherThreadLocks(mutex), 1);
}

TEST(NodeLocks, AbandonedMutexIsOwnedButReportsZero) {
  MutexSemaphore mutex(0);
  // The thread ends while it owns the mutex, which makes Windows report the next successful wait
  // as abandoned.
  std::thread owner([&] { mutex.Lock(); });
  owner.join();
  EXPECT_EQ(mutex.Lock(), 0);
  // Unlock succeeds only for the owner, so this shows that the Lock above did take the mutex
  // although it returned 0. The abandoned state is reported once; the next Lock gives 1 again.
  EXPECT_NE(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.Lock(100), 1);
  mutex.Unlock();
}

TEST(NodeLocks, EventStaysSetUntilReset) {
  EventSemaphore event(0);
  ASSERT_EQ(event.IsValid(), 1);
  EXPECT_EQ(event.Wait(0), 0);
  EXPECT_NE(event.Set(), 0);
  EXPECT_EQ(event.Wait(0), 1);
  // A second wait succeeds because a wait does not use up the signal.
  EXPECT_EQ(event.Wait(), 1);
  EXPECT_EQ(event.Reset(), 1);
  EXPECT_EQ(event.Wait(10), 0);
  EventSemaphore initiallySet(1);
  EXPECT_EQ(initiallySet.Wait(0), 1);
}

TEST(NodeLocks, SetWakesAWaiterOnAnotherThread) {
  EventSemaphore event(0);
  int woke = -1;
  std::thread waiter([&] { woke = event.Wait(10000); });
  // Gives the waiter time to block. If Set still comes first, the event stays set and the test
  // passes all the same.
  Sleep(20);
  event.Set();
  waiter.join();
  EXPECT_EQ(woke, 1);
}

HANDLE WINAPI NoMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCSTR) {
  return nullptr;
}
HANDLE WINAPI NoEvent(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR) {
  return nullptr;
}

TEST(NodeLocks, FailedCreationMakesEveryOperationFailAtOnce) {
  // The hooks have to be in place before the two objects are built, since creation happens in
  // their constructors.
  ImportHook noMutex("KERNEL32.dll", "CreateMutexA", AsProc(&NoMutex));
  ImportHook noEvent("KERNEL32.dll", "CreateEventA", AsProc(&NoEvent));
  ASSERT_EQ(noMutex.IsInstalled(), 1);
  ASSERT_EQ(noEvent.IsInstalled(), 1);
  MutexSemaphore mutex(1);
  EventSemaphore event(1);
  EXPECT_EQ(mutex.IsValid(), 0);
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Lock(10), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(event.IsValid(), 0);
  EXPECT_EQ(event.Set(), 0);
  EXPECT_EQ(event.Reset(), 0);
  EXPECT_EQ(event.Wait(), 0);
  EXPECT_EQ(event.Wait(10), 0);
}

}  // namespace
