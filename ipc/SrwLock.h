// A slim reader/writer lock and scoped holders. Not recursive: no code path
// of the library takes one it already holds.
#pragma once

#include <windows.h>

// An unlock must match the mode of its lock call. There is no upgrade: a thread that holds the
// lock shared and asks for it exclusively waits for itself.
class SrwLock {
 public:
  SrwLock() = default;
  SrwLock(const SrwLock&) = delete;
  SrwLock& operator=(const SrwLock&) = delete;

  void LockExclusive() { AcquireSRWLockExclusive(&lock_); }
  void UnlockExclusive() { ReleaseSRWLockExclusive(&lock_); }
  void LockShared() { AcquireSRWLockShared(&lock_); }
  void UnlockShared() { ReleaseSRWLockShared(&lock_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Keeps only a reference, so the lock must outlive the holder. The destructor unlocks on early
// returns too.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(SrwLock& lock) : lock_(lock) { lock_.LockExclusive(); }
  ~ExclusiveLock() { lock_.UnlockExclusive(); }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  SrwLock& lock_;
};

// Several threads may hold this at once, so what the lock guards may only be read under it.
class SharedLock {
 public:
  explicit SharedLock(SrwLock& lock) : lock_(lock) { lock_.LockShared(); }
  ~SharedLock() { lock_.UnlockShared(); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  SrwLock& lock_;
};
