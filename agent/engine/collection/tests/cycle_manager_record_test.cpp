// The manager record after the first sample pass: the cycle has the last
// manager reply parsed into it, and callers get copies of it by name.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cycle_fixture.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetManager.h"
#include "engine/VYD_GetManager_Data.h"

namespace cycletest {
namespace {

constexpr const char* kCommandFile = "SET MANAGER NAME(QM1)\nPERFORM STARTMON SAMPINT(60)\n";

using CycleManagerRecord = CycleFixture;

TEST_F(CycleManagerRecord, first_pass_fills_the_command_level_from_the_manager_reply) {
  Make();
  Configure(kCommandFile);
  EXPECT_EQ(manager_->ManagerData().CommandLevel(), 0);
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] {
    manager_->ResourceLock().get(1, 0);
    const int level = manager_->ManagerData().CommandLevel();
    manager_->ResourceLock().release(1);
    return level == 910;
  }));
  manager_->ResourceLock().get(1, 0);
  EXPECT_STREQ(manager_->ManagerData().DeadLetterQueue(), "SYSTEM.DEAD.LETTER.QUEUE");
  manager_->ResourceLock().release(1);

  VYD_GetManager_Data* record = nullptr;
  ASSERT_EQ(VYD_GetManager("QM1   ", &record, 0), kGetManagerOk);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->CommandLevel(), 910);
  EXPECT_EQ(record->Status(), manager_->Status());
  // A copy: changing it leaves the resource's record alone.
  record->SetCommandLevel(1);
  EXPECT_NE(manager_->ManagerData().CommandLevel(), 1);
  VYD_FreeData1(record);
}

// Table requests hold the resource lock most of the time: the first pass
// still leaves the command level known (take action needs it), not a whole
// interval later.
TEST_F(CycleManagerRecord, command_level_is_known_after_the_first_pass_whatever_holds_the_lock) {
  Make();
  Configure(kCommandFile);
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 4; ++i) {
    busy.emplace_back([&] {
      while (!stop.load()) {
        manager_->ResourceLock().get(1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        manager_->ResourceLock().release(1);
      }
    });
  }
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  // The first pass is over once the cycle clears its first-cycle mark; the
  // next one is a minute away.
  const bool passed = WaitFor([] { return GOZZBManagerResource::FirstCycle().load() == 0; });
  stop.store(true);
  for (std::thread& t : busy) t.join();
  ASSERT_TRUE(passed);
  manager_->ResourceLock().get(1, 0);
  EXPECT_EQ(manager_->ManagerData().CommandLevel(), 910);
  manager_->ResourceLock().release(1);
}

TEST_F(CycleManagerRecord, another_name_or_no_manager_gives_no_record) {
  VYD_GetManager_Data* record = reinterpret_cast<VYD_GetManager_Data*>(0x1);
  EXPECT_EQ(VYD_GetManager("QM1", &record, 1), kGetManagerUnknown);
  EXPECT_EQ(record, nullptr);
  Make();  // the monitored queue manager from now on
  EXPECT_EQ(VYD_GetManager("QM2", &record, 1), kGetManagerUnknown);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(VYD_GetManager(nullptr, &record, 0), kGetManagerOk);
  ASSERT_NE(record, nullptr);
  // No reply yet: nothing to parse, the construction values stay.
  EXPECT_EQ(record->CommandLevel(), 0);
  EXPECT_EQ(record->Status(), 3);
  VYD_FreeData1(record);
}

}  // namespace
}  // namespace cycletest
