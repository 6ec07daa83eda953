/*
 * Runs thread objects and the manager that limits how many of them run at once, checking start
 * order, counts, argument ownership, killing, deletion and failed starts. The routines mostly
 * block on events the tests post, so a test decides when each thread may end and can look at the
 * counts in between. A thread given to the manager is not deleted by the test, while one started
 * directly is. What a routine reaches through a pointer has to outlive its thread, which is why
 * pools and gates are declared outside the block that holds the manager.
 */
#include "foundation/PZThread.h"
#include "foundation/PZThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Log.h"
#include "foundation/PZEvent.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/tests/eventually.h"

namespace {

// Pool jobs: each marks itself started, then waits for its own gate.
struct Pool {
  PZEvent gates[5];
  std::atomic<bool> started[5] = {};
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
};
// Set for the length of the pool test only, because a routine gets nothing but its argument.
Pool* g_pool = nullptr;

struct Job {
  int index;
};

// Marks itself started only after it has been counted, so once a test sees the digit of a job,
// maxRunning already includes it.
std::int32_t poolJob(void* arg) {
  int index = static_cast<Job*>(arg)->index;  // the thread's own copy
  int now = ++g_pool->running;
  int seen = g_pool->maxRunning;
  // A failed exchange reloads seen, so the loop ends as soon as this thread or another has stored
  // a maximum of at least now.
  while (now > seen && !g_pool->maxRunning.compare_exchange_weak(seen, now)) {
  }
  g_pool->started[index] = true;
  g_pool->gates[index].wait();
  --g_pool->running;
  return index;
}

// Lists the started jobs in index order: jobs 0, 1 and 2 give "012", whichever of them got there
// first.
std::string startedSet(const Pool& pool) {
  std::string s;
  for (int i = 0; i < 5; ++i)
    if (pool.started[i]) s += static_cast<char>('0' + i);
  return s;
}

TEST(PZThreadManager, pool_runs_at_most_maximum_and_starts_oldest_waiting) {
  Pool pool;
  g_pool = &pool;
  {
    PZThreadManager manager(nullptr, 2);
    ASSERT_TRUE(manager.isValid());
    for (int i = 0; i < 5; ++i) {
      // This Job dies at the end of each round, so its size is passed on to make the thread keep
      // its own copy.
      Job job{i};
      PZThread* t = new PZThread(poolJob, &job, sizeof job);
      ASSERT_NE(t, nullptr);
      manager.executeNewThread(t);
    }
    // Threads start in their own time, so the set is polled. Two of five jobs fill the pool and
    // three stay pending.
    EXPECT_TRUE(eventually([&] { return startedSet(pool) == "01"; })) << startedSet(pool);
    EXPECT_EQ(manager.pendingCount(), 3u);
    const char* expected[] = {"012", "0123", "01234"};
    for (int i = 0; i < 3; ++i) {
      // Each post ends one job and frees one place: gate 0 lets job 2 in, which turns "01" into
      // "012".
      pool.gates[i].post();
      EXPECT_TRUE(eventually([&] { return startedSet(pool) == expected[i]; })) << startedSet(pool);
    }
    pool.gates[3].post();
    pool.gates[4].post();
    manager.waitForAllThreads();
    EXPECT_EQ(manager.runningCount(), 0u);
    EXPECT_EQ(manager.pendingCount(), 0u);
    EXPECT_EQ(manager.finishedCount(), 5u);
  }
  // Exactly 2 shows both that the limit held and that two jobs really did overlap.
  EXPECT_EQ(pool.maxRunning.load(), 2);
  g_pool = nullptr;
}

// With no thread ever handed over, a wait that relied on some thread ending would hang here, on
// the first call or the second.
TEST(PZThreadManager, wait_without_threads_returns_at_once) {
  PZThreadManager manager(nullptr, 20);
  manager.waitForAllThreads();
  manager.waitForAllThreads();
}

// Returns what it reads through the pointer, so the result tells which storage the thread saw.
std::int32_t touchArg(void* arg) { return *static_cast<std::int32_t*>(arg); }

TEST(PZThread, argument_copy_or_callers_pointer) {
  std::int32_t value = 1234;
  PZThread copy(touchArg, &value, 4);
  EXPECT_NE(copy.argument(), &value);
  EXPECT_TRUE(copy.ownsArgument());
  value = 99;  // the copy keeps the old bytes
  ASSERT_EQ(copy.start(nullptr), 1);
  copy.waitForThreadToFinish();
  EXPECT_EQ(copy.result(), 1234);

  // Size 0 passes the caller's pointer through, so the routine reads the current 99 and value must
  // live until the thread is done.
  PZThread shared(touchArg, &value, 0);
  EXPECT_EQ(shared.argument(), &value);
  EXPECT_FALSE(shared.ownsArgument());
  ASSERT_EQ(shared.start(nullptr), 1);
  shared.waitForThreadToFinish();
  EXPECT_EQ(shared.result(), 99);
  EXPECT_EQ(shared.kill(), 0);  // finished: nothing to kill
}

std::int32_t quick(void*) { return 7; }

TEST(PZThread, object_can_be_deleted_right_after_done) {
  // Under ASan a done event posted before the body let go of the object
  // shows up as a use after free.
  for (int i = 0; i < 50; ++i) {
    // Many rounds, because the gap between the done event and the end of the thread body is short
    // and a single run could miss it.
    PZThread* t = new PZThread(quick, nullptr, 0);
    ASSERT_EQ(t->start(nullptr), 1);
    t->waitForThreadToFinish();
    EXPECT_EQ(t->result(), 7);
    delete t;
  }
}

struct Gate {
  PZEvent open;
  std::atomic<bool> finished{false};
};

// Sets finished only once the gate has opened, so a false value means the routine is still blocked
// or never ran.
std::int32_t gated(void* arg) {
  Gate* g = static_cast<Gate*>(arg);
  g->open.wait();
  g->finished = true;
  return 3;
}

TEST(PZThread, kill_reports_finished_and_delete_waits_for_routine) {
  Gate gate;
  PZThread* t = new PZThread(gated, &gate, 0);
  ASSERT_EQ(t->start(nullptr), 1);
  EXPECT_TRUE(t->isRunning());
  // Kill marks the thread as done but does not stop the routine, which still sits at its gate when
  // finished is checked below.
  EXPECT_EQ(t->kill(), 1);
  EXPECT_FALSE(t->isRunning());
  t->waitForThreadToFinish();  // done was posted by kill
  EXPECT_FALSE(gate.finished);
  // The gate has to be opened from another thread, since the delete below blocks this one until
  // the routine returns.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.open.post();
  });
  delete t;  // waits for the routine itself
  EXPECT_TRUE(gate.finished);
  opener.join();
}

TEST(PZThreadManager, killed_thread_is_reported_once) {
  Gate gate;
  {
    PZThreadManager manager(nullptr, 1);
    PZThread* t = new PZThread(gated, &gate, 0);
    manager.executeNewThread(t);
    EXPECT_EQ(t->kill(), 1);
    // Returns although the routine is still blocked, because the kill already counted the thread
    // as finished.
    manager.waitForAllThreads();
    EXPECT_EQ(manager.finishedCount(), 1u);
    gate.open.post();
    // The routine's own end must not report the thread a second time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(manager.finishedCount(), 1u);
  }
  EXPECT_TRUE(gate.finished);
}

TEST(PZThreadManager, destroying_manager_waits_for_running_and_drops_queued) {
  Gate running, queued;
  std::thread opener;
  {
    PZThreadManager manager(nullptr, 1);
    manager.executeNewThread(new PZThread(gated, &running, 0));
    // The single place is taken, so this one stays queued. Its gate is never posted: had the
    // manager started it, the destructor would hang.
    manager.executeNewThread(new PZThread(gated, &queued, 0));
    EXPECT_EQ(manager.pendingCount(), 1u);
    opener = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      running.open.post();
    });
  }
  EXPECT_TRUE(running.finished);
  EXPECT_FALSE(queued.finished);  // never started, freed with the manager
  opener.join();
}

// A start failure while the caller already holds an exception is reported
// like any other; it never ends the process.
TEST(PZThreadManager, start_failure_with_an_exception_registered_is_reported) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  Log log(stdout, err);
  PZThreadManager manager(&log, 2);
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  handler->Create2(TolvaException(7));
  // Without a routine the start fails and returns 0, with the exception registered above still in
  // place.
  PZThread unstartable(nullptr, nullptr, 0);
  EXPECT_EQ(unstartable.start(&manager), 0);
  const TolvaExceptionFacts facts = handler->Facts();
  EXPECT_EQ(facts.type, kTolvaExceptionType);
  EXPECT_EQ(facts.state, 0);
  handler->Remove();
  std::fclose(err);
}

TEST(PZThreadManager, thread_that_cannot_start_leaves_running_list) {
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  Log log(stdout, err);
  PZThreadManager manager(&log, 2);
  int value = 5;
  // Has to come directly before the new, as it counts allocations: one passes, the next fails.
  PZMemoryManager::failNextAllocations(1, 1);  // the object is made, its argument copy fails
  PZThread* broken = new PZThread(touchArg, &value, sizeof value);
  EXPECT_EQ(broken->argument(), nullptr);
  manager.executeNewThread(broken);
  EXPECT_EQ(manager.runningCount(), 0u);
  EXPECT_EQ(manager.finishedCount(), 1u);
  manager.waitForAllThreads();  // must not hang
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  EXPECT_FALSE(handler->NoException());  // the failure was registered
  // Cleared so that the same check further down can only be met by the second failure.
  handler->Remove();

  // A pending thread that cannot start does not block the pool either.
  Gate first, second;  // one each: two posts to one idle event would merge
  manager.executeNewThread(new PZThread(gated, &first, 0));
  manager.executeNewThread(new PZThread(gated, &second, 0));
  PZMemoryManager::failNextAllocations(1, 1);
  // Both places are held by the gated threads, so this failure shows only when the pool later
  // tries to start it.
  manager.executeNewThread(new PZThread(touchArg, &value, sizeof value));
  EXPECT_EQ(manager.pendingCount(), 1u);
  first.open.post();
  second.open.post();
  manager.waitForAllThreads();
  // Two gated threads and two that could not start: a failed start counts as finished too.
  EXPECT_EQ(manager.finishedCount(), 4u);
  EXPECT_FALSE(handler->NoException());
  handler->Remove();

  std::fflush(err);
  // The stream was written through the log, and C requires a flush or reposition before the same
  // stream is read.
  std::rewind(err);
  char buf[512] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, err);
  std::string text(buf, n);
  EXPECT_NE(text.find("VYDMI169E Environment error - Unable to create thread\r\n"), std::string::npos) << text;
  std::fclose(err);
}

}  // namespace
