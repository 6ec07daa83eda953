// The collection cycle across outages of the queue manager and of the
// queues it talks through: what a pass costs must not grow with every
// reconnection, a queue manager made again under the same name is collected
// as the new instance it is, and a command or reply queue taken away or
// filled by an administrator is reported and recovered from.
#include <cstdint>
#include <string>

#include "cycle_fixture.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/Sample.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

constexpr const char* kCommandQueue = "SYSTEM.ADMIN.COMMAND.QUEUE";

class CycleOutage : public CycleFixture {
 protected:
  // Commands the command server read over one whole pass, counted between
  // the starts of two passes.
  std::int64_t CommandsOfAPass() {
    const int c = Cycles();
    EXPECT_TRUE(WaitFor([&] { return Cycles() > c; }));
    const std::int64_t before = zbm::CommandsRead(kQmgr);
    const int start = Cycles();
    EXPECT_TRUE(WaitFor([&] { return Cycles() > start; }));
    return zbm::CommandsRead(kQmgr) - before;
  }
  // Stops the queue manager until the agent has seen it go, then starts it
  // and waits for the agent to sample again.
  void Outage() {
    const int verified = Count("VYDMI197I");
    ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() != 1; }));
    ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
    ASSERT_TRUE(Recovered(verified));
  }
};

// Every connection adds the dead-letter queue to the queues collected. Once
// is enough: a second identical entry asks the same question again in every
// pass, so each outage would make every later pass dearer.
TEST_F(CycleOutage, a_pass_costs_the_same_after_the_queue_manager_came_back_twice) {
  Make();
  Configure("SET MANAGER NAME(QM1)\nSET QUEUE NAME(APP.ONE) MGRNAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
  Start();
  ASSERT_TRUE(WaitFor([&] { return Verified() && Cycles() >= 2; }));
  const std::int64_t settled = CommandsOfAPass();
  ASSERT_GT(settled, 0);
  Outage();
  Outage();
  EXPECT_EQ(CommandsOfAPass(), settled);
}

// The queue manager deleted and made again under the same name is a new
// instance: the agent reconnects to it and shows its queues as they are now,
// not the old instance's depths, nor queues it no longer has in the count.
TEST_F(CycleOutage, a_queue_manager_made_again_under_its_name_is_collected_as_the_new_instance) {
  Make();
  Configure("SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(30)\n");
  Start();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", zbm::NewMD(), "x"), 0);
  auto depthOf = [&](const char* queue) {
    std::string name(queue);
    name.resize(48, ' ');
    std::int32_t depth = -1;
    manager_->ResourceLock().get(1, 0);
    if (MonitoredResource* r = manager_->Queues().Find(name.c_str(), 48, 0)) r->CurrentSample().Find2(3, &depth);
    manager_->ResourceLock().release(1);
    return depth;
  };
  auto queueCount = [&] {
    manager_->ResourceLock().get(1, 0);
    const std::int32_t n = manager_->ManagerData().QueueCount();
    manager_->ResourceLock().release(1);
    return n;
  };
  // A pass whose command timed out under load clears the counts until the
  // next complete one: the count before is taken from a complete pass.
  ASSERT_TRUE(WaitFor([&] { return Verified() && depthOf("APP.ONE") == 3 && queueCount() > 0; }));
  const std::int32_t before = queueCount();
  const int verified = Count("VYDMI197I");
  ASSERT_EQ(zbm::DeleteQueueManager(kQmgr), 0);
  zbm::QueueManagerOptions options;
  options.commandServer = true;
  ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);  // APP.TWO is gone
  ASSERT_TRUE(Recovered(verified));
  // A pass whose command timed out under load clears the counts until the
  // next complete one, so the new instance is waited for, not sampled once.
  EXPECT_TRUE(WaitFor([&] { return depthOf("APP.ONE") == 0 && queueCount() == before - 1; }))
      << "depth " << depthOf("APP.ONE") << ", queues " << queueCount() << " of " << before;
}

struct QueueCase {
  const char* name;
  std::function<void()> breakIt;
  std::function<void()> mendIt;
};

// Queues the agent talks through, taken away or made unusable under it: the
// agent stops showing the manager as active, does not spin, and samples
// again once the queue is back (its own dynamic reply queue it makes anew).
TEST_F(CycleOutage, command_or_reply_queue_taken_away_is_reported_and_recovered_from) {
  const std::string dynamicPrefix = std::string(kReplyQueue) + ".";
  auto replyQueue = [&] {
    for (const std::string& n : zbm::ObjectNames(kQmgr, zbm::ObjectKind::Queue))
      if (n.rfind(dynamicPrefix, 0) == 0) return n;
    return std::string();
  };
  const QueueCase cases[] = {
      {"command queue full",
       [] { ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, kCommandQueue, ZBIA_MAX_Q_DEPTH, 0), 0); },
       [] { ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, kCommandQueue, ZBIA_MAX_Q_DEPTH, 5000), 0); }},
      {"command queue deleted",
       [] {
         ASSERT_EQ(zbm::StopCommandServer(kQmgr), 0);
         ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kCommandQueue), 0);
       },
       [] { ASSERT_EQ(zbm::StartCommandServer(kQmgr), 0); }},
      {"dynamic reply queue deleted",
       [&] {
         const std::string name = replyQueue();
         ASSERT_FALSE(name.empty());
         ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, name), 0);
       },
       [] {}},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, kReplyQueue), 0);
    ASSERT_EQ(zbm::DefineModelQueue(kQmgr, "VYD.REPLY.MODEL", 2), 0);
    Make();
    Configure("SET MANAGER NAME(QM1) RQMODEL(VYD.REPLY.MODEL)\nPERFORM STARTMON SAMPINT(30)\n");
    Start();
    ASSERT_TRUE(WaitFor([&] { return Verified() && Cycles() >= 2 && !replyQueue().empty(); }));
    const int verified = Count("VYDMI197I");
    c.breakIt();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() != 1; }, 30)) << "the agent never noticed";
    // Nothing the agent can do meanwhile may turn into a busy loop: the
    // commands it puts and the failures it reports stay within a few a
    // minute.
    const std::int64_t read = zbm::CommandsRead(kQmgr);
    const int failures = Count("VYDMI102E");
    SleepScaled(200);
    EXPECT_LT(zbm::CommandsRead(kQmgr) - read, 40);
    EXPECT_LT(Count("VYDMI102E") - failures, 60);
    c.mendIt();
    EXPECT_TRUE(Recovered(verified)) << LogText();
    Stop();
    delete manager_;
    manager_ = nullptr;
    handler_->Remove();
    handler_->InitSignals();
    zbm::Reset();
    zbm::QueueManagerOptions options;
    options.commandServer = true;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
  }
}

}  // namespace
}  // namespace cycletest
