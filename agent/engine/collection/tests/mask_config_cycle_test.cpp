// Queue and channel masks as the command file gives them, collected by the
// running cycle: what a mask covers must also be what it asks the queue
// manager for, or the objects of the masks it covers are never seen.
#include <string>
#include <vector>

#include "cycle_fixture.h"
#include "engine/MonitoredResourceQueue.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

class MaskConfig : public CycleFixture {
 protected:
  // Starts the cycle on `config` and waits for its first full pass.
  void Run(const std::string& config) {
    Make();
    Configure(config);
    Start();
    ASSERT_TRUE(manager_->WaitInitiation());
    ASSERT_TRUE(WaitFor([&] { return Cycles() >= 2; }, 60)) << LogText();
  }
  // Names of the resources a collection holds, as the tables read them.
  std::vector<std::string> Names(MonitoredResourceQueue& collection, std::size_t width) {
    std::vector<std::string> names;
    manager_->ResourceLock().get(1, 0);
    for (std::int32_t i = 0; i < collection.entries(); ++i) {
      std::string key(collection.at(i)->Name(), width);
      key.erase(key.find_last_not_of(" \0", std::string::npos, 2) + 1);
      names.push_back(key);
    }
    manager_->ResourceLock().release(1);
    return names;
  }
};

// A "*" ends a mask wherever it stands: APP*NE names every APP queue and so
// covers APP.TWO, which then asks nothing itself. The inquiry must ask for
// what the mask covers, or neither queue is ever collected.
TEST_F(MaskConfig, a_star_inside_a_mask_asks_for_everything_it_covers) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "APP.SDR", {{1511, 1}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Channel, "APP.RCV", {{1511, 3}}), 0);
  Run("SET MANAGER NAME(QM1)\n"
      "SET QUEUE NAME(APP*NE) MGRNAME(QM1)\n"
      "SET QUEUE NAME(APP.TWO) MGRNAME(QM1)\n"
      "SET CHANNEL NAME(APP*DR) MGRNAME(QM1)\n"
      "SET CHANNEL NAME(APP.RCV) MGRNAME(QM1)\n"
      "PERFORM STARTMON SAMPINT(30)\n");
  // The dead-letter queue comes with a mask of its own.
  EXPECT_EQ(Names(manager_->Queues(), 48),
            (std::vector<std::string>{"APP.ONE", "APP.TWO", "SYSTEM.DEAD.LETTER.QUEUE"}));
  EXPECT_EQ(Names(manager_->Channels(), 20), (std::vector<std::string>{"APP.RCV", "APP.SDR"}));
}

}  // namespace
}  // namespace cycletest
