// A thread object handed to a manager belongs to it from then on. A careless
// owner that hands the same object over again (to the same manager or to
// another, or after starting it itself) must not make it listed twice: the
// manager would delete it twice and lose count of what still runs.
#include "foundation/PZThread.h"
#include "foundation/PZThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/PZEvent.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/tests/eventually.h"

namespace {

struct Gate {
  PZEvent open;
  std::atomic<int> runs{0};
};

std::int32_t gated(void* arg) {
  auto* gate = static_cast<Gate*>(arg);
  ++gate->runs;
  gate->open.wait();
  return 7;
}

enum class Again { SameManagerRunning, SameManagerQueued, OtherManager, StartedAlone };

TEST(PZThreadManager, thread_handed_over_twice_runs_once_and_is_freed_once) {
  for (Again again : {Again::SameManagerRunning, Again::SameManagerQueued, Again::OtherManager, Again::StartedAlone}) {
    SCOPED_TRACE(static_cast<int>(again));
    Gate gate, blocker;
    PZThread* lone = nullptr;
    {
      PZThreadManager manager(nullptr, again == Again::SameManagerQueued ? 1u : 2u);
      PZThreadManager other(nullptr, 2u);
      auto* thread = new PZThread(gated, &gate, 0);
      if (again == Again::SameManagerQueued) manager.executeNewThread(new PZThread(gated, &blocker, 0));
      if (again == Again::StartedAlone) {
        lone = thread;
        ASSERT_EQ(thread->start(nullptr), 1);
      } else {
        manager.executeNewThread(thread);
      }
      // The careless second hand-over.
      if (again == Again::OtherManager) {
        other.executeNewThread(thread);
      } else {
        manager.executeNewThread(thread);
      }
      TolvaExceptionHandler::Get()->Remove();

      const std::size_t ownRunning = again == Again::StartedAlone ? 0 : 1;
      EXPECT_EQ(manager.runningCount(), ownRunning);
      EXPECT_EQ(manager.pendingCount(), again == Again::SameManagerQueued ? 1u : 0u);
      EXPECT_EQ(manager.finishedCount(), 0u);
      EXPECT_EQ(other.runningCount() + other.pendingCount() + other.finishedCount(), 0u);

      blocker.open.post();
      ASSERT_TRUE(eventually([&] { return gate.runs.load() == 1; }));
      gate.open.post();
      manager.waitForAllThreads();
      other.waitForAllThreads();
      if (lone != nullptr) lone->waitForThreadToFinish();
      EXPECT_EQ(gate.runs.load(), 1);
      EXPECT_EQ(manager.runningCount() + manager.pendingCount(), 0u);
    }  // each manager frees what it owns, once
    delete lone;
  }
}

}  // namespace
