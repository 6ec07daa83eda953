// Accounting and statistics messages through the running cycle: what is read,
// how it is kept, and when the readers exist at all.
#include "cycle_fixture.h"
#include "history/GOZAccountingContainer.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZStatisticsContainer.h"
#include "history/GOZStatisticsProcessor.h"
#include "zbm/pcf.h"

namespace cycletest {
namespace {

constexpr const char* kAccountingQueue = "SYSTEM.ADMIN.ACCOUNTING.QUEUE";
constexpr const char* kStatisticsQueue = "SYSTEM.ADMIN.STATISTICS.QUEUE";

zbm::pcf::Message Record(std::int32_t command, bool withStart = true) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = command;
  if (withStart) {
    m.params = {zbm::pcf::Param::Str(2711, "2026-12-14"), zbm::pcf::Param::Str(2712, "20.10.00")};
  }
  return m;
}

std::size_t Depth(const char* queue) {
  auto contents = zbm::QueueContents(kQmgr, queue);
  return contents ? contents->size() : 0;
}

class CycleAccounting : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kStatisticsQueue), 0);
  }
  void PutRecords(const char* queue, std::initializer_list<std::int32_t> commands) {
    for (std::int32_t c : commands) ASSERT_EQ(zbm::PutEventMessage(kQmgr, queue, Record(c)), 0);
  }
  std::size_t Accounting(GOZASBaseList& (GOZAccountingContainer::*list)()) {
    manager_->AccountingLock().get(1, 0);
    std::size_t n = (manager_->AccountingContainer().*list)().Count();
    manager_->AccountingLock().release(1);
    return n;
  }
  std::size_t Statistics(GOZASBaseList& (GOZStatisticsContainer::*list)()) {
    manager_->StatisticsLock().get(1, 0);
    std::size_t n = (manager_->StatisticsContainer().*list)().Count();
    manager_->StatisticsLock().release(1);
    return n;
  }
};

TEST_F(CycleAccounting, remove_mode_keeps_records_by_command_and_prunes_to_the_recent_samples) {
  PutRecords(kAccountingQueue, {167, 167, 167, 168, 999});
  ASSERT_EQ(zbm::PutEventMessage(kQmgr, kAccountingQueue, Record(167, false)), 0);
  Make();
  Configure(
      "SET MANAGER NAME(QM1) ACCOUNTINGINFO(REMOVE) RECENTACCOUNTINGSAMPLES(2)\n"
      "PERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Depth(kAccountingQueue) == 0; }));
  ASSERT_TRUE(WaitFor([&] { return Accounting(&GOZAccountingContainer::QueueAccounting) == 1; }));
  EXPECT_NE(manager_->AccountingReader(), nullptr);
  EXPECT_EQ(manager_->StatisticsReader(), nullptr);
  EXPECT_EQ(manager_->AccountingContainer().KeepCount(), 2);
  // Three arrived, no history consumer: only the two newest stay.
  EXPECT_EQ(Accounting(&GOZAccountingContainer::ZBIAccounting), 2u);
}

TEST_F(CycleAccounting, browse_mode_leaves_the_messages_and_reads_each_once) {
  PutRecords(kStatisticsQueue, {164, 165, 166, 166});
  Make();
  Configure("SET MANAGER NAME(QM1) STATISTICSINFO(BROWSE) RECENTSTATISTICSSAMPLES(0)\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Statistics(&GOZStatisticsContainer::ChannelStatistics) == 2; }));
  EXPECT_EQ(manager_->StatisticsContainer().KeepCount(), 5);
  // Two more sample intervals: the browse position moved past them.
  const int cycles = Cycles();
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= cycles + 2; }));
  EXPECT_EQ(Statistics(&GOZStatisticsContainer::ZBIStatistics), 1u);
  EXPECT_EQ(Statistics(&GOZStatisticsContainer::QueueStatistics), 1u);
  EXPECT_EQ(Statistics(&GOZStatisticsContainer::ChannelStatistics), 2u);
  EXPECT_EQ(Depth(kStatisticsQueue), 4u);
}

// A queue manager writes an accounting message for every connection that
// ends: a busy one writes more in an interval than one pass reads. A pass
// cut at its read bound is due again at the next turn, not an interval
// later, or the queue grows until the queue manager can write no more.
TEST_F(CycleAccounting, a_pass_cut_at_its_read_bound_reads_on_at_the_next_turn) {
  // 40 messages of 1 MiB each: more than one pass may read (32 MiB).
  for (int i = 0; i < 40; ++i) {
    zbm::pcf::Message m = Record(167);
    m.params.push_back(zbm::pcf::Param::Bytes(9999, std::string(1024 * 1024, 'x')));
    ASSERT_EQ(zbm::PutEventMessage(kQmgr, kAccountingQueue, m), 0);
  }
  // The depth as an application inquires it (a copy of the queue's 40 MiB
  // on every look would hold the queue from the reader).
  OpenQueue queue(kAccountingQueue, ZBOO_INQUIRE);
  auto depth = [&] {
    ZBLONG selector = ZBIA_CURRENT_Q_DEPTH, value = -1, cc = 0, rc = 0;
    ZBINQ(queue.hc, queue.h, 1, &selector, 1, &value, 0, nullptr, &cc, &rc);
    return value;
  };
  ASSERT_EQ(depth(), 40);
  Make();
  Configure("SET MANAGER NAME(QM1) ACCOUNTINGINFO(REMOVE)\nPERFORM STARTMON SAMPINT(3600)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return depth() < 40; }));
  const double firstPass = ScaledNow();
  ASSERT_TRUE(WaitFor([&] { return depth() == 0; }, 30));
  EXPECT_LT(ScaledNow() - firstPass, 300);
}

TEST_F(CycleAccounting, command_level_below_600_keeps_the_readers_off) {
  zbm::Reset();
  zbm::QueueManagerOptions options;
  options.commandServer = true;
  options.commandLevel = 599;
  ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kReplyQueue), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, kAccountingQueue), 0);
  PutRecords(kAccountingQueue, {167});
  Make();
  Configure("SET MANAGER NAME(QM1) ACCOUNTINGINFO(REMOVE) RECENTACCOUNTINGSAMPLES(3)\nPERFORM STARTMON SAMPINT(60)\n");
  Start();
  ASSERT_TRUE(manager_->WaitInitiation());
  ASSERT_TRUE(WaitFor([&] { return Cycles() >= 1; }));
  EXPECT_EQ(manager_->AccountingReader(), nullptr);
  EXPECT_EQ(manager_->AccountingContainer().KeepCount(), 3);
  EXPECT_EQ(Depth(kAccountingQueue), 1u);
}

}  // namespace
}  // namespace cycletest
