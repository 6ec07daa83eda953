// The start and end texts of a statistics record come from the queue manager
// (or whatever wrote to its queue): a date or time naming no real time must
// not roll into another date, making an interval, its rates and its
// timestamps out of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../history/tests/as_fixture.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/VYD_FindOriginNode.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZStatisticsProcessor.h"
#include "tables/agents/vyd_qmzbistat_agent.h"
#include "tables/common/ASTableAgentCommon.h"
#include "vog/harness.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/pcf.h"
#include "zbm/zbm.h"

namespace {

using astest::Pair;
using zbm::pcf::Param;

constexpr const char* kQmgr = "QM1";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";
constexpr const char* kStatisticsQueue = "SYSTEM.ADMIN.STATISTICS.QUEUE";
constexpr const char* kNoTime = "0000000000000000";

class RecordDates : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr), 0);
    for (const char* q : {kReply, kStatisticsQueue}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    manager_ = new GOZZBManagerResource(kQmgr, kReply);
    g_GOZZBManagerResource = manager_;
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    ASSERT_EQ(vyd_qmzbistat_init(), 0u);
  }
  void TearDown() override {
    QueueMessageProcessorClock::Install(nullptr);
    vog::ResetForTest();
    VYD_SetOriginNode(nullptr);
    delete origin_;
    g_GOZZBManagerResource = nullptr;
    delete manager_;
    TolvaExceptionHandler::Get()->Remove();
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
    zbm::Reset();
  }

  // A queue manager statistics record as the queue manager writes it, read
  // by the statistics reader as the collection cycle does.
  void PutAndCollect(const char* startDate, const char* startTime, const char* endDate, const char* endTime,
                     std::int32_t puts) {
    zbm::pcf::Message m;
    m.header.type = zbm::pcf::kEvent;
    m.header.command = 164;
    m.params = {Param::Str(2711, startDate), Param::Str(2712, startTime), Param::Str(2707, endDate),
                Param::Str(2708, endTime), Pair(735, puts, 0)};
    const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_ADMIN, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, kStatisticsQueue, md, std::string(bytes.begin(), bytes.end())), 0);
    ZBInterface connection(kQmgr);
    ASExclusiveHold hold(manager_->StatisticsLock());
    GOZStatisticsProcessor reader(&connection, GOZAccountStatisticsBaseProcessor::kRemoveOptions, nullptr,
                                  &manager_->StatisticsContainer());
    if (reader.CollectData()) manager_->StatisticsContainer().CheckLists();
  }

  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
};

// Each record has its own put count, so a row can be told as its own. A
// start naming no real time is no interval start: the record is not shown.
// An end naming none makes no interval (1 second, as for any unreadable
// end) and shows no end time.
TEST_F(RecordDates, impossible_dates_and_times_make_no_interval) {
  const struct {
    const char* startDate;
    const char* startTime;
    const char* endDate;
    const char* endTime;
    bool shown;
    std::int32_t interval;
  } cases[] = {
      {"2026-12-14", "10.00.00", "2026-12-14", "10.20.00", true, 1200},
      {"2026-12-14", "10.00.00", "2026-12-14", "10.60.00", true, 1},   // not 11:00
      {"2026-12-14", "23.50.00", "2026-12-14", "24.10.00", true, 1},   // not the next day's 00:10
      {"2026-12-14", "10.00.00", "2026-12-45", "10.20.00", true, 1},   // not 14 January
      {"2026-13-14", "10.00.00", "2027-01-14", "10.20.00", false, 0},  // not 14 January
      {"2026-02-29", "23.50.00", "2026-03-02", "00.10.00", false, 0},  // 2026 has no leap day
      {"2026-12-14", "10.00.00", "2026-12-14", "10.19.60", true, 1199},  // a leap second stays in its minute
  };
  std::int32_t puts = 1000;
  for (const auto& c : cases) {
    ++puts;
    PutAndCollect(c.startDate, c.startTime, c.endDate, c.endTime, puts);
    vog::TestRequest request("QMZBISTAT", vog::TestRequest::Options{});
    const auto rows = request.Sample();
    const vyd_qmzbistat_row* row = nullptr;
    for (const auto& bytes : rows) {
      const auto* r = reinterpret_cast<const vyd_qmzbistat_row*>(bytes.data());
      if (r->put_c == puts) row = r;
    }
    const std::string what = std::string(c.startDate) + " " + c.startTime + " - " + c.endDate + " " + c.endTime;
    if (!c.shown) {
      EXPECT_EQ(row, nullptr) << what;
      continue;
    }
    ASSERT_NE(row, nullptr) << what;
    EXPECT_EQ(row->intrvl_tm, c.interval) << what;
    if (c.interval == 1) {
      EXPECT_EQ(std::string(row->inted_dttm, 16), kNoTime) << what;
    }
  }
}

}  // namespace
