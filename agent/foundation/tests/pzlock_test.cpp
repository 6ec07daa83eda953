#include "foundation/PZLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/PZEvent.h"
#include "foundation/PZLockGuard.h"
#include "foundation/PZMemoryManager.h"
#include "foundation/PZMutex.h"
#include "win/thread.h"
#include "foundation/tests/eventually.h"

namespace {

// Runs `f` on another thread and returns its result.
template <typename F>
int onOtherThread(F f) {
  int r = -1;
  std::thread([&] { r = f(); }).join();
  return r;
}

TEST(PZEvent, post_stays_pending_for_one_wait_and_timeout_zero_tests) {
  PZEvent e;
  ASSERT_TRUE(e.isValid());
  EXPECT_EQ(e.waitWithTimeout(0), 0);
  e.post();
  EXPECT_EQ(e.waitWithTimeout(0), 1);
  EXPECT_EQ(e.waitWithTimeout(0), 0);  // auto-reset
  e.post();
  e.reset();
  EXPECT_EQ(e.waitWithTimeout(10), 0);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    e.post();
  });
  e.wait();
  poster.join();
}

TEST(PZMutex, recursive_with_depth) {
  PZMutex m;
  ASSERT_TRUE(m.isValid());
  m.get();
  m.get();
  EXPECT_EQ(m.depth(), 2);
  std::thread([&] { m.release(); }).join();  // not the holder: changes nothing
  EXPECT_EQ(m.depth(), 2);
  std::atomic<bool> got{false};
  std::thread other([&] {
    m.get();
    got = true;
    m.release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  m.release();
  m.release();
  other.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(m.depth(), 0);
}

TEST(PZLock, exclusive_reentry_needs_matching_releases) {
  PZLock lock;
  ASSERT_TRUE(lock.isValid());
  EXPECT_EQ(lock.get(1, 0), 0);
  EXPECT_EQ(lock.get(1, 0), 0);
  EXPECT_EQ(lock.get(0, 0), 0);  // any mode deepens an exclusive hold
  EXPECT_EQ(lock.exclusiveDepth(), 3);
  EXPECT_EQ(lock.exclusiveOwner(), GetCurrentThreadId());
  lock.release(0);
  lock.release(1);
  EXPECT_EQ(onOtherThread([&] { return lock.get(1, 1); }), 4);
  lock.release(1);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  EXPECT_EQ(lock.exclusiveOwner(), 0u);
  EXPECT_EQ(onOtherThread([&] {
              int r = lock.get(1, 1);
              lock.release(1);
              return r;
            }),
            0);
}

TEST(PZLock, release_mode_two_drops_every_level) {
  PZLock lock;
  lock.get(1, 0);
  lock.get(1, 0);
  lock.release(2);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  lock.get(0, 0);
  lock.get(0, 0);
  lock.release(2);
  EXPECT_EQ(lock.sharedCount(), 0);
  lock.release(1);  // holds nothing: no effect
  lock.release(0);
  EXPECT_EQ(lock.sharedCount(), 0);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
}

TEST(PZLock, no_wait_results_against_other_holders) {
  PZLock lock;
  ASSERT_EQ(lock.get(0, 0), 0);  // this thread shares
  EXPECT_EQ(onOtherThread([&] { return lock.get(1, 1); }), 4);
  EXPECT_EQ(onOtherThread([&] {
              int r = lock.get(0, 1);
              lock.release(0);
              return r;
            }),
            0);
  lock.release(0);
  ASSERT_EQ(lock.get(1, 0), 0);
  EXPECT_EQ(onOtherThread([&] { return lock.get(0, 1); }), 4);
  // A release by a thread that holds nothing leaves the owner's hold alone.
  onOtherThread([&] {
    lock.release(0);
    lock.release(2);
    return 0;
  });
  EXPECT_EQ(lock.exclusiveDepth(), 1);
  lock.release(1);
}

// The guard gives back exactly what its get took: on every way out of the
// scope, and nothing when the get failed.
TEST(PZLockGuard, releases_what_it_took_and_nothing_else) {
  PZLock lock;
  auto leaveEarly = [&](bool early) {
    PZLockGuard guard(lock);
    if (early) return guard.Held();
    return guard.Held();
  };
  EXPECT_TRUE(leaveEarly(true));
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  EXPECT_EQ(onOtherThread([&] { return lock.get(1, 1) == 0 ? (lock.release(1), 0) : 1; }), 0);

  {
    PZLockGuard shared(lock, 0);
    EXPECT_TRUE(shared.Held());
    EXPECT_EQ(lock.sharedCount(), 1);
  }
  EXPECT_EQ(lock.sharedCount(), 0);

  ASSERT_EQ(lock.get(1, 0), 0);  // this thread owns it
  EXPECT_EQ(onOtherThread([&] {
              PZLockGuard busy(lock, 1, 1);
              return busy.Result();
            }),
            4);
  EXPECT_EQ(lock.exclusiveDepth(), 1);  // the failed guard released nothing
  {
    PZLockGuard nested(lock);
    EXPECT_EQ(lock.exclusiveDepth(), 2);
    nested.Release();
    EXPECT_EQ(lock.exclusiveDepth(), 1);
  }
  EXPECT_EQ(lock.exclusiveDepth(), 1);
  lock.release(1);
}

TEST(PZLock, upgrade_of_single_sharer_keeps_depth_else_result_5) {
  PZLock lock;
  ASSERT_EQ(lock.get(0, 0), 0);
  ASSERT_EQ(lock.get(0, 0), 0);
  EXPECT_EQ(lock.get(1, 0), 0);
  EXPECT_EQ(lock.exclusiveDepth(), 3);
  EXPECT_EQ(lock.sharedCount(), 0);
  lock.release(2);

  // Two sharers: the exclusive request is refused without blocking.
  ASSERT_EQ(lock.get(0, 0), 0);
  std::atomic<bool> otherShares{false}, done{false};
  std::thread other([&] {
    lock.get(0, 0);
    otherShares = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.release(0);
  });
  ASSERT_TRUE(eventually([&] { return otherShares.load(); }));
  EXPECT_EQ(lock.get(1, 0), 5);
  EXPECT_EQ(lock.sharedCount(), 2);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  done = true;
  other.join();
  EXPECT_EQ(lock.get(1, 0), 0);  // now the single sharer
  EXPECT_EQ(lock.exclusiveDepth(), 2);
  lock.release(2);
}

TEST(PZLock, end_of_exclusive_hold_wakes_every_waiter) {
  PZLock lock;
  ASSERT_EQ(lock.get(1, 0), 0);
  std::atomic<int> shared{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      lock.get(0, 0);
      ++shared;
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.release(0);
    });
  ASSERT_TRUE(eventually([&] { return lock.waiterCount() == 3; }));
  lock.release(1);
  EXPECT_TRUE(eventually([&] { return shared.load() == 3; }));
  EXPECT_EQ(lock.sharedCount(), 3);
  EXPECT_EQ(lock.waiterCount(), 0);
  done = true;
  for (auto& t : waiters) t.join();
}

TEST(PZLock, end_of_last_shared_hold_wakes_oldest_waiter_only) {
  PZLock lock;
  ASSERT_EQ(lock.get(0, 0), 0);
  std::mutex orderMutex;
  std::vector<int> order;
  std::atomic<bool> go{false};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      lock.get(1, 0);
      {
        std::lock_guard<std::mutex> g(orderMutex);
        order.push_back(i);
      }
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.release(1);
    });
    // Queue them in a known order.
    ASSERT_TRUE(eventually([&] { return lock.waiterCount() == i + 1; }));
  }
  lock.release(0);
  ASSERT_TRUE(eventually([&] { return lock.exclusiveDepth() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(lock.waiterCount(), 2);  // the others were not woken
  {
    std::lock_guard<std::mutex> g(orderMutex);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], 0);
  }
  go = true;
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order.size(), 3u);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  EXPECT_EQ(lock.waiterCount(), 0);
}

TEST(PZLock, invariants_hold_under_bounded_stress) {
  PZLock lock;
  long counter = 0;  // changed only under the exclusive hold
  std::atomic<int> violations{0};
  std::atomic<int> exclusiveInside{0};
  constexpr int kThreads = 6, kRounds = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      const std::uint32_t self = GetCurrentThreadId();
      for (int i = 0; i < kRounds; ++i) {
        int kind = (i + t) % 4;
        if (kind == 0 || kind == 1) {
          ASSERT_EQ(lock.get(1, 0), 0);
          if (kind == 1) {
            ASSERT_EQ(lock.get(1, 0), 0);
          }
          if (++exclusiveInside != 1) ++violations;
          if (lock.exclusiveOwner() != self || lock.exclusiveDepth() == 0) ++violations;
          if (lock.sharedCount() != 0) ++violations;
          ++counter;
          --exclusiveInside;
          if (kind == 1) lock.release(1);
          lock.release(1);
        } else if (kind == 2) {
          ASSERT_EQ(lock.get(0, 0), 0);
          ASSERT_EQ(lock.get(0, 0), 0);
          if (exclusiveInside != 0 || lock.exclusiveDepth() != 0) ++violations;
          lock.release(0);
          lock.release(0);
        } else {
          int r = lock.get(1, 1);
          if (r == 0) {
            if (++exclusiveInside != 1) ++violations;
            ++counter;
            --exclusiveInside;
            lock.release(1);
          } else if (r != 4) {
            ++violations;
          }
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GE(counter, kThreads * kRounds / 2);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  EXPECT_EQ(lock.exclusiveOwner(), 0u);
  EXPECT_EQ(lock.sharedCount(), 0);
  EXPECT_EQ(lock.waiterCount(), 0);
}

TEST(PZEvent, two_posts_release_two_waiting_threads) {
  PZEvent e;
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) waiters.emplace_back([&] { released += e.waitWithTimeout(5000); });
  ASSERT_TRUE(eventually([&] { return e.waitingCount() == 2; }));
  // Neither waiter has run yet when the second post comes: it must not be
  // absorbed by the first.
  e.post();
  e.post();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_EQ(e.waitWithTimeout(0), 0);
}

TEST(PZEvent, post_racing_a_time_out_is_taken_exactly_once) {
  PZEvent e;
  for (int round = 0; round < 200; ++round) {
    int got = -1;
    std::thread waiter([&] { got = e.waitWithTimeout(1); });
    std::this_thread::sleep_for(std::chrono::microseconds(round % 3 == 0 ? 0 : 900 + round % 200));
    e.post();
    waiter.join();
    // Either the waiter took the post or it is still pending, never both
    // and never neither.
    EXPECT_EQ(got + e.waitWithTimeout(0), 1) << "round " << round;
  }
}

// `threads` threads each take and give back a lock `rounds` times, running
// `during(thread, round)` inside every hold; overlapping holds are counted.
struct ExclusionRun {
  int overlaps = 0;
  long holds = 0;
};
template <typename Take, typename Give, typename During>
ExclusionRun RunExclusive(int threads, int rounds, Take take, Give give, During during) {
  ExclusionRun run;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> all;
  for (int t = 0; t < threads; ++t)
    all.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        take();
        if (++inside != 1) ++overlaps;
        ++run.holds;  // changed only under the hold
        during(t, i);
        --inside;
        give();
      }
    });
  for (auto& th : all) th.join();
  run.overlaps = overlaps.load();
  return run;
}

TEST(PZMutex, excludes_under_contention_with_short_and_long_holds) {
  PZMutex m;
  ExclusionRun run = RunExclusive(
      6, 3000, [&] { m.get(); }, [&] { m.release(); },
      [](int t, int i) {
        // Now and then a hold long enough to send the others to sleep.
        if ((i + t) % 1000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
  EXPECT_EQ(run.overlaps, 0);
  EXPECT_EQ(run.holds, 6L * 3000);
  EXPECT_EQ(m.depth(), 0);
}

TEST(PZLock, holds_longer_than_a_watch_queue_the_others_and_all_finish) {
  PZLock lock;
  std::atomic<int> sawWaiters{0};
  ExclusionRun run = RunExclusive(
      4, 15, [&] { ASSERT_EQ(lock.get(1, 0), 0); }, [&] { lock.release(1); },
      [&](int, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (lock.waiterCount() != 0) ++sawWaiters;
      });
  EXPECT_EQ(run.overlaps, 0);
  EXPECT_EQ(run.holds, 4L * 15);
  EXPECT_GT(sawWaiters.load(), 0);  // the queue, not only the watch, was used
  EXPECT_EQ(lock.waiterCount(), 0);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
}

// A thread's holder record outlives its shared hold, so repeated shared
// use (of one lock or several, and through an upgrade) allocates nothing.
TEST(PZLock, shared_holds_reuse_the_threads_record) {
  PZLock a, b;
  std::thread([&] {
    ASSERT_EQ(a.get(0, 0), 0);
    a.release(0);
    const std::uint32_t inUse = PZMemoryManager::inUse();
    for (int i = 0; i < 100; ++i) {
      PZLock& lock = i % 2 ? a : b;
      ASSERT_EQ(lock.get(0, 0), 0);
      ASSERT_EQ(lock.get(0, 0), 0);
      if (i % 3 == 0) {
        ASSERT_EQ(lock.get(1, 0), 0);  // upgrade of the only sharer
        EXPECT_EQ(lock.exclusiveDepth(), 3);
        lock.release(2);
      } else {
        lock.release(0);
        lock.release(0);
      }
      EXPECT_EQ(lock.sharedCount(), 0);
      EXPECT_EQ(PZMemoryManager::inUse(), inUse);
    }
  }).join();
}

// A thread's shared holds of several locks are kept apart: each release
// takes from its own lock's depth (whichever was taken first), and a thread
// that holds nothing gives nothing back.
TEST(PZLock, shared_holds_of_several_locks_are_kept_apart) {
  PZLock a, b;
  ASSERT_EQ(a.get(0, 0), 0);
  ASSERT_EQ(b.get(0, 0), 0);
  ASSERT_EQ(a.get(0, 0), 0);
  onOtherThread([&] {
    a.release(0);
    a.release(2);
    b.release(0);
    return 0;
  });
  EXPECT_EQ(a.sharedCount(), 1);
  EXPECT_EQ(b.sharedCount(), 1);
  a.release(0);
  EXPECT_EQ(a.sharedCount(), 1);  // one level of two
  EXPECT_EQ(onOtherThread([&] { return a.get(1, 1); }), 4);
  a.release(0);
  EXPECT_EQ(a.sharedCount(), 0);
  EXPECT_EQ(onOtherThread([&] {
              int r = a.get(1, 1);
              if (r == 0) a.release(1);
              return r;
            }),
            0);
  EXPECT_EQ(b.sharedCount(), 1);
  EXPECT_EQ(b.get(1, 0), 0);  // still the single sharer of b: upgraded
  EXPECT_EQ(b.exclusiveDepth(), 2);
  b.release(2);
  EXPECT_EQ(b.exclusiveDepth(), 0);
  EXPECT_EQ(b.sharedCount(), 0);
}

// Exclusive holders racing with sharers, upgrades and no-wait tries: every
// exclusive hold is alone, and the lock ends free with nobody queued.
TEST(PZLock, exclusive_fast_path_and_guarded_path_exclude_each_other) {
  PZLock lock;
  std::atomic<int> inside{0}, sharers{0}, violations{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      auto exclusiveInside = [&] {
        if (++inside != 1 || sharers.load() != 0) ++violations;
        --inside;
      };
      for (int i = 0; i < 2000; ++i) {
        int kind = (i * 7 + t) % 5;
        if (kind == 0 || kind == 1) {
          ASSERT_EQ(lock.get(1, 0), 0);
          if (kind == 1) {
            ASSERT_EQ(lock.get(1, 0), 0);  // re-entry
          }
          exclusiveInside();
          lock.release(kind == 1 ? 2 : 1);
        } else if (kind == 2) {
          int r = lock.get(1, 1);
          if (r == 0) {
            exclusiveInside();
            lock.release(1);
          } else if (r != 4) {
            ++violations;
          }
        } else {
          ASSERT_EQ(lock.get(0, 0), 0);
          ++sharers;
          if (inside.load() != 0) ++violations;
          --sharers;
          int r = kind == 4 ? lock.get(1, 0) : -1;  // upgrade: 0, or 5 while others share
          if (r == 0) {
            exclusiveInside();
            lock.release(2);
          } else {
            if (r != -1 && r != 5) ++violations;
            lock.release(0);
          }
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  EXPECT_EQ(lock.sharedCount(), 0);
  EXPECT_EQ(lock.waiterCount(), 0);
  EXPECT_EQ(lock.get(1, 1), 0);
  lock.release(1);
}

}  // namespace
