// Locks and the thread manager when memory runs out on the thread that uses
// them: a failure must not leave a guarding mutex held (every later user
// would wait for ever) nor end the program. Its own program, because the
// shared failing allocator replaces the global allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "foundation/PZLock.h"
#include "foundation/PZThread.h"
#include "foundation/PZThreadManager.h"
#include "foundation/TolvaExceptionHandler.h"
#include "win/tests/failing_allocator.h"
#include "foundation/tests/eventually.h"

namespace {

std::int32_t returnsAtOnce(void*) { return 1; }

// Ends with the next allocation of its own thread bound to fail: the one
// its end (or the next start) would make.
std::int32_t endsWithoutMemory(void*) {
  failing_allocator::t_fail_at = 1;
  return 2;
}

// A thread that must queue for a lock held elsewhere, and has no memory
// left, still queues and gets the lock; the lock stays usable. Many rounds,
// so that a list that grows in steps would have had to grow.
TEST(LockWithoutMemory, waiter_queues_and_gets_the_lock) {
  constexpr int kRounds = 100;
  PZLock lock;
  std::atomic<int> round{-1};
  std::atomic<int> got{0};
  std::atomic<bool> threw{false};
  ASSERT_EQ(lock.get(1, 0), 0);
  std::thread waiter([&] {
    NoMemory none(1);
    for (int i = 0; i < kRounds; ++i) {
      while (round.load() < i) std::this_thread::yield();
      try {
        if (lock.get(1, 0) != 0) return;
      } catch (const std::bad_alloc&) {
        threw = true;
        return;
      }
      ++got;
      lock.release(1);
    }
  });
  bool queued = true;
  for (int i = 0; i < kRounds && queued; ++i) {
    round = i;
    // Held until the waiter has queued, not only watched. A waiter that
    // failed leaves the mutex behind the count held, so the count is asked
    // only well after the waiter's watch has ended (it queues, or fails,
    // then).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queued = eventually([&] { return threw.load() || lock.waiterCount() == 1; }) && !threw.load();
    if (!queued) break;
    lock.release(1);
    ASSERT_TRUE(eventually([&] { return got.load() == i + 1; })) << "round " << i;
    ASSERT_EQ(lock.get(1, 0), 0);
  }
  round = kRounds;
  waiter.join();
  // Released only when the queue worked: otherwise its mutex is held and
  // the release would wait for ever.
  ASSERT_FALSE(threw.load()) << "the waiter ran out of memory in round " << got.load();
  ASSERT_TRUE(queued);
  EXPECT_EQ(got.load(), kRounds);
  lock.release(1);
  EXPECT_EQ(lock.exclusiveDepth(), 0);
  EXPECT_EQ(lock.waiterCount(), 0);
}

class ManagerWithoutMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    // The platform makes its own bookkeeping when the first thread ends;
    // that is not what these cases look at.
    PZThreadManager warm(nullptr, 1);
    warm.executeNewThread(new PZThread(returnsAtOnce, nullptr, 0));
    warm.waitForAllThreads();
  }
};

// The end of a managed thread is counted although the finishing thread can
// allocate nothing; so is the queued thread it then cannot start.
TEST_F(ManagerWithoutMemory, end_on_a_thread_without_memory_is_counted) {
  PZThreadManager manager(nullptr, 1);
  manager.executeNewThread(new PZThread(endsWithoutMemory, nullptr, 0));
  manager.executeNewThread(new PZThread(returnsAtOnce, nullptr, 0));
  manager.waitForAllThreads();
  EXPECT_EQ(manager.finishedCount(), 2u);
  EXPECT_EQ(manager.runningCount(), 0u);
}

// A hand-over for which the manager has no memory is refused whole: the
// thread stays the caller's, not started, the out-of-memory exception is
// registered, and the manager serves the next hand-over.
TEST_F(ManagerWithoutMemory, hand_over_without_memory_is_refused_and_manager_stays_usable) {
  auto manager = std::make_unique<PZThreadManager>(nullptr, 4);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  handler->Remove();
  auto refused = std::make_unique<PZThread>(returnsAtOnce, nullptr, 0);
  bool threw = false;
  bool taken = true;
  {
    NoMemory none(1);
    try {
      taken = manager->executeNewThread(refused.get());
    } catch (const std::bad_alloc&) {
      threw = true;
    }
  }
  EXPECT_FALSE(threw);
  EXPECT_FALSE(taken);
  EXPECT_EQ(refused->isRunning(), 0);
  EXPECT_EQ(handler->ExceptionType(), kZBNewExceptionType);
  handler->Remove();
  EXPECT_EQ(manager->runningCount() + manager->pendingCount() + manager->finishedCount(), 0u);

  std::atomic<bool> served{false};
  std::thread next([&] {
    manager->executeNewThread(new PZThread(returnsAtOnce, nullptr, 0));
    manager->waitForAllThreads();
    served = true;
  });
  if (!eventually([&] { return served.load(); })) {
    // Its mutex is held for ever: neither the thread nor the manager can end.
    next.detach();
    static_cast<void>(manager.release());
    static_cast<void>(refused.release());
    FAIL() << "the manager no longer serves hand-overs";
  }
  next.join();
  EXPECT_EQ(manager->finishedCount(), 1u);
}

}  // namespace
