// A recursive lock with an exclusive mode and a shared mode.
//
// get(mode, noWait): mode 1 asks for exclusive use, any other value for
// shared use; noWait 1 makes a busy lock return at once. Results:
//   0 the caller holds the lock in the requested mode (or deeper in the mode
//     it already held: an exclusive owner's get of any mode adds a level),
//   1 the lock is not valid, nothing done,
//   4 busy and noWait was 1, nothing done,
//   5 exclusive asked by a thread that shares the lock while others share it
//     too; the caller keeps its shared levels.
// A single sharer asking for exclusive use is upgraded with its depth kept.
// release(mode): 1 one exclusive level (nothing when nobody holds it
// exclusively), 2 every level the caller holds, other values one level of
// whatever the caller holds. The end of an exclusive hold wakes every
// waiter; the end of the last shared hold wakes the oldest only. Woken
// threads compete again; they do not inherit the lock.
//
// Destroying a lock that is held or waited for is not supported.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/LockHolder.h"
#include "foundation/LockWaiter.h"
#include "foundation/PZMutex.h"

class PZLock {
 public:
  PZLock();
  ~PZLock();
  PZLock(const PZLock&) = delete;
  PZLock& operator=(const PZLock&) = delete;

  int get(int mode, int noWait);
  void release(int mode);
  int isValid() const { return valid_; }

  // Diagnosis and tests; values may be stale unless the caller holds the lock.
  int exclusiveDepth() const { return exclusiveDepth_.load(std::memory_order_relaxed); }
  std::uint32_t exclusiveOwner() const { return owner_.load(std::memory_order_relaxed); }
  int sharedCount() const;
  int waiterCount() const;

 private:
  // Caller holds mutex_.
  LockHolder* findHolder(std::uint32_t threadId) const;
  void removeHolder(LockHolder* holder);

  mutable PZMutex mutex_;                    // guards everything below
  int sharedCount_;                          // == holders_.size()
  // Written under mutex_; read without it by the owner's re-entry test,
  // which only the owner can make true.
  std::atomic<int> exclusiveDepth_;          // levels of the exclusive owner
  std::atomic<std::uint32_t> owner_;         // exclusive owner's thread id, 0 none
  int valid_;                                // copied from mutex_ at construction
  std::deque<LockWaiter*> waiters_;          // arrival order; waiters live on their callers' stacks
  std::vector<LockHolder*> holders_;         // one record per sharing thread; owned
};
