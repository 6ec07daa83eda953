// Threads and mutexes at their edges: a routine that ends its own thread,
// a start asked twice, an end several threads wait for, and a mutex whose
// holder has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/PZEvent.h"
#include "foundation/PZMutex.h"
#include "foundation/PZThread.h"
#include "foundation/PZThreadManager.h"
#include "win/thread.h"
#include "foundation/tests/eventually.h"

namespace {

std::int32_t exitsThread(void*) { ExitThread(3); }

std::int32_t waitsForGate(void* gate) {
  static_cast<PZEvent*>(gate)->wait();
  return 7;
}

// A routine that ends its own thread, not by returning, must still be
// reported ended, on a lone thread and through the manager.
TEST(PZThreadEnd, routine_that_ends_its_thread_is_reported_ended) {
  auto lone = std::make_unique<PZThread>(exitsThread, nullptr, 0);
  ASSERT_EQ(lone->start(nullptr), 1);
  if (!eventually([&] { return lone->isRunning() == 0; })) {
    static_cast<void>(lone.release());  // deleting it would wait for ever
    FAIL() << "the end was never reported";
  }
  lone->waitForThreadToFinish();
  EXPECT_EQ(lone->result(), -1);
  lone.reset();  // waits for the platform thread

  auto manager = std::make_unique<PZThreadManager>(nullptr, 2);
  manager->executeNewThread(new PZThread(exitsThread, nullptr, 0));
  if (!eventually([&] { return manager->runningCount() == 0; })) {
    static_cast<void>(manager.release());
    FAIL() << "the manager still counts the thread as running";
  }
  EXPECT_EQ(manager->finishedCount(), 1u);
  manager->waitForAllThreads();
}

// A second start, while the first run goes on, is refused and must not make
// the running thread look finished.
TEST(PZThreadStart, second_start_leaves_the_running_thread_alone) {
  PZEvent gate;
  PZThread thread(waitsForGate, &gate, 0);
  ASSERT_EQ(thread.start(nullptr), 1);
  EXPECT_EQ(thread.start(nullptr), 0);
  EXPECT_EQ(thread.isRunning(), 1);
  gate.post();
  thread.waitForThreadToFinish();
  EXPECT_EQ(thread.result(), 7);  // waited for the routine, not passed by
}

// Every thread that waits for one end returns, for a lone thread's end and
// for the end of all of a manager's threads: one post of the end must not
// release only the first waiter.
TEST(PZThreadEnd, every_waiter_for_one_end_returns) {
  auto gate = std::make_unique<PZEvent>();
  auto lone = std::make_unique<PZThread>(waitsForGate, gate.get(), 0);
  ASSERT_EQ(lone->start(nullptr), 1);
  auto manager = std::make_unique<PZThreadManager>(nullptr, 2);
  manager->executeNewThread(new PZThread(waitsForGate, gate.get(), 0));

  std::atomic<int> returned{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      lone->waitForThreadToFinish();
      ++returned;
    });
    waiters.emplace_back([&] {
      manager->waitForAllThreads();
      ++returned;
    });
  }
  // Everyone waits before either end comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate->post();
  gate->post();
  if (!eventually([&] { return returned.load() == 6; })) {
    // The rest wait for ever on objects that must then stay.
    for (std::thread& w : waiters) w.detach();
    static_cast<void>(gate.release());
    static_cast<void>(lone.release());
    static_cast<void>(manager.release());
    FAIL() << returned.load() << " of 6 waiters returned";
  }
  for (std::thread& w : waiters) w.join();
  EXPECT_EQ(lone->result(), 7);
  EXPECT_EQ(manager->finishedCount(), 1u);
}

// An owner waiting for a lone thread's end while another thread deletes the
// object: whichever of the two wakes first must not free what the other
// still uses to pass the end on.
TEST(PZThreadEnd, a_waiter_outlives_no_destructor_running_meanwhile) {
  for (int round = 0; round < 100; ++round) {
    PZEvent gate;
    auto* thread = new PZThread(waitsForGate, &gate, 0);
    ASSERT_EQ(thread->start(nullptr), 1);
    std::thread owner([thread] { thread->waitForThreadToFinish(); });
    if (!eventually([&] { return thread->waiting() == 1; })) {
      gate.post();
      owner.join();
      delete thread;
      FAIL() << "the owner never waited";
    }
    std::thread deleter([thread] { delete thread; });
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    gate.post();
    owner.join();
    deleter.join();
  }
}

// Threads that come after a holder has ended are told apart from it, however
// the system reuses the ended thread's memory: their release changes
// nothing.
TEST(PZMutexOwner, later_threads_are_not_taken_for_an_ended_holder) {
  PZMutex mutex;
  std::thread holder([&] { mutex.get(); });
  holder.join();
  ASSERT_EQ(mutex.depth(), 1);
  for (int i = 0; i < 20; ++i) {
    std::thread later([&] { mutex.release(); });
    later.join();
    ASSERT_EQ(mutex.depth(), 1) << "thread " << i << " released a level it never got";
    ASSERT_FALSE(mutex.looksFree());
  }
}

}  // namespace
