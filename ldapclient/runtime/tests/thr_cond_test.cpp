#include "runtime/threads/thr_cond.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "thr_test_util.h"

namespace hmvyxu1 {
namespace {

using test::eventually;
using test::waiters;

class ThrCond : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pthread_mutex_init(&m_, nullptr, THR_ERRMODE_RETURN), 0);
    ASSERT_EQ(pthread_cond_init(&c_, nullptr, THR_ERRMODE_RETURN), 0);
  }
  void TearDown() override {
    pthread_cond_destroy(&c_, THR_ERRMODE_RETURN);
    pthread_mutex_destroy(&m_, THR_ERRMODE_RETURN);
  }
  pthread_mutex_t m_{};
  pthread_cond_t c_{};
};

// Three waiters queue in a known order; signals wake them first in, first out.
TEST_F(ThrCond, signal_wakes_waiters_in_fifo_order) {
  std::vector<int> woke;
  std::mutex woke_lock;
  std::vector<std::thread> threads;
  int go[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      pthread_mutex_lock(&m_);
      while (!go[i]) pthread_cond_wait(&c_, &m_, THR_ERRMODE_RETURN);
      pthread_mutex_unlock(&m_);
      std::lock_guard<std::mutex> lk(woke_lock);
      woke.push_back(i);
    });
    ASSERT_TRUE(eventually([&] { return waiters(&c_) == i + 1; }));
  }
  for (int i = 0; i < 3; ++i) {
    pthread_mutex_lock(&m_);
    for (int& g : go) g = 1;  // any woken waiter may leave: order shows FIFO
    pthread_cond_signal(&c_, THR_ERRMODE_RETURN);
    pthread_mutex_unlock(&m_);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lk(woke_lock);
      return static_cast<int>(woke.size()) == i + 1;
    }));
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(woke, (std::vector<int>{0, 1, 2}));
}

TEST_F(ThrCond, broadcast_without_waiters_is_not_remembered) {
  EXPECT_EQ(pthread_cond_broadcast(&c_, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_cond_signal(&c_, THR_ERRMODE_RETURN), 0);
  pthread_mutex_lock(&m_);
  timespec deadline{unix_seconds_now() + 1, 0};
  EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &deadline, THR_ERRMODE_RETURN), 11);
  EXPECT_EQ(m_.owner, GetCurrentThreadId()) << "the mutex is held again";
  EXPECT_EQ(waiters(&c_), 0);
  pthread_mutex_unlock(&m_);
}

TEST_F(ThrCond, deadline_already_reached_returns_at_once_holding_the_mutex) {
  pthread_mutex_lock(&m_);
  timespec now{unix_seconds_now(), 0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &now, THR_ERRMODE_RETURN), 11);
  timespec past{unix_seconds_now() - 5, 999999999};
  EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &past, THR_ERRMODE_RETURN), 11);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(m_.owner, GetCurrentThreadId());
  EXPECT_EQ(waiters(&c_), 0);
  pthread_mutex_unlock(&m_);
}

TEST_F(ThrCond, deadline_that_is_no_point_in_time_is_refused_at_once) {
  pthread_mutex_lock(&m_);
  auto at = [](std::int64_t sec, long nsec) {
    timespec t{};
    t.tv_sec = static_cast<decltype(t.tv_sec)>(sec);
    t.tv_nsec = static_cast<decltype(t.tv_nsec)>(nsec);
    return t;
  };
  std::int64_t now = unix_seconds_now();
  const timespec bad[] = {at(now, -5), at(now + 1, -1), at(now + 1, 1000000000), at(now - 1, -1)};
  auto start = std::chrono::steady_clock::now();
  for (const timespec& d : bad) EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &d, THR_ERRMODE_RETURN), 22);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(m_.owner, GetCurrentThreadId());
  EXPECT_EQ(waiters(&c_), 0);
  pthread_mutex_unlock(&m_);
}

TEST_F(ThrCond, destroy_with_waiters_is_refused_until_they_leave) {
  std::atomic<bool> done{false};
  bool flag = false;
  std::thread t([&] {
    pthread_mutex_lock(&m_);
    while (!flag) pthread_cond_wait(&c_, &m_, THR_ERRMODE_RETURN);
    pthread_mutex_unlock(&m_);
    done = true;
  });
  ASSERT_TRUE(eventually([&] { return waiters(&c_) == 1; }));
  EXPECT_EQ(pthread_cond_destroy(&c_, THR_ERRMODE_RETURN), 17);
  pthread_mutex_lock(&m_);
  flag = true;
  EXPECT_EQ(pthread_cond_broadcast(&c_, THR_ERRMODE_RETURN), 0) << "still usable after the refusal";
  pthread_mutex_unlock(&m_);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(pthread_cond_destroy(&c_, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_cond_signal(&c_, THR_ERRMODE_RETURN), 22);
  ASSERT_EQ(pthread_cond_init(&c_, nullptr, THR_ERRMODE_RETURN), 0);
}

TEST_F(ThrCond, bad_arguments_queue_nothing) {
  pthread_mutex_t dead{};
  EXPECT_EQ(pthread_cond_wait(&c_, &dead, THR_ERRMODE_RETURN), 22);
  EXPECT_EQ(waiters(&c_), 0);
  EXPECT_EQ(pthread_cond_wait(&c_, &m_, THR_ERRMODE_RETURN), 22) << "mutex not held by the caller";
  EXPECT_EQ(waiters(&c_), 0);
  pthread_condattr_t attr{1};
  pthread_cond_t other{};
  EXPECT_EQ(pthread_cond_init(&other, &attr, THR_ERRMODE_RETURN), 40);
}

TEST_F(ThrCond, timed_wait_times_out_with_the_mutex_held) {
  pthread_mutex_lock(&m_);
  timespec deadline{unix_seconds_now() + 1, 0};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &deadline, THR_ERRMODE_RETURN), 11);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LE(took, std::chrono::milliseconds(2200));
  EXPECT_EQ(m_.owner, GetCurrentThreadId());
  EXPECT_EQ(waiters(&c_), 0);
  pthread_mutex_unlock(&m_);
}

// A deadline a fraction of a second away is kept to the millisecond, not to
// the next whole second: each wait starts half-way through a second, where
// counting whole seconds would add half a second or more.
TEST_F(ThrCond, timed_wait_keeps_a_sub_second_deadline) {
  for (int ms : {10, 100, 450}) {
    SCOPED_TRACE(ms);
    const std::int64_t now = unix_nanoseconds_now();
    const std::int64_t fraction = now % 1000000000;
    std::this_thread::sleep_for(std::chrono::nanoseconds((1500000000 - fraction) % 1000000000));
    const std::int64_t at = unix_nanoseconds_now() + std::int64_t{ms} * 1000000;
    timespec deadline{static_cast<std::int32_t>(at / 1000000000), static_cast<std::int32_t>(at % 1000000000)};
    pthread_mutex_lock(&m_);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &deadline, THR_ERRMODE_RETURN), 11);
    auto took = std::chrono::steady_clock::now() - start;
    pthread_mutex_unlock(&m_);
    EXPECT_GE(unix_nanoseconds_now(), at) << "never before the deadline";
    EXPECT_LT(took, std::chrono::milliseconds(ms + 150));
  }
}

// A deadline further away than one wait can say is waited for in turns: the
// wait neither reports a time-out at the end of its first turn nor misses a
// signal sent in a later one. (The longest turn is lowered to 50 ms here;
// normally it is about 24 days.)
TEST_F(ThrCond, deadline_beyond_the_longest_wait_is_kept) {
  thr_set_longest_wait_for_test(50);
  pthread_mutex_lock(&m_);
  const std::int64_t at = unix_nanoseconds_now() + 400000000;
  timespec deadline{static_cast<std::int32_t>(at / 1000000000), static_cast<std::int32_t>(at % 1000000000)};
  EXPECT_EQ(pthread_cond_timedwait(&c_, &m_, &deadline, THR_ERRMODE_RETURN), 11);
  EXPECT_GE(unix_nanoseconds_now(), at) << "never before the deadline";
  EXPECT_EQ(m_.owner, GetCurrentThreadId());

  bool flag = false;
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pthread_mutex_lock(&m_);
    flag = true;
    pthread_cond_signal(&c_, THR_ERRMODE_RETURN);
    pthread_mutex_unlock(&m_);
  });
  const std::int64_t later = unix_nanoseconds_now() + 3000000000LL;
  deadline = {static_cast<std::int32_t>(later / 1000000000), static_cast<std::int32_t>(later % 1000000000)};
  int rc = 0;
  while (!flag && rc == 0) rc = pthread_cond_timedwait(&c_, &m_, &deadline, THR_ERRMODE_RETURN);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(flag);
  pthread_mutex_unlock(&m_);
  signaller.join();
  thr_set_longest_wait_for_test(0);
  EXPECT_EQ(waiters(&c_), 0);
}

// A waiter cancelled in its wait ends with -1 holding the mutex again and
// out of the list, so the next signal reaches the next waiter.
TEST_F(ThrCond, cancelled_waiter_leaves_the_list_and_holds_the_mutex) {
  bool never = false;
  std::function<void*()> body = [&]() -> void* {
    pthread_mutex_lock(&m_);
    while (!never) pthread_cond_wait(&c_, &m_, THR_ERRMODE_RETURN);
    return nullptr;
  };
  pthread_t victim = test::spawn(&body);
  ASSERT_TRUE(eventually([&] { return waiters(&c_) == 1; }));
  std::atomic<bool> second_woke{false};
  bool flag = false;
  std::thread second([&] {
    // Queues behind the victim once the victim's mutex is free again.
    pthread_mutex_lock(&m_);
    while (!flag) pthread_cond_wait(&c_, &m_, THR_ERRMODE_RETURN);
    pthread_mutex_unlock(&m_);
    second_woke = true;
  });
  EXPECT_EQ(pthread_cancel(victim, THR_ERRMODE_RETURN), 0);
  void* value = nullptr;
  EXPECT_EQ(pthread_join(victim, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(test::exit_value(value), 0xFFFFFFFFL);
  EXPECT_EQ(m_.owner, victim) << "the cancelled waiter re-acquired the mutex";
  // Release on the victim's behalf, as its cleanup would have.
  m_.owner = GetCurrentThreadId();
  pthread_mutex_unlock(&m_);
  ASSERT_TRUE(eventually([&] { return waiters(&c_) == 1; }));
  pthread_mutex_lock(&m_);
  flag = true;
  pthread_cond_signal(&c_, THR_ERRMODE_RETURN);
  pthread_mutex_unlock(&m_);
  second.join();
  EXPECT_TRUE(second_woke.load());
}

// A signal sent while a cancelled waiter waits to take the mutex back picks
// that waiter, which leaves by its cancellation; the signal goes on to the
// next waiter instead of being lost with it.
TEST_F(ThrCond, signal_caught_by_a_cancelled_waiter_wakes_the_next) {
  bool flag = false;
  std::function<void*()> body = [&]() -> void* {
    pthread_mutex_lock(&m_);
    while (!flag) pthread_cond_wait(&c_, &m_, THR_ERRMODE_RETURN);
    pthread_mutex_unlock(&m_);
    return nullptr;
  };
  pthread_t victim = test::spawn(&body);
  ASSERT_TRUE(eventually([&] { return waiters(&c_) == 1; }));
  std::atomic<int> second_rc{-1};
  std::thread second([&] {
    pthread_mutex_lock(&m_);
    timespec deadline{unix_seconds_now() + 5, 0};
    int rc = 0;
    while (!flag && rc == 0) rc = pthread_cond_timedwait(&c_, &m_, &deadline, THR_ERRMODE_RETURN);
    second_rc = rc;
    pthread_mutex_unlock(&m_);
  });
  ASSERT_TRUE(eventually([&] { return waiters(&c_) == 2; }));
  pthread_mutex_lock(&m_);
  EXPECT_EQ(pthread_cancel(victim, THR_ERRMODE_RETURN), 0);
  // The victim has left its sleep and queues for the mutex we hold.
  ASSERT_TRUE(eventually([&] { return __atomic_load_n(&m_.lock_word, __ATOMIC_ACQUIRE) >= 1; }));
  flag = true;
  EXPECT_EQ(pthread_cond_signal(&c_, THR_ERRMODE_RETURN), 0);
  pthread_mutex_unlock(&m_);
  void* value = nullptr;
  EXPECT_EQ(pthread_join(victim, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(test::exit_value(value), 0xFFFFFFFFL);
  ASSERT_EQ(m_.owner, victim);
  m_.owner = GetCurrentThreadId();  // release on the victim's behalf
  pthread_mutex_unlock(&m_);
  auto start = std::chrono::steady_clock::now();
  second.join();
  EXPECT_EQ(second_rc.load(), 0) << "the signal reached the second waiter";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(waiters(&c_), 0);
}

}  // namespace
}  // namespace hmvyxu1
