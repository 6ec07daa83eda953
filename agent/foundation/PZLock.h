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
// Exclusive holds go through one lock word: an uncontended get and release
// are one atomic operation each. Shared holds, queued waiters and the
// upgrade go through the guarding mutex. A caller that finds the lock held
// exclusively first watches it without spinning: it sleeps on the lock word
// until a release wakes it (one watcher per release, every watcher when
// some ask for shared use); only a hold that outlasts its watch makes it
// queue a waiter. A thread keeps its holder record after a shared hold for
// its next one.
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
  class Watch;

  // Caller holds mutex_.
  LockHolder* findHolder(std::uint32_t threadId) const;
  void removeHolder(LockHolder* holder);
  // One try to take the lock for `self`: 0, 1 or 5 as get, or kBusy.
  // `watched`: the caller has watched or waited before.
  int takeLocked(int mode, std::uint32_t self, bool watched);
  // Sets or clears kSlow after a change of the holder or waiter lists. It
  // must be set while sharers or waiters exist and may be set without.
  void updateSlow();
  // Watches (on with `watch`) and waits until the lock can be had. Called
  // with mutex_ held and the lock busy; returns with mutex_ released.
  int getSlow(int mode, std::uint32_t self, Watch& watch);
  // Made the exclusive owner; after a watch or wait it marks the word when
  // other watchers sleep, so that the release wakes one.
  void becameOwner(std::uint32_t self, int depth, bool watched);
  // The end of the calling owner's exclusive hold.
  void releaseExclusive();
  void wakeWatchers();

  // Bits of word_.
  static constexpr std::uint32_t kHeld = 1;     // held exclusively
  static constexpr std::uint32_t kSlow = 2;     // sharers or queued waiters (maybe): the guarded path is needed
  static constexpr std::uint32_t kWatched = 4;  // watchers may sleep on the word

  mutable PZMutex mutex_;                    // guards the lists, the shared count and kSlow
  int sharedCount_;                          // == holders_.size()
  int valid_;                                // copied from mutex_ at construction
  std::deque<LockWaiter*> waiters_;          // arrival order; waiters live on their callers' stacks
  std::vector<LockHolder*> holders_;         // one record per sharing thread; owned
  // The word and the owner's fields share a cache line of their own; the
  // watcher counts, which contenders change, have another.
  alignas(64) std::atomic<std::uint32_t> word_;  // kHeld, kSlow, kWatched; watchers sleep on it
  // Written by the thread that sets kHeld, and by the owner; read without
  // the mutex by the owner's re-entry test, which only the owner can make
  // true.
  std::atomic<int> exclusiveDepth_;          // levels of the exclusive owner
  std::atomic<std::uint32_t> owner_;         // exclusive owner's thread id, 0 none
  alignas(64) std::atomic<std::uint32_t> watchers_;  // asleep on word_, or about to be
  std::atomic<std::uint32_t> sharedWatchers_;      // of them, those asking for shared use
};
