// Signal delivery on an ordinary thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>
#include <unistd.h>

#include "juv/sig1.h"

namespace {

using namespace std::chrono_literals;

// What the handler saw; a handler may lock, so these use a plain mutex.
std::mutex g_mu;
std::condition_variable g_cv;
// Counts calls since SetUp; guarded by g_mu like the values below.
int g_calls = 0;
int g_lastSig = 0;
bool g_onDeliveryThread = false;
std::thread::id g_handlerThread;

// Stores everything before notifying and under one lock, so a test that wakes from WaitCalls sees
// a complete record.
void Recording(int sig) {
  std::lock_guard<std::mutex> lock(g_mu);
  ++g_calls;
  g_lastSig = sig;
  g_onDeliveryThread = SIG1_OnDeliveryThread() != 0;
  g_handlerThread = std::this_thread::get_id();
  g_cv.notify_all();
}

// Serves as a second handler address to compare with Recording.
void Other(int) {}

// Waits for a total since SetUp, not for n further calls. The predicate also catches a call that
// came before the wait; after five seconds without enough calls it returns false.
bool WaitCalls(int n) {
  std::unique_lock<std::mutex> lock(g_mu);
  return g_cv.wait_for(lock, 5s, [n] { return g_calls >= n; });
}

class Sig1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(g_mu);
    g_calls = 0;
    g_lastSig = 0;
    g_onDeliveryThread = false;
  }
  // Puts back the default action for both signals used here, so no handler carries over into the
  // next test. PFM1_Signal takes the framework's number, SIG1_Deliver the system's.
  void TearDown() override {
    PFM1_Signal(SIG1_SIGINTR, SIG1_DFL);
    SIG1_Deliver(SIGTERM, SIG1_DFL);
  }
};

TEST_F(Sig1Test, raised_interrupt_reaches_handler_on_delivery_thread) {
  ASSERT_NE(PFM1_Signal(SIG1_SIGINTR, Recording), SIG1_ERR);
  std::raise(SIGINT);
  ASSERT_TRUE(WaitCalls(1));
  std::lock_guard<std::mutex> lock(g_mu);
  // SIGINT was raised, but the handler is given the framework's number for it.
  EXPECT_EQ(g_lastSig, SIG1_SIGINTR);
  EXPECT_TRUE(g_onDeliveryThread);
  EXPECT_NE(g_handlerThread, std::this_thread::get_id());
  EXPECT_FALSE(SIG1_OnDeliveryThread());
}

TEST_F(Sig1Test, handler_may_wait_for_a_lock_the_raising_thread_holds) {
  // Inside an asynchronous handler this would deadlock.
  ASSERT_EQ(SIG1_Deliver(SIGTERM, Recording), 0);
  {
    // The handler blocks on g_mu while raise has already returned. The scope must end before
    // WaitCalls, which locks the same mutex.
    std::unique_lock<std::mutex> lock(g_mu);
    std::raise(SIGTERM);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g_calls, 0);
  }
  ASSERT_TRUE(WaitCalls(1));
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_lastSig, SIGTERM);
}

// raise signals the calling thread, so this shows delivery does not depend on the test's main
// thread receiving it.
TEST_F(Sig1Test, signal_raised_on_another_thread_is_delivered) {
  ASSERT_EQ(SIG1_Deliver(SIGTERM, Recording), 0);
  std::thread t([] { std::raise(SIGTERM); });
  t.join();
  ASSERT_TRUE(WaitCalls(1));
}

TEST_F(Sig1Test, action_records_and_old_actions) {
  SIG1_ActionRecord act{Recording, SIG1_F_RESTART, 0};
  // Filled with values that must be overwritten, so an untouched record fails the checks.
  SIG1_ActionRecord old{Other, 7, 7};
  ASSERT_EQ(SIG1_Action(SIG1_SIGINTR, &act, &old), 0);
  EXPECT_EQ(old.handler, SIG1_DFL);
  SIG1_ActionRecord again{Other, 0, 0};
  ASSERT_EQ(SIG1_Action(SIG1_SIGINTR, &again, &old), 0);
  EXPECT_EQ(old.handler, Recording);
  EXPECT_EQ(old.flags, SIG1_F_RESTART);
  // PFM1_Signal returns the handler SIG1_Action installed: both work on the same setting.
  EXPECT_EQ(PFM1_Signal(SIG1_SIGINTR, Recording), Other);
  std::raise(SIGINT);
  ASSERT_TRUE(WaitCalls(1));
}

TEST_F(Sig1Test, bad_requests_are_refused) {
  SIG1_ActionRecord act{Recording, 0, 0};
  EXPECT_EQ(SIG1_Action(2, &act, nullptr), EINVAL);  // not a framework signal
  act.flags = 0x1;
  EXPECT_EQ(SIG1_Action(SIG1_SIGINTR, &act, nullptr), EINVAL);
  // Made valid again, so that only the reserved field can cause the next refusal.
  act.flags = 0;
  act.reserved = 1;
  EXPECT_EQ(SIG1_Action(SIG1_SIGINTR, &act, nullptr), EINVAL);
  EXPECT_EQ(PFM1_Signal(99, Recording), SIG1_ERR);
  // Faults belong to the thread that caused them, SIGKILL and SIGSTOP cannot be caught, and 0 and
  // NSIG lie just outside the signal numbers.
  for (int sig : {SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT, SIGKILL, SIGSTOP, 0, NSIG}) {
    EXPECT_EQ(SIG1_Deliver(sig, Recording), EINVAL) << sig;
  }
}

TEST_F(Sig1Test, ignored_interrupt_neither_kills_nor_calls) {
  ASSERT_NE(PFM1_Signal(SIG1_SIGINTR, Recording), SIG1_ERR);
  ASSERT_EQ(PFM1_Signal(SIG1_SIGINTR, SIG1_IGN), Recording);
  std::raise(SIGINT);
  // Nothing can be awaited when no call is expected, so a wrong one gets 50 ms to show up.
  std::this_thread::sleep_for(50ms);
  std::lock_guard<std::mutex> lock(g_mu);
  EXPECT_EQ(g_calls, 0);
}

TEST_F(Sig1Test, every_arrival_is_delivered_in_turn) {
  ASSERT_EQ(SIG1_Deliver(SIGTERM, Recording), 0);
  for (int i = 0; i < 5; ++i) {
    std::raise(SIGTERM);
    // Waits before raising again, because a signal already pending is not queued a second time and
    // two arrivals could merge into one.
    ASSERT_TRUE(WaitCalls(i + 1));
  }
}

}  // namespace

namespace {

// Blocks in read() on an empty pipe while another thread sends SIGINT to
// this thread; returns read's result and errno.
std::pair<ssize_t, int> ReadInterruptedBySigint() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Taken before the thread starts; inside the lambda it would name the sender.
  pthread_t self = pthread_self();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(self, SIGINT);
    // Gives read time to fail or resume before the byte arrives. The byte then lets a resumed read
    // return 1 instead of blocking for good.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    char c = 'x';
    EXPECT_EQ(write(fds[1], &c, 1), 1);
  });
  char c = 0;
  errno = 0;
  ssize_t n = read(fds[0], &c, 1);
  // Saved at once, as join and close may change errno.
  int err = errno;
  // Joined before the pipe is closed, since after an interrupted read the sender has yet to write.
  sender.join();
  close(fds[0]);
  close(fds[1]);
  return {n, err};
}

TEST_F(Sig1Test, restart_flag_decides_whether_blocking_calls_resume) {
  SIG1_ActionRecord restart{Recording, SIG1_F_RESTART, 0};
  ASSERT_EQ(SIG1_Action(SIG1_SIGINTR, &restart, nullptr), 0);
  auto resumed = ReadInterruptedBySigint();
  EXPECT_EQ(resumed.first, 1);
  SIG1_ActionRecord plain{Recording, 0, 0};
  ASSERT_EQ(SIG1_Action(SIG1_SIGINTR, &plain, nullptr), 0);
  auto interrupted = ReadInterruptedBySigint();
  EXPECT_EQ(interrupted.first, -1);
  EXPECT_EQ(interrupted.second, EINTR);
  // One call from each of the two reads: the flag changes how read ends, not whether the handler
  // runs.
  ASSERT_TRUE(WaitCalls(2));
}

}  // namespace
