// Signals: stop signals reach their handler on the delivery thread, faults
// end the process, and the quiescing truth table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/mman.h>
#include <thread>

#include "exc_support.h"
#include "foundation/Signals.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/TolvaQuiescing.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/sig1.h"

namespace {

using namespace std::chrono_literals;

// The delivery thread handles signals in arrival order, so a marker signal
// raised after the one under test tells when that one is done.
std::mutex g_mu;
std::condition_variable g_cv;
int g_markers = 0;
void Marker(int) {
  std::lock_guard<std::mutex> lock(g_mu);
  ++g_markers;
  g_cv.notify_all();
}
void DrainDelivery() {
  std::unique_lock<std::mutex> lock(g_mu);
  int want = g_markers + 1;
  lock.unlock();
  std::raise(SIGUSR1);
  lock.lock();
  ASSERT_TRUE(g_cv.wait_for(lock, 5s, [want] { return g_markers >= want; }));
}

std::atomic<int> g_exitRuns{0};
std::atomic<bool> g_exitOnDelivery{false};
void RecordingExit() {
  g_exitRuns.fetch_add(1);
  g_exitOnDelivery.store(SIG1_OnDeliveryThread() != 0);
}

class SignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = TolvaExceptionHandler::Get();
    h_->InitSignals();
    SetSignalHandlers();
    ASSERT_EQ(SIG1_Deliver(SIGUSR1, Marker), 0);
    _SigReason.store(0);
    g_exitRuns = 0;
    g_exitOnDelivery = false;
  }
  void TearDown() override {
    h_->InitSignals();
    _SigReason.store(0);
  }
  TolvaExceptionHandler* h_ = nullptr;
  exc_test::CapturedLog log_;
};

TEST_F(SignalTest, sigterm_through_raise_stops_in_order_on_the_delivery_thread) {
  h_->RegisterExit(RecordingExit);
  testing::internal::CaptureStdout();
  std::raise(SIGTERM);
  DrainDelivery();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Fatal Error, Program terminated.\n");
  EXPECT_EQ(g_exitRuns.load(), 1);
  EXPECT_TRUE(g_exitOnDelivery.load());
  EXPECT_TRUE(h_->IsShutdown());
  EXPECT_TRUE(h_->NoException());
  EXPECT_EQ(_SigReason.load(), 8);
  EXPECT_EQ(log_.Count("VYDMI104I Monitoring ended because of event: Program Terminated"), 1);
  // Exits run once only, whatever stops next.
  h_->Terminate(nullptr);
  EXPECT_EQ(g_exitRuns.load(), 1);
}

TEST_F(SignalTest, sigbreak_is_logged_and_ignored) {
  h_->RegisterExit(RecordingExit);
  std::raise(SIGBREAK);
  DrainDelivery();
  EXPECT_EQ(log_.Count("VYDMI114E Ctrl-Break Detected signal received, ignored"), 1);
  EXPECT_EQ(_SigReason.load(), 0);
  EXPECT_FALSE(h_->IsShutdown());
  EXPECT_EQ(g_exitRuns.load(), 0);
  EXPECT_TRUE(h_->NoException());
}

// Ctrl-Break is ignored, so it never shows as quiescing, not even while its
// message is written: a queue-manager call on another thread would be
// skipped meanwhile and taken for done. Nor does it wipe out the reason an
// earlier stop left.
TEST_F(SignalTest, an_ignored_sigbreak_never_shows_as_quiescing) {
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::thread watcher([&] {
    while (!done.load())
      if (IsQuiescing()) seen.fetch_add(1);
  });
  for (int i = 0; i < 200; ++i) {
    std::raise(SIGBREAK);
    DrainDelivery();
  }
  done = true;
  watcher.join();
  EXPECT_EQ(seen.load(), 0);
  EXPECT_EQ(log_.Count("VYDMI114E Ctrl-Break Detected signal received, ignored"), 200);
  _SigReason.store(kQuiesceTerminated);
  std::raise(SIGBREAK);
  DrainDelivery();
  EXPECT_EQ(_SigReason.load(), kQuiesceTerminated);
}

TEST_F(SignalTest, sigint_through_raise_reaches_cntlc_handler) {
  h_->RegisterExit(RecordingExit);
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
  testing::internal::CaptureStdout();
  std::raise(SIGINT);
  DrainDelivery();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "<Cntl-C> detected, program terminating\n");
  EXPECT_TRUE(h_->IsShutdown());
  // The delivery thread handles only what it registered itself; this
  // thread's exception stays this thread's, for its own stop to handle.
  EXPECT_EQ(h_->ExceptionType(), kZBExceptionType);
  EXPECT_EQ(log_.Count("VYDMI101E"), 0);
  h_->Remove();
  EXPECT_EQ(g_exitRuns.load(), 1);
  EXPECT_TRUE(g_exitOnDelivery.load());
}

TEST_F(SignalTest, quiesce_handler_maps_signals_to_reasons) {
  struct Case {
    int sig;
    int reason;
    const char* text;
  } cases[] = {{SIGFPE, 4, "Floating Point Exception"}, {SIGILL, 5, "Invalid Instruction"},
               {SIGINT, 6, "Ctrl-C Detected"},          {SIGSEGV, 7, "Memory Access Violation"},
               {SIGTERM, 8, "Program Terminated"},       {SIGQUIT, 10, "Quit"}};
  for (const Case& c : cases) {
    h_->InitSignals();
    log_.Clear();
    _SigReason.store(0);
    testing::internal::CaptureStdout();
    QuiesceHandler(c.sig);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(_SigReason.load(), c.reason) << c.sig;
    EXPECT_TRUE(h_->IsShutdown());
    EXPECT_NE(log_.Errors().find(std::string("Monitoring ended because of event: ") + c.text), std::string::npos)
        << log_.Errors();
  }
}

TEST_F(SignalTest, unknown_signal_is_fatal_and_keeps_the_reason) {
  _SigReason.store(5);
  testing::internal::CaptureStdout();
  QuiesceHandler(SIGUSR2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(_SigReason.load(), 5);
  EXPECT_TRUE(h_->IsShutdown());
}

// The agent deletes the objects a stop handler reaches (the log, the
// resource the exit callbacks wake) only once no handler runs; a stop
// signal after that finds the stop under way and does nothing.
std::atomic<int> g_slowExitPhase{0};  // 1 running, 2 may return
void SlowExit() {
  g_slowExitPhase = 1;
  for (int i = 0; i < 1000 && g_slowExitPhase.load() != 2; ++i) std::this_thread::sleep_for(10ms);
}

TEST_F(SignalTest, ending_signal_handling_waits_for_a_running_stop_then_stops_are_ignored) {
  g_slowExitPhase = 0;
  h_->RegisterExit(SlowExit);
  testing::internal::CaptureStdout();
  std::raise(SIGTERM);
  for (int i = 0; i < 500 && g_slowExitPhase.load() != 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(g_slowExitPhase.load(), 1);
  std::atomic<bool> ended{false};
  std::thread closer([&ended] {
    EndSignalHandling();
    ended = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(ended.load()) << "returned while the stop handler still ran";
  g_slowExitPhase = 2;
  closer.join();
  // Nothing of the stop is left to run after EndSignalHandling returned.
  EXPECT_EQ(log_.Count("Monitoring ended because of event: Program Terminated"), 1);

  h_->RegisterExit(RecordingExit);
  std::raise(SIGTERM);
  std::raise(SIGINT);
  DrainDelivery();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fatal Error, Program terminated.\n");
  EXPECT_EQ(g_exitRuns.load(), 0);
  EXPECT_EQ(log_.Count("Monitoring ended because of event"), 1);

  // A new run takes stop signals up again.
  h_->InitSignals();
  h_->RegisterExit(RecordingExit);
  testing::internal::CaptureStdout();
  std::raise(SIGTERM);
  DrainDelivery();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_exitRuns.load(), 1);
}

TEST_F(SignalTest, is_quiescing_truth_table) {
  EXPECT_FALSE(IsQuiescing());
  _SigReason.store(3);
  EXPECT_TRUE(IsQuiescing());
  _SigReason.store(0);
  struct Case {
    int reason;
    bool quiescing;
  } queue[] = {{2033, false}, {2053, false}, {0, false}, {2085, true}};
  for (const Case& c : queue) {
    h_->Create2(ZBQueueException(nullptr, ZBOP_GET, 2, c.reason));
    EXPECT_EQ(IsQuiescing(), c.quiescing) << c.reason;
    _SigReason.store(7);  // a registered exception decides, not the signal
    EXPECT_EQ(IsQuiescing(), c.quiescing) << c.reason;
    _SigReason.store(0);
    h_->Remove();
  }
  h_->Create2(ZBException(2, 2033, nullptr, ZBOP_GET));
  EXPECT_TRUE(IsQuiescing());
  h_->Remove();
  h_->SetShutdown();
  EXPECT_TRUE(IsQuiescing());
}

using SignalDeathTest = SignalTest;

TEST_F(SignalDeathTest, synchronous_faults_end_the_process_after_one_line) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int sig;
    const char* text;
  } cases[] = {{SIGSEGV, "Memory Access Violation"},
               {SIGILL, "Invalid Instruction"},
               {SIGFPE, "Floating Point Exception"},
               {SIGABRT, "Monitor Aborted"}};
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          SetSignalHandlers();
          std::raise(c.sig);
        },
        testing::KilledBySignal(c.sig), std::string("VYDMI104I Monitoring ended because of event: ") + c.text)
        << c.sig;
  }
}

TEST_F(SignalDeathTest, real_access_violation_does_not_fault_forever) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetSignalHandlers();
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
      },
      testing::KilledBySignal(SIGSEGV), "Memory Access Violation");
}

}  // namespace
