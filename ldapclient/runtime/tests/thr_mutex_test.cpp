/*
 * Tests mutexes through their result codes and also through their fields, so a change to the
 * meaning of owner, hold_count, magic or lock_word will break it. A lock_word of -1 marks a free
 * mutex, and a positive value counts the threads queued behind the holder; tests poll it to know
 * that a thread has really queued before they go on. The results kept apart are 36 for a relock by
 * the holder, 16 for a busy trylock, 17 for destroying a mutex in use, 1 for an unlock by a
 * non-owner and 22 for a dead or badly described mutex. Some tests change the multiprocessor flag,
 * which the fixture sets again afterwards.
 */
#include "runtime/threads/thr_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "thr_test_util.h"

namespace hmvyxu1 {
namespace {

using test::eventually;

class ThrMutex : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pthread_mutex_init(&m_, nullptr, THR_ERRMODE_RETURN), 0); }
  void TearDown() override {
    // A test may already have destroyed the mutex, and a second destroy would be refused; the
    // magic value tells whether it is still live.
    if (m_.magic == THR_MUTEX_MAGIC) pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN);
    // Sets the flag from the real processor count, so a test that forced 0 or 1 does not affect
    // the next one.
    thr_set_multiprocessor(std::thread::hardware_concurrency() > 1);
  }
  pthread_mutex_t m_{};
};

TEST_F(ThrMutex, relock_by_holder_is_refused_for_every_type) {
  // All three types must act alike here: the type is stored in the mutex, but none of them permits
  // a nested hold.
  for (std::uint16_t type : {0, 1, 2}) {
    pthread_mutexattr_t a;
    ASSERT_EQ(pthread_mutexattr_init(&a, THR_ERRMODE_RETURN), 0);
    ASSERT_EQ(thr_mutexattr_settype(&a, type, THR_ERRMODE_RETURN), 0);
    pthread_mutex_t m;
    ASSERT_EQ(pthread_mutex_init(&m, &a, THR_ERRMODE_RETURN), 0);
    EXPECT_EQ(m.type, type);
    EXPECT_EQ(pthread_mutex_lock(&m), 0);
    EXPECT_EQ(pthread_mutex_lock(&m), 36) << "type " << type;
    EXPECT_EQ(pthread_mutex_trylock(&m), 36);
    // One unlock is enough after two refused attempts, which shows that they did not raise the
    // hold count; the next unlock already finds the mutex free.
    EXPECT_EQ(pthread_mutex_unlock(&m), 0);
    EXPECT_EQ(pthread_mutex_unlock(&m), 1) << "unlock of a free mutex";
    EXPECT_EQ(pthread_mutex_destroy(&m, THR_ERRMODE_RETURN), 0);
    EXPECT_EQ(pthread_mutexattr_destroy(&a, THR_ERRMODE_RETURN), 0);
  }
}

TEST_F(ThrMutex, other_threads_cannot_unlock_and_trylock_reports_busy) {
  ASSERT_EQ(pthread_mutex_lock(&m_), 0);
  int unlock_rc = -1, trylock_rc = -1;
  std::thread([&] {
    unlock_rc = pthread_mutex_unlock(&m_);
    // A thread that does not hold the mutex gets 16 from trylock, where the holder itself would
    // get 36.
    trylock_rc = pthread_mutex_trylock(&m_);
  }).join();
  EXPECT_EQ(unlock_rc, 1);
  EXPECT_EQ(trylock_rc, 16);
  EXPECT_EQ(m_.owner, GetCurrentThreadId()) << "the first thread still holds it";
  EXPECT_EQ(pthread_mutex_unlock(&m_), 0);
}

TEST_F(ThrMutex, destroyed_mutex_refuses_every_operation) {
  ASSERT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_mutex_lock(&m_), 22);
  EXPECT_EQ(pthread_mutex_trylock(&m_), 22);
  EXPECT_EQ(pthread_mutex_unlock(&m_), 22);
  EXPECT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 22);
}

TEST_F(ThrMutex, destroy_while_held_or_awaited_is_refused_and_strands_nobody) {
  ASSERT_EQ(pthread_mutex_lock(&m_), 0);
  EXPECT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 17) << "held by the caller";
  // -1 stands for a lock call that has not returned yet, as no result code has that value.
  std::atomic<int> waiter_rc{-1};
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    waiter_rc = pthread_mutex_lock(&m_);
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pthread_mutex_unlock(&m_);
  });
  // The lock word rises above 0 only once the second thread is queued, so the destroy below really
  // meets a waiter.
  ASSERT_TRUE(eventually([&] { return m_.lock_word > 0; })) << "the second thread queues";
  EXPECT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 17) << "held, one thread queued";
  EXPECT_EQ(m_.magic, THR_MUTEX_MAGIC);
  EXPECT_EQ(pthread_mutex_unlock(&m_), 0);
  // Refused, the destroy left the queued thread its hand-over.
  if (!eventually([&] { return waiter_rc.load() != -1; })) {
    // A thread stuck in the lock could not be joined, and destroying a joinable std::thread would
    // terminate the whole program.
    waiter.detach();
    FAIL() << "the queued thread never got the mutex";
  }
  EXPECT_EQ(waiter_rc.load(), 0);
  EXPECT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 17) << "held by another thread";
  release = true;
  // The waiter unlocks after seeing release, so only after the join is the mutex sure to be free
  // and the destroy accepted.
  waiter.join();
  EXPECT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_mutex_lock(&m_), 22);
}

// A lock whose magic check passed just before another thread destroyed the
// mutex goes on to queue on the closed semaphore. It must fail with 22, not
// come back owning a destroyed mutex. The magic written back stands for that
// check having been made before the destroy.
TEST_F(ThrMutex, lock_that_raced_a_destroy_fails_instead_of_taking_it) {
  // Both settings of the flag are run because a lock may spin before it queues under one and
  // queues at once under the other.
  for (int mp : {1, 0}) {
    thr_set_multiprocessor(mp);
    // The first pass uses the mutex from SetUp. The second finds the magic cleared by the end of
    // the first and has to initialise it anew.
    if (m_.magic != THR_MUTEX_MAGIC) {
      ASSERT_EQ(pthread_mutex_init(&m_, nullptr, THR_ERRMODE_RETURN), 0);
    }
    ASSERT_EQ(pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN), 0);
    __atomic_store_n(&m_.magic, std::uint16_t{THR_MUTEX_MAGIC}, __ATOMIC_RELEASE);
    EXPECT_EQ(pthread_mutex_lock(&m_), 22) << "multiprocessor flag " << mp;
    EXPECT_EQ(m_.owner, 0u) << "nobody owns a destroyed mutex";
    EXPECT_EQ(m_.lock_word, 0) << "the failed lock left no queued count behind";
    // Takes back the forged magic, so that the next pass initialises the mutex again and TearDown
    // does not try to destroy it twice.
    m_.magic = 0;
  }
}

TEST_F(ThrMutex, bad_attributes_are_refused) {
  pthread_mutexattr_t a{};
  pthread_mutex_t m{};
  EXPECT_EQ(pthread_mutex_init(&m, &a, THR_ERRMODE_RETURN), 22) << "uninitialised attribute";
  ASSERT_EQ(pthread_mutexattr_init(&a, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_mutexattr_setpshared(&a, 1, THR_ERRMODE_RETURN), 40);
  // Written straight into the field because the setter has just refused the value; this tests that
  // init checks the attribute for itself.
  a.pshared = 1;
  EXPECT_EQ(pthread_mutex_init(&m, &a, THR_ERRMODE_RETURN), 40);
  a.pshared = 0;
  // The first value past the accepted types 0 to 2.
  a.type = 3;
  EXPECT_EQ(pthread_mutex_init(&m, &a, THR_ERRMODE_RETURN), 22);
  int v = -1;
  EXPECT_EQ(pthread_mutexattr_getpshared(&a, &v, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(pthread_mutexattr_destroy(&a, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_mutexattr_destroy(&a, THR_ERRMODE_RETURN), 22);
  errno = 0;
  // The attribute is already destroyed. This call reports that as -1 with 22 in errno, not as a
  // returned 22.
  EXPECT_EQ(thr_mutexattr_gettype(&a, &v, THR_ERRMODE_RETURN), -1);
  EXPECT_EQ(errno, 22);
}

// One holder, two queued: each unlock hands the mutex to exactly one waiter,
// which then finds itself owner with hold count 1.
TEST_F(ThrMutex, unlock_hands_over_to_one_queued_thread_at_a_time) {
  ASSERT_EQ(pthread_mutex_lock(&m_), 0);
  std::atomic<int> acquired{0};
  std::atomic<bool> release{false};
  std::atomic<int> bad{0};
  auto worker = [&] {
    ASSERT_EQ(pthread_mutex_lock(&m_), 0);
    if (m_.owner != GetCurrentThreadId() || m_.hold_count != 1) ++bad;
    ++acquired;
    while (!release.load()) std::this_thread::yield();
    // Release works as a pass for one thread and must be taken back before the unlock. Done
    // afterwards, the next owner could slip through on the old pass, or the reset could wipe out
    // the test's second pass and leave that owner looping.
    release = false;
    pthread_mutex_unlock(&m_);
  };
  std::thread t1(worker), t2(worker);
  // Both workers must be queued before the first unlock, or one could simply take a free mutex
  // instead of being handed it.
  ASSERT_TRUE(eventually([&] { return __atomic_load_n(&m_.lock_word, __ATOMIC_SEQ_CST) == 2; }))
      << "both threads queue on the semaphore";
  EXPECT_EQ(pthread_mutex_unlock(&m_), 0);
  ASSERT_TRUE(eventually([&] { return acquired.load() == 1; }));
  // Gives a second, wrongly woken waiter time to show itself before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(acquired.load(), 1) << "only one waiter woke";
  release = true;
  ASSERT_TRUE(eventually([&] { return acquired.load() == 2; }));
  release = true;
  t1.join();
  t2.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(m_.lock_word, -1);
}

// Bounded stress: the count is exact only if the mutex excludes.
TEST_F(ThrMutex, contended_counter_is_exact) {
  for (int mp : {1, 0}) {
    thr_set_multiprocessor(mp);
    // A plain long on purpose: four threads adding 20000 each reach 80000 only if no two
    // increments overlap.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          pthread_mutex_lock(&m_);
          ++counter;
          pthread_mutex_unlock(&m_);
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000) << "multiprocessor flag " << mp;
    EXPECT_EQ(m_.lock_word, -1);
  }
}

TEST_F(ThrMutex, single_processor_lock_sleeps_at_once) {
  thr_set_multiprocessor(0);
  ASSERT_EQ(pthread_mutex_lock(&m_), 0);
  std::atomic<bool> got{false};
  std::thread t([&] {
    pthread_mutex_lock(&m_);
    got = true;
    pthread_mutex_unlock(&m_);
  });
  // Without spinning the waiter queues (lock word 1) straight away.
  ASSERT_TRUE(eventually([&] { return __atomic_load_n(&m_.lock_word, __ATOMIC_SEQ_CST) == 1; }));
  // The mutex is still held here, so the queued thread cannot have got past its lock.
  EXPECT_FALSE(got.load());
  pthread_mutex_unlock(&m_);
  t.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace hmvyxu1
