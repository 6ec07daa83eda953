/*
 * Drives thread cancellation, timed sleeps, deadline arithmetic and waits over large sets of event
 * handles, and checks their result codes and timing. Threads to be cancelled are started with
 * spawn on a std::function that lives in the test's own frame, so the join has to come before that
 * frame is left. Before sending a request, the test polls an atomic flag or stage with eventually
 * to learn how far the thread has come. A thread ended by cancellation shows itself by the join
 * value 0xFFFFFFFF, as read through exit_value. The handle tests share a fixture that creates 64
 * events before each test and closes them after it.
 */
#include "runtime/threads/thr_cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "thr_test_util.h"

namespace hmvyxu1 {
namespace {

using test::eventually;
using test::exit_value;
using test::spawn;
using Clock = std::chrono::steady_clock;

TEST(ThrCancel, state_and_type_arguments) {
  // Only type 0 is accepted. Type 1 is answered with 40, which keeps it apart from 2 and -1, which
  // get the plain bad-argument result 22.
  struct Case {
    int type;
    int rc;
  } types[] = {{0, 0}, {1, 40}, {2, 22}, {-1, 22}};
  for (const Case& c : types) {
    // Starts at a value that is no valid type, so the 0 expected below must have been written by
    // the call.
    int old = -1;
    EXPECT_EQ(pthread_setcanceltype(c.type, &old, THR_ERRMODE_RETURN), c.rc) << c.type;
    if (c.rc == 0) {
      EXPECT_EQ(old, 0);
    }
  }
  EXPECT_EQ(pthread_setcancelstate(2, nullptr, THR_ERRMODE_RETURN), 22);
  int old = -1;
  EXPECT_EQ(pthread_setcancelstate(0, &old, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(old, 1) << "enabled is the initial state";
  EXPECT_EQ(thr_set_cancel(1, THR_ERRMODE_RETURN), 0);
  // This call reports a refusal as -1 and leaves the number in errno, while the pthread_ calls
  // above return the number itself.
  EXPECT_EQ(thr_set_cancel(5, THR_ERRMODE_RETURN), -1);
  EXPECT_EQ(errno, 22);
  // Relies on no thread having this id; the lookup then fails with 3.
  EXPECT_EQ(pthread_cancel(0x7FFFFFF0u, THR_ERRMODE_RETURN), 3);
}

TEST(ThrCancel, request_made_while_disabled_is_delivered_after_enabling) {
  std::atomic<bool> requested{false};
  std::atomic<int> stage{0};
  std::function<void*()> body = [&]() -> void* {
    pthread_setcancelstate(0, nullptr, THR_ERRMODE_RETURN);
    // Set only after cancellation is off. The test sends its requests once it sees 1, so none can
    // arrive while the thread is still cancellable.
    stage = 1;
    while (!requested.load()) std::this_thread::yield();
    pthread_testcancel();  // disabled: nothing happens
    timespec short_nap{0, 10000000};
    thr_delay(&short_nap, THR_ERRMODE_RETURN);  // not a cancellation point while disabled
    stage = 2;
    pthread_setcancelstate(1, nullptr, THR_ERRMODE_RETURN);
    // The request made during the disabled phase is still pending and ends the thread here.
    pthread_testcancel();
    stage = 3;  // not reached
    return nullptr;
  };
  pthread_t id = spawn(&body);
  ASSERT_TRUE(eventually([&] { return stage.load() == 1; }));
  EXPECT_EQ(pthread_cancel(id, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(pthread_cancel(id, THR_ERRMODE_RETURN), 0) << "repeated requests are one request";
  // Released only after both requests are made, so the thread meets its disabled testcancel and
  // delay with a request already pending.
  requested = true;
  void* value = nullptr;
  EXPECT_EQ(pthread_join(id, &value, THR_ERRMODE_RETURN), 0);
  // Stage 2 shows two things: the thread got past both calls made while disabled, and it did not
  // get past the first testcancel after enabling.
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(exit_value(value), 0xFFFFFFFFL);
}

TEST(ThrCancel, delay_carries_nanoseconds_and_ends_early_on_cancel) {
  // The nanoseconds exceed one second on purpose: 1200000000 ns has to be slept as 1.2 s. Dropping
  // the whole second would leave 0.2 s, well under the 1150 ms lower bound.
  timespec carry{0, 1200000000};
  auto start = Clock::now();
  EXPECT_EQ(thr_delay(&carry, THR_ERRMODE_RETURN), 0);
  auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1150));
  EXPECT_LT(took, std::chrono::milliseconds(3000));

  std::atomic<bool> sleeping{false};
  std::function<void*()> body = [&]() -> void* {
    timespec five{5, 0};
    // Raised just before the sleep, since nothing can be signalled from inside it. The 20 ms pause
    // in the test gives the thread time to enter the delay.
    sleeping = true;
    thr_delay(&five, THR_ERRMODE_RETURN);
    // Becomes the join value if the delay runs its full course, so it cannot be confused with a
    // cancelled exit.
    return reinterpret_cast<void*>(1);
  };
  start = Clock::now();
  pthread_t id = spawn(&body);
  ASSERT_TRUE(eventually([&] { return sleeping.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  pthread_cancel(id, THR_ERRMODE_RETURN);
  void* value = nullptr;
  EXPECT_EQ(pthread_join(id, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(exit_value(value), 0xFFFFFFFFL);
  // The time counts from before the spawn, and 2 s is far below the 5 s sleep, so passing means
  // the sleep was cut short.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000));
}

// The current time counts to its fraction of a second, so that a deadline
// made from a short interval is not up to a second early or late.
TEST(ThrCancel, expiration_adds_the_current_time) {
  timespec in{10, 123}, out{};
  // The clock is read before and after the call, which brackets the unknown moment used inside it.
  // With the interval of 10 s and 123 ns, the result must lie between the two readings plus
  // 10000000123 ns.
  const std::int64_t before = unix_nanoseconds_now();
  EXPECT_EQ(thr_expiration(&in, &out, THR_ERRMODE_RETURN), 0);
  const std::int64_t at = static_cast<std::int64_t>(out.tv_sec) * 1000000000 + out.tv_nsec;
  EXPECT_GE(at, before + 10000000123LL);
  EXPECT_LE(at, unix_nanoseconds_now() + 10000000123LL);
  EXPECT_GE(out.tv_nsec, 0);
  EXPECT_LT(out.tv_nsec, 1000000000);
  EXPECT_NEAR(static_cast<double>(unix_seconds_now()), static_cast<double>(std::time(nullptr)), 1.0);
}

// Intervals whose deadline lies outside the 32-bit seconds: the far future
// stays the far future (a timed wait on it is woken by its signal, it does
// not time out at once), the far past is a well-formed past deadline (a
// timed wait on it times out at once, it is not refused).
TEST(ThrCancel, expiration_beyond_the_range_of_seconds_is_clamped) {
  struct Case {
    timespec interval;
    // Only INT32_MAX is compared exactly. The 0 in the last two rows merely selects the other
    // branch, which asks for a negative second.
    std::int32_t sec;
    // 0 means the wait was ended by the waker's signal, 11 that it timed out.
    int wait_rc;
  } cases[] = {
      {{INT32_MAX, 0}, INT32_MAX, 0},
      {{INT32_MAX, 999999999}, INT32_MAX, 0},
      {{INT32_MIN, 0}, 0, 11},
      {{INT32_MIN, -999999999}, 0, 11},
  };
  pthread_mutex_t m{};
  pthread_cond_t c{};
  ASSERT_EQ(pthread_mutex_init(&m, nullptr, THR_ERRMODE_RETURN), 0);
  ASSERT_EQ(pthread_cond_init(&c, nullptr, THR_ERRMODE_RETURN), 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.interval.tv_sec);
    timespec at{};
    ASSERT_EQ(thr_expiration(&k.interval, &at, THR_ERRMODE_RETURN), 0);
    if (k.sec == INT32_MAX) EXPECT_EQ(at.tv_sec, INT32_MAX);
    else EXPECT_LT(at.tv_sec, 0);
    EXPECT_GE(at.tv_nsec, 0);
    EXPECT_LT(at.tv_nsec, 1000000000);
    // Taken before the waker starts, so the waker cannot signal until the timed wait has given the
    // mutex up. A signal sent earlier would find no waiter and be lost.
    pthread_mutex_lock(&m);
    std::atomic<bool> stop{false};
    std::thread waker([&] {
      while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_mutex_lock(&m);
        pthread_cond_signal(&c, THR_ERRMODE_RETURN);
        pthread_mutex_unlock(&m);
      }
    });
    EXPECT_EQ(pthread_cond_timedwait(&c, &m, &at, THR_ERRMODE_RETURN), k.wait_rc);
    // The order matters: the waker may be blocked on the mutex, so it must be told to stop and the
    // mutex released before the join, or the join would never return.
    stop = true;
    pthread_mutex_unlock(&m);
    waker.join();
  }
  pthread_cond_destroy(&c, THR_ERRMODE_RETURN);
  pthread_mutex_destroy(&m, THR_ERRMODE_RETURN);
}

class WaitAny : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are manual-reset events, initially unsignalled: a wait does not consume the signal, so
    // a test must reset an event before reusing the set. 64 is also the largest number of handles
    // one Windows multiple-object wait accepts.
    for (int i = 0; i < 64; ++i) events_.push_back(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  }
  void TearDown() override {
    for (HANDLE h : events_) CloseHandle(h);
  }
  std::vector<HANDLE> events_;
};

TEST_F(WaitAny, large_sets_report_the_signalled_index_or_time_out) {
  SetEvent(events_[63]);
  EXPECT_EQ(wait_any(events_.data(), 64, 2000), 63);
  // Without this reset both 63 and 5 would be signalled in the next wait, and the expected index
  // would no longer be the only right answer.
  ResetEvent(events_[63]);
  SetEvent(events_[5]);
  EXPECT_EQ(wait_any(events_.data(), 64, 2000), 5);
  ResetEvent(events_[5]);
  auto start = Clock::now();
  // No event is signalled here, so the 100 ms run out and the result is -2, which cannot be
  // mistaken for an index. The 90 ms bound below allows for coarse timer ticks.
  EXPECT_EQ(wait_any(events_.data(), 64, 100), -2);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  SetEvent(events_[40]);
  EXPECT_EQ(wait_any(events_.data(), 63, 100), 40) << "the one-wait path";
  ResetEvent(events_[40]);
}

TEST_F(WaitAny, a_handle_signalled_during_a_large_wait_wakes_it) {
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetEvent(events_[17]);
  });
  // A timeout of -1 sets no limit, so only the setter's signal can end this wait; a missed wake
  // shows up as a hang.
  EXPECT_EQ(wait_any(events_.data(), 64, -1), 17);
  setter.join();
}

TEST_F(WaitAny, count_below_one_is_a_bad_parameter) {
  const exc_record* seen = nullptr;
  // A count of 0 is raised as an exception, not returned. The filter stores the matched record in
  // seen, and the check compares its address with the layer's own record.
  SehTryExcept([&] { wait_any(events_.data(), 0, 0); },
               [&](EXCEPTION_POINTERS* ep) { return match_caught_exception(ep, &seen); }, [](EXCEPTION_POINTERS*) {});
  EXPECT_EQ(seen, &exc_bad_parameter);
}

TEST_F(WaitAny, cancellation_ends_a_large_wait_and_its_helpers) {
  std::atomic<bool> waiting{false};
  std::function<void*()> body = [&]() -> void* {
    waiting = true;
    // No event is signalled and there is no time limit, so cancellation is the only way out of
    // this call.
    wait_any(events_.data(), 64, -1);
    return nullptr;
  };
  pthread_t id = spawn(&body);
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  pthread_cancel(id, THR_ERRMODE_RETURN);
  void* value = nullptr;
  // The join also ensures the wait is over before TearDown closes the handles it was using.
  EXPECT_EQ(pthread_join(id, &value, THR_ERRMODE_RETURN), 0);
  EXPECT_EQ(exit_value(value), 0xFFFFFFFFL);
}

}  // namespace
}  // namespace hmvyxu1
