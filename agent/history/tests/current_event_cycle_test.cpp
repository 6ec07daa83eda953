// End to end through the running collection cycle: a queue of the stand-in
// filled past its high limit and drained again raises its events; they
// become QMEVENTP and QMEVENTH rows and current events that open and close,
// the current-events data function shows them, and a reconnection starts
// with an empty list.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "history/CurrentEventProcessor.h"
#include "requests/CurrentEventsIterator.h"
#include "history/GOZCurEvent.h"
#include "history/HistoryFiles.h"
#include "history/VYD_PureEvents.h"
#include "requests/VYD_GetCurrentEvents.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

const char* const kEventQueues[] = {"SYSTEM.ADMIN.QMGR.EVENT",   "SYSTEM.ADMIN.CHANNEL.EVENT",
                                    "SYSTEM.ADMIN.PERFM.EVENT",  "SYSTEM.ADMIN.LOGGER.EVENT",
                                    "SYSTEM.ADMIN.CONFIG.EVENT", "SYSTEM.ADMIN.COMMAND.EVENT"};
const char* const kQueue = "APP.E2E";

class CurrentEventCycle : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    for (const char* q : kEventQueues) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    // Depth events at 80% and 20% of 10 messages, the full event armed.
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kQueue, 10, {{40, 80}, {41, 20}, {42, 1}, {43, 1}}), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 53, int32_t{1}), 0);
    char dir[] = "/tmp/vydcycleXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(setenv("WYGOZ_HIST_DIR", dir, 1), 0);
    g_pureEvents = new VYD_PureEvents();
  }
  void TearDown() override {
    CycleFixture::TearDown();
    delete g_pureEvents;
    g_pureEvents = nullptr;
    std::system(("rm -rf " + dir_).c_str());
  }
  int OpenEvents() {
    manager_->ResourceLock().get(1, 0);
    CurrentEventProcessor* p = manager_->NeedsInitiation() ? nullptr : manager_->GetCurrentEventProcessor();
    const int n = p ? p->Count() : -1;
    manager_->ResourceLock().release(1);
    return n;
  }
  ZBLONG PutMessages(int n) { return CycleFixture::PutMessages(kQueue, n); }
  void Drain() { DrainQueue(kQueue); }
  // Reasons of the event-log rows and of the parked QMEVENTP rows.
  std::vector<std::int32_t> LoggedReasons() {
    std::vector<std::int32_t> reasons;
    HistoryFiles reader("QMEVENTH");
    VYD_QMEventHRow row;
    while (reader.GetNextRow(reinterpret_cast<char*>(&row), sizeof row) == 0) reasons.push_back(row.event_name);
    return reasons;
  }
  std::vector<std::int32_t> ParkedReasons() {
    std::vector<std::int32_t> reasons;
    VYD_QMEventPRow row;
    for (int i = 0; g_pureEvents->PendingRow(i, &row); ++i) reasons.push_back(row.event_name);
    return reasons;
  }

  std::string dir_;
};

bool Has(const std::vector<std::int32_t>& v, std::int32_t reason) {
  return std::find(v.begin(), v.end(), reason) != v.end();
}

TEST_F(CurrentEventCycle, a_queue_filled_and_drained_opens_and_closes_its_events) {
  Make();
  // Before the first connection nobody sees a current event.
  VYD_GetCurrentEvents_Data* record = nullptr;
  CurrentEventsIterator* walk = nullptr;
  VYD_GetCurrentEvents("", kQmgr, &record, 0, &walk, 1);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(walk, nullptr);
  Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));

  EXPECT_EQ(PutMessages(11), ZBRC_Q_FULL);  // depth high at 8, then full
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 2; }));

  // The data function: the whole list, one by id, none for an unknown id.
  VYD_GetCurrentEvents("", kQmgr, &record, 0, nullptr, 0);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->next, nullptr);
  EXPECT_EQ(record->next->next, nullptr);
  EXPECT_EQ(std::string(record->eventId, 8), "C0000000");
  EXPECT_EQ(record->openingReason, 2224);
  EXPECT_EQ(record->clearingReason, 2225);
  EXPECT_EQ(std::string(record->resourceName, 8), "APP.E2E ");
  EXPECT_EQ(std::string(record->next->eventId, 8), "C0000001");
  EXPECT_EQ(record->next->openingReason, 2053);
  EXPECT_EQ(record->next->clearingReason, 1002053);
  EXPECT_GT(record->messageLength, 36);
  EXPECT_EQ(std::string(record->systemName, 4), "    ");
  VYD_FreeData8(record);
  VYD_GetCurrentEvents("C0000001", kQmgr, &record, 0, nullptr, 0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->next, nullptr);
  EXPECT_EQ(record->openingReason, 2053);
  VYD_FreeData8(record);
  VYD_GetCurrentEvents("C0000009", kQmgr, &record, 0, nullptr, 0);
  EXPECT_EQ(record, nullptr);
  // One at a time, under the lock, the same record refilled.
  manager_->ResourceLock().get(1, 0);
  std::vector<std::int32_t> walked;
  VYD_GetCurrentEvents("", kQmgr, &record, 0, &walk, 1);
  while (record != nullptr) {
    walked.push_back(record->openingReason);
    VYD_GetCurrentEvents("", kQmgr, &record, 0, &walk, 2);
  }
  EXPECT_EQ(walk, nullptr);
  VYD_GetCurrentEvents("", kQmgr, &record, 0, &walk, 1);
  VYD_GetCurrentEvents("", kQmgr, &record, 0, &walk, 3);
  manager_->ResourceLock().release(1);
  EXPECT_EQ(walked, (std::vector<std::int32_t>{2224, 2053}));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(walk, nullptr);

  Drain();  // depth low closes the depth-high and the queue-full events
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 0; }));
  ASSERT_TRUE(WaitFor([&] { return Has(ParkedReasons(), 2225); }));
  const std::vector<std::int32_t> parked = ParkedReasons();
  EXPECT_TRUE(Has(parked, 2224));
  EXPECT_TRUE(Has(parked, 2053));
  const std::vector<std::int32_t> logged = LoggedReasons();
  EXPECT_TRUE(Has(logged, 2224) && Has(logged, 2053) && Has(logged, 2225));
}

TEST_F(CurrentEventCycle, a_reconnection_starts_with_a_new_empty_list) {
  Make();
  Configure("SET MANAGER NAME(QM1) EVENTS(REMOVE)\nPERFORM STARTMON SAMPINT(600)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));
  PutMessages(9);
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 1; }));
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Stopped), 0);
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == -1; }));
  ASSERT_EQ(zbm::SetQueueManagerState(kQmgr, zbm::QmgrState::Running), 0);
  // The old processor went with its events (the leak checker would see
  // them otherwise); the new one has none.
  ASSERT_TRUE(WaitFor([&] { return OpenEvents() == 0; }));
}

}  // namespace
}  // namespace cycletest
