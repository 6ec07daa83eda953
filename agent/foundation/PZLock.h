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
// are one atomic operation each, inline. Sharers are counted in that word,
// and each thread keeps the records of its own shared holds, so a shared
// get or release touches the lock once too; only queued waiters go through
// the guarding mutex. A caller that finds the lock held exclusively first
// watches it without spinning: it marks the word and sleeps on it until a
// release wakes it (one watcher per release, every watcher when some ask
// for shared use); a woken watcher that gets the lock keeps the mark, so
// its own release wakes the next. Only a hold that lasts a whole sleep of
// the watch, or sharers in the way of an exclusive get, make it queue a
// waiter. A thread keeps its holder record after a shared hold for its next
// one.
//
// Destroying a lock that is held or waited for is not supported.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/LockHolder.h"
#include "foundation/LockWaiter.h"
#include "foundation/PZMutex.h"

class PZLock {
 public:
  PZLock();
  ~PZLock();
  PZLock(const PZLock&) = delete;
  PZLock& operator=(const PZLock&) = delete;

  int get(int mode, int noWait) {
    // Re-entry by the exclusive owner: any mode adds a level. Only the
    // owner can find itself here, and only it writes the depth meanwhile.
    const int depth = exclusiveDepth_.load(std::memory_order_relaxed);
    if (depth != 0 && owner_.load(std::memory_order_relaxed) == PZSelfThreadId()) {
      exclusiveDepth_.store(depth + 1, std::memory_order_relaxed);
      return 0;
    }
    // Free, with nobody sharing, queued or watching: one atomic operation.
    std::uint32_t w = 0;
    if (mode == 1 &&
        word_.compare_exchange_strong(w, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
      becameOwner(PZSelfThreadId(), 1);
      return 0;
    }
    return getSlow(mode, noWait);
  }

  void release(int mode) {
    const int depth = exclusiveDepth_.load(std::memory_order_relaxed);
    if (depth != 0 && owner_.load(std::memory_order_relaxed) == PZSelfThreadId()) {
      // An inner level changes nothing anyone else can see.
      if (depth > 1 && mode != 2) {
        exclusiveDepth_.store(depth - 1, std::memory_order_relaxed);
        return;
      }
      releaseExclusive();
      return;
    }
    releaseSlow(mode);
  }

  int isValid() const { return valid_; }

  // Diagnosis and tests; values may be stale unless the caller holds the lock.
  int exclusiveDepth() const { return exclusiveDepth_.load(std::memory_order_relaxed); }
  std::uint32_t exclusiveOwner() const { return owner_.load(std::memory_order_relaxed); }
  int sharedCount() const;
  int waiterCount() const;

 private:
  class Watch;


  void becameOwner(std::uint32_t self, int depth) {
    owner_.store(self, std::memory_order_relaxed);
    exclusiveDepth_.store(depth, std::memory_order_relaxed);
  }

  // Everything but re-entry and the uncontended exclusive get: validity,
  // shared use, the upgrade, the watch and the queue.
  int getSlow(int mode, int noWait);
  // A release by a thread that does not hold the lock exclusively.
  void releaseSlow(int mode);
  // The end of the calling owner's exclusive hold. Its fields are cleared
  // before the word is freed: the next owner writes them.
  void releaseExclusive() {
    owner_.store(0, std::memory_order_relaxed);
    exclusiveDepth_.store(0, std::memory_order_relaxed);
    std::uint32_t w = kHeld;
    if (!word_.compare_exchange_strong(w, 0, std::memory_order_release, std::memory_order_relaxed))
      releaseMarked(w);
  }
  // The rest of that end once the owner's fields are cleared and the word,
  // last seen as `w`, holds more than kHeld: wakes watchers, posts waiters.
  void releaseMarked(std::uint32_t w);
  void wakeWatchers(std::uint32_t w);

  // One try to take the lock for `self`, without the mutex: 0 or 1 as get,
  // or kBusy. `slept`: the caller slept on the word, maybe in place of
  // others, so an exclusive hold it gets keeps the watched mark.
  int take(int mode, std::uint32_t self, bool slept);
  // The only sharer `mine` becomes the exclusive owner: 0, or 5 when
  // others share too.
  int upgrade(LockHolder* mine, std::uint32_t self);
  // Watches, queues and tries again until the lock can be had.
  int waitBusy(int mode, std::uint32_t self, Watch& watch);
  // Takes one sharer off the word.
  void dropShare();
  // After the last shared hold ended with waiters queued.
  void postOldest();
  // Sets or clears kSlow after a change of the waiter list; caller holds
  // mutex_.
  void updateSlow();
  // The waiter queue, oldest first; caller holds mutex_. Linked through the
  // waiters themselves, so that queueing allocates nothing and cannot fail
  // with the mutex held.
  void queueWaiter(LockWaiter* waiter);
  LockWaiter* takeOldestWaiter();  // null when none waits

  // Bits of word_.
  static constexpr std::uint32_t kHeld = 1;           // held exclusively
  static constexpr std::uint32_t kSlow = 2;           // queued waiters, or not valid: releases need the mutex
  static constexpr std::uint32_t kWatched = 4;        // watchers may sleep on the word: a release wakes one
  static constexpr std::uint32_t kSharedWatched = 8;  // some of them ask for shared use: a release wakes all
  static constexpr std::uint32_t kMarks = kWatched | kSharedWatched;
  static constexpr std::uint32_t kShareUnit = 16;     // one sharing thread; the bits from here count them
  static constexpr std::uint32_t kSharers = ~(kShareUnit - 1);

  // The word and the owner's fields share a cache line of their own.
  alignas(64) std::atomic<std::uint32_t> word_;  // kHeld, kSlow, the marks and the sharers; watchers sleep on it
  // Written by the thread that sets kHeld, and by the owner; read without
  // the mutex by the owner's re-entry and release tests, which only the
  // owner can make true.
  std::atomic<int> exclusiveDepth_;              // levels of the exclusive owner
  std::atomic<std::uint32_t> owner_;             // exclusive owner's thread id, 0 none
  alignas(64) mutable PZMutex mutex_;            // guards the waiter list and kSlow
  int valid_;                                    // copied from mutex_ at construction
  LockWaiter* firstWaiter_ = nullptr;            // oldest queued waiter; waiters live on their callers' stacks
  LockWaiter* lastWaiter_ = nullptr;             // newest queued waiter
  int waiterCount_ = 0;                          // waiters queued
};
