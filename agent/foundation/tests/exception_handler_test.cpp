// The process-wide exception handler: registration precedence, handling,
// the controlled stop and the exit callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exc_support.h"
#include "foundation/MessageTranException.h"
#include "foundation/PCFOverflowException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/TolvaQuiescing.h"
#include "foundation/ZBQueueException.h"
#include "foundation/ZBShutdown.h"
#include "juv/ras1.h"

namespace {

using exc_test::AsConn;
using exc_test::AsReply;
using exc_test::CapturedLog;
using exc_test::FakeConn;
using exc_test::FakeReply;

// One exception of each registrable type; `reason` picks the queue variant.
std::unique_ptr<TolvaException> Make(int type, int reason = 2085) {
  // Type 2 has no case and gives a null pointer: the handler holds that exception itself, and
  // tests take it from OutOfMemory().
  switch (type) {
    case 1: return std::make_unique<TolvaException>(4);
    case 3: return std::make_unique<ZBQueueException>(nullptr, ZBOP_GET, 2, reason);
    case 4: return std::make_unique<ZBException>(2, 2019, nullptr, ZBOP_PUT);
    case 5: return std::make_unique<PCFOverflowException>(nullptr, 100);
    case 6: return std::make_unique<MessageTranException>(1252);
    case 7: return std::make_unique<TolvaQuiescing>(8, 0);
    case 9: return std::make_unique<ZBShutdown>(2, 2059, nullptr, ZBOP_CONN);
    default: return nullptr;
  }
}

// The handler is one object for the whole process, so InitSignals runs both before and after each
// test; a registration, exit or stop flag left behind would change the next test. log_ is a
// member, built before SetUp and destroyed after TearDown, so it is the installed log for the
// handler's whole use.
class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h_ = TolvaExceptionHandler::Get();
    h_->InitSignals();
    SetZBLayerHooks(exc_test::FakeHooks());
  }
  void TearDown() override {
    h_->InitSignals();
    SetZBLayerHooks(nullptr);
    RAS1_Configure(nullptr);
    RAS1_CaptureStop();
    RAS1_CaptureReset();
  }
  TolvaExceptionHandler* h_ = nullptr;
  CapturedLog log_;
};

// With nothing registered, both the type and the serial read 0, which other tests use to tell an
// empty handler from a filled one.
TEST_F(HandlerTest, one_handler_alive_with_its_eye_catcher) {
  EXPECT_EQ(TolvaExceptionHandler::Get(), h_);
  EXPECT_EQ(g_exceptionHandler, h_);
  EXPECT_STREQ(h_->EyeCatcher(), "TVEH");
  EXPECT_TRUE(h_->NoException());
  EXPECT_EQ(h_->ExceptionType(), 0);
  EXPECT_FALSE(h_->Facts().Registered());
  EXPECT_EQ(h_->Facts().serial, 0u);
}

TEST_F(HandlerTest, create2_precedence_matrix) {
  // All 64 ordered pairs of these types are tried. The serial tells whether the registration
  // changed: if it is the same after the second Create2, the old exception stayed.
  const int types[] = {1, 2, 3, 4, 5, 6, 7, 9};
  for (int oldType : types) {
    for (int newType : types) {
      SCOPED_TRACE(testing::Message() << "registered " << oldType << ", new " << newType);
      h_->InitSignals();
      log_.Clear();
      auto oldE = Make(oldType);
      auto newE = Make(newType);
      // Make returned null for type 2, so the pointer may be dereferenced only for the other
      // types.
      h_->Create2(oldType == 2 ? static_cast<const TolvaException&>(h_->OutOfMemory()) : *oldE);
      ASSERT_EQ(h_->ExceptionType(), oldType);
      const unsigned long long before = h_->Facts().serial;
      h_->Create2(newType == 2 ? static_cast<const TolvaException&>(h_->OutOfMemory()) : *newE);
      // Three pairs keep the old exception: shutdown after shutdown, a queue exception after
      // quiescing, and out-of-memory after itself. Everything else replaces it, so even a
      // registered shutdown (9) gives way to a plain ZBException (4).
      bool keepOld = (oldType == 9 && newType == 9) || (oldType == 7 && newType == 3) ||
                     (oldType == 2 && newType == 2);
      if (keepOld) {
        EXPECT_EQ(h_->Facts().serial, before);
        EXPECT_EQ(log_.Errors(), "");
      } else {
        EXPECT_EQ(h_->ExceptionType(), newType);
        // The out-of-memory exception logs once per run, so it may be silent.
        if (oldType != 2) {
          EXPECT_NE(log_.Errors(), "") << "the replaced exception is logged";
        }
      }
      if (newType != 2) {
        // Inspect shows the registered object itself. Its address must differ from the caller's,
        // since other tests pass temporaries that are gone as soon as Create2 returns.
        EXPECT_TRUE(h_->Inspect([&](const TolvaException* e) { return e != newE.get(); })) << "a copy is registered";
      }
    }
  }
}

TEST_F(HandlerTest, expected_queue_results_are_replaced_silently) {
  // A queue exception with one of these reasons gives way without a log line, whereas the matrix
  // test uses 2085 and expects the replaced one to be logged.
  for (int reason : {2033, 2053, 0}) {
    h_->InitSignals();
    log_.Clear();
    h_->Create2(ZBQueueException(nullptr, ZBOP_GET, 2, reason));
    h_->Create2(ZBException(2, 2019, nullptr, ZBOP_INQ));
    EXPECT_EQ(h_->ExceptionType(), kZBExceptionType) << reason;
    EXPECT_EQ(log_.Errors(), "") << reason;
  }
}

TEST_F(HandlerTest, replaced_exception_is_traced_with_both_types) {
  RAS1_CaptureStart();
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
  h_->Create2(ZBShutdown(2, 2059, nullptr, ZBOP_GET));
  // curExp is the type being replaced and rclExp the one taking its place. The replaced
  // ZBException is logged at that moment, because nobody can handle it afterwards.
  EXPECT_NE(RAS1_CaptureText().find("curExp: 4, rclExp: 9"), std::string::npos) << RAS1_CaptureText();
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
  EXPECT_EQ(h_->ExceptionType(), kZBShutdownType);
}

TEST_F(HandlerTest, registering_the_registered_object_again_changes_nothing) {
  h_->Create2(h_->OutOfMemory());
  const unsigned long long serial = h_->Facts().serial;
  // Serial 0 would mean that nothing was registered, and two equal zeros would then prove nothing.
  EXPECT_NE(serial, 0u);
  h_->Create2(h_->OutOfMemory());
  EXPECT_EQ(h_->Facts().serial, serial);
  EXPECT_EQ(log_.Errors(), "");
  h_->Remove();
}

TEST_F(HandlerTest, unknown_type_is_refused_with_a_warning) {
  // Type 8 lies between the valid 7 and 9, so a plain range check would let it through. The
  // refusal goes to standard output, and the handler stays empty.
  struct Odd : TolvaException {
    Odd() : TolvaException(0) {}
    int Type() const override { return 8; }
  };
  testing::internal::CaptureStdout();
  h_->Create2(Odd());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning:Unable to Throw Exception Type = 8\n");
  EXPECT_TRUE(h_->NoException());
}

TEST_F(HandlerTest, failed_copy_leaves_the_out_of_memory_exception_registered) {
  // The one allocation that fails is the copy Create2 makes of its argument. The out-of-memory
  // exception already exists in the handler, so it can be registered in place of the copy.
  PZMemoryManager::failNextAllocations(1);
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
  EXPECT_EQ(h_->ExceptionType(), kZBNewExceptionType);
  h_->Remove();
}

TEST_F(HandlerTest, create_registers_plain_exception_and_keeps_shutdown_for_state_1) {
  h_->Create(11);
  EXPECT_EQ(h_->ExceptionType(), kTolvaExceptionType);
  EXPECT_EQ(h_->Facts().state, 11);
  h_->Remove();
  h_->Create2(ZBShutdown(2, 2059, nullptr, ZBOP_CONN));
  const TolvaExceptionFacts before = h_->Facts();
  // With a shutdown registered, Create(1) does nothing: serial and operation stay as they were.
  // Over a plain exception a second Create ends the process, as the death test shows.
  h_->Create(1);
  EXPECT_EQ(h_->Facts().serial, before.serial);
  EXPECT_EQ(h_->Facts().operation, ZBOP_CONN);
}

TEST_F(HandlerTest, handle_remove_keep_and_twice) {
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
  // Handling logs an exception once, however often it is repeated: two calls that keep it and one
  // that removes it give a single VYDMI101E. The second HandleAndRemove finds an empty handler and
  // does nothing.
  h_->HandleAndKeep(0);
  h_->HandleAndKeep(0);
  EXPECT_EQ(h_->ExceptionType(), kZBExceptionType);
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
  h_->HandleAndRemove(0);
  h_->HandleAndRemove(0);
  EXPECT_TRUE(h_->NoException());
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
  // A fresh exception that has not been logged yet. The count stays at 1 after Remove, so Remove
  // drops it without logging.
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
  h_->Remove();
  EXPECT_TRUE(h_->NoException());
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
}

TEST_F(HandlerTest, is_ok_shutdown_truth_table) {
  // An empty handler counts as an orderly stop.
  EXPECT_TRUE(h_->IsOKShutdown());
  struct Case {
    int reason;
    bool ok;
  } cases[] = {{2009, false}, {2059, true}, {2543, true}, {2161, false}};
  for (const Case& c : cases) {
    h_->Create2(ZBShutdown(2, c.reason, nullptr, ZBOP_CONN));
    EXPECT_EQ(h_->IsOKShutdown(), c.ok) << c.reason;
    h_->Remove();
  }
  // The reason alone is not enough: 2059 is accepted from a ZBShutdown but not from a plain
  // ZBException.
  h_->Create2(ZBException(2, 2059, nullptr, ZBOP_CONN));
  EXPECT_FALSE(h_->IsOKShutdown());
}

TEST_F(HandlerTest, handle_queue_exp_sets_reply_codes_backs_out_logs_and_removes) {
  FakeConn conn;
  FakeReply reply;
  h_->Create2(ZBException(2, 2085, nullptr, ZBOP_OPEN));
  // The codes of the registered exception are copied into the reply. The connection is null here,
  // so there is nothing to back out, and the call ends with the exception logged and removed.
  h_->HandleQueueExp(3, AsReply(&reply), nullptr);
  EXPECT_EQ(reply.compCode, 2);
  EXPECT_EQ(reply.reason, 2085);
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
  EXPECT_TRUE(h_->NoException());

  h_->Create2(MessageTranException(37));
  FakeReply second;
  // With 0 as first argument the exception stays registered and unlogged, but the reply is still
  // filled, here with 2 and 9002, and the connection is backed out once.
  h_->HandleQueueExp(0, AsReply(&second), AsConn(&conn));
  EXPECT_EQ(second.compCode, 2);
  EXPECT_EQ(second.reason, 9002);
  EXPECT_EQ(conn.backouts, 1);
  EXPECT_EQ(h_->ExceptionType(), kMessageTranExceptionType);
  EXPECT_EQ(log_.Count("VYDMI122E"), 0);

  h_->Remove();
  // A fake reply starts at -1 for both codes, so an untouched one is recognisable. Without a
  // registered exception the call changes neither the reply nor the connection.
  FakeReply untouched;
  h_->HandleQueueExp(3, AsReply(&untouched), AsConn(&conn));
  EXPECT_EQ(untouched.compCode, -1);
  EXPECT_EQ(conn.backouts, 1);
}

// Exit callbacks are plain functions without a context argument, so they leave their trace in
// globals, which each test has to reset before use.
std::vector<int> g_order;
void ExitA() { g_order.push_back(1); }
void ExitB() { g_order.push_back(2); }

TEST_F(HandlerTest, terminate_runs_exits_once_logs_and_prints) {
  g_order.clear();
  h_->RegisterExit(ExitA);
  h_->RegisterExit(ExitB);
  h_->Create2(TolvaQuiescing(kQuiesceTerminated, 0));
  testing::internal::CaptureStdout();
  // The first stop runs both exits in the order they were registered, then logs and removes the
  // quiescing exception. The second one finds nothing left to run or log and only prints its line.
  h_->Terminate(nullptr);
  h_->Terminate("QueueResource");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Fatal Error, Program terminated.\n"
            "Fatal Error, Program terminated (QueueResource).\n");
  EXPECT_EQ(g_order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(h_->IsShutdown());
  EXPECT_TRUE(h_->NoException());
  EXPECT_EQ(log_.Count("VYDMI104I Monitoring ended because of event: Program Terminated"), 1);
}

// The stop's text may hold outside names: format characters are kept as
// text, control characters cannot start a line of their own, a long text
// stays whole, and threads that stop at once each print one whole line.
TEST_F(HandlerTest, terminate_texts_from_outside_print_as_one_whole_line_per_stop) {
  // Long enough that a line cut to a usual buffer size would fail the comparison.
  const std::string longName(5000, 'Q');
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {{"%s%n%x%%", "%s%n%x%%"},
               {"Q1\nFatal Error, Program terminated.\r\x1b[2J", "Q1\\nFatal Error, Program terminated.\\r\\x1B[2J"},
               {longName, longName}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    // Four threads with 25 stops each print 100 lines. They are all identical, so their order does
    // not matter, but one line broken up by another thread makes the whole text differ.
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([this, &c] {
        for (int i = 0; i < 25; ++i) h_->Terminate(c.text.c_str());
      });
    // Every thread must have ended before the capture is read, and before c, which they hold by
    // reference, moves on to the next case.
    for (auto& t : threads) t.join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "Fatal Error, Program terminated (" + c.shown + ").\n";
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += line;
    EXPECT_EQ(out, expected) << c.text.substr(0, 40);
  }
}

std::atomic<int> g_exitRuns{0};
void CountingExit() { g_exitRuns.fetch_add(1); }

TEST_F(HandlerTest, concurrent_stops_run_each_exit_once) {
  g_exitRuns = 0;
  // Registering the same function again adds another entry, so 50 runs are expected: not 1, and
  // not 200 from four threads running the whole list.
  for (int i = 0; i < 50; ++i) h_->RegisterExit(CountingExit);
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([this] { h_->Terminate(nullptr); });
  // A stop may return while another thread is still inside a callback, so the count is final only
  // after all the joins.
  for (auto& t : threads) t.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_exitRuns.load(), 50);
}

// A callback another thread is running still counts as pending: a second
// stop must not act as if it had already run.
std::atomic<bool> g_seenPendingWhileRunning{false};
// Handshake with the test: SlowExit sets this flag once it is inside, then waits there until the
// test sets g_releaseSlowExit.
std::atomic<bool> g_slowExitRunning{false};
std::atomic<bool> g_releaseSlowExit{false};
void SlowExit() {
  // Asked from inside the callback, and before the running flag goes up, so the answer is in place
  // when the test moves on.
  g_seenPendingWhileRunning = TolvaExceptionHandler::Get()->IsExitPending(SlowExit);
  g_slowExitRunning = true;
  while (!g_releaseSlowExit) std::this_thread::yield();
}

TEST_F(HandlerTest, an_exit_is_pending_until_it_has_run_whichever_thread_runs_it) {
  h_->RegisterExit(SlowExit);
  EXPECT_TRUE(h_->IsExitPending(SlowExit));
  EXPECT_FALSE(h_->IsExitPending(CountingExit));
  std::thread first([this] { h_->CallExits(); });
  while (!g_slowExitRunning) std::this_thread::yield();
  // This call must return while SlowExit is still waiting in the other thread. If it waited for
  // the callback, the test would hang, because the release comes only afterwards.
  h_->CallExits();  // the second stop finds nothing left to run
  EXPECT_TRUE(h_->IsExitPending(SlowExit));
  g_releaseSlowExit = true;
  first.join();
  EXPECT_TRUE(g_seenPendingWhileRunning.load());
  EXPECT_FALSE(h_->IsExitPending(SlowExit));
}

// Two threads of work at once: what one registers, reads and removes never
// reaches the other, and a read is a copy that a removal cannot free.
TEST_F(HandlerTest, each_thread_sees_only_its_own_registration) {
  // Holds both workers back until this thread has registered its own exception, so that their 2000
  // removals each run while it is in place.
  std::atomic<bool> go{false};
  std::atomic<int> mixups{0};
  auto work = [&](int reason, int operation) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      h_->Create2(ZBException(2, reason, nullptr, operation));
      const TolvaExceptionFacts f = h_->Facts();
      // The workers use different reasons and operations, so a value taken from the other thread's
      // registration shows up as a mix-up. The shared counter is atomic because both threads may
      // add to it.
      if (f.type != kZBExceptionType || f.reason != reason || f.operation != operation) mixups.fetch_add(1);
      h_->Remove();
      if (!h_->NoException()) mixups.fetch_add(1);
    }
  };
  std::thread a(work, 2019, ZBOP_GET);
  std::thread b(work, 2085, ZBOP_OPEN);
  h_->Create2(ZBQueueException(nullptr, ZBOP_GET, 2, 2033));
  go = true;
  a.join();
  b.join();
  EXPECT_EQ(mixups.load(), 0);
  // This thread's registration went untouched by the others' removals.
  const TolvaExceptionFacts mine = h_->Facts();
  EXPECT_EQ(mine.type, kZBQueueExceptionType);
  EXPECT_EQ(mine.reason, 2033);
}

TEST_F(HandlerTest, a_thread_that_ends_frees_what_it_left_registered) {
  std::thread t([this] {
    h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
    EXPECT_FALSE(h_->NoException());
  });
  t.join();
  // Registrations belong to the thread that made them, so the one t left behind is not found here
  // even after the join.
  EXPECT_TRUE(h_->NoException());  // not handed over to this thread
  EXPECT_EQ(log_.Errors(), "");      // dropped silently, and freed (leak check)
}

TEST_F(HandlerTest, init_signals_clears_everything) {
  h_->RegisterExit(ExitA);
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));
  h_->SetShutdown();
  h_->InitSignals();
  EXPECT_TRUE(h_->NoException());
  EXPECT_FALSE(h_->IsShutdown());
  g_order.clear();
  // InitSignals also forgets registered exits: ExitA would have put a 1 into g_order if it were
  // still pending.
  h_->CallExits();
  EXPECT_TRUE(g_order.empty());
}

TEST_F(HandlerTest, flow_trace_shows_state_changes) {
  // The state changes are traced at flow level for this unit; TearDown resets the configuration so
  // that later tests are not traced.
  RAS1_Configure("TolvaExceptionHandler:flow");
  RAS1_CaptureStart();
  h_->Create(5);
  h_->HandleAndRemove(0);
  std::string trace = RAS1_CaptureText();
  EXPECT_NE(trace.find("EXP STATE = 5"), std::string::npos) << trace;
  EXPECT_NE(trace.find("EXP STATE TURNED OFF!"), std::string::npos) << trace;
}

TEST_F(HandlerTest, lock_is_recursive_and_traced_in_detail) {
  RAS1_Configure("TolvaExceptionHandler:detail");
  RAS1_CaptureStart();
  // The numbers 12 and 14 are plain arguments that have to turn up in the trace. The lock stays
  // held across Create2, which takes it again on the same thread; a lock that was not recursive
  // would hang there.
  h_->Lock("file.cpp", "Caller", 12);
  h_->Create2(ZBException(2, 2019, nullptr, ZBOP_GET));  // takes the lock again
  h_->Unlock("file.cpp", 14);
  std::string trace = RAS1_CaptureText();
  EXPECT_NE(trace.find("Lock called from file.cpp Caller 12"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Unlock called from file.cpp 14"), std::string::npos) << trace;
  h_->HandleAndRemove(0);
  h_->HandleAndRemove(0);
  EXPECT_TRUE(h_->NoException());
  EXPECT_EQ(log_.Count("VYDMI101E"), 1);
}

using HandlerDeathTest = HandlerTest;

// A suite whose name ends in DeathTest is run by the test framework ahead of the others.
TEST_F(HandlerDeathTest, second_create_aborts_the_process) {
  // In this style the child process starts the test program anew and runs this test from its
  // beginning, so it registers state 4 itself before the second Create aborts it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  h_->Create(4);
  EXPECT_DEATH(h_->Create(5), "");
  // Only the child died; in this process the first registration is still in place.
  EXPECT_EQ(h_->Facts().state, 4);
}

}  // namespace
