// Accounting and statistics end to end: the in-process queue manager writes
// the records of a known workload, the readers take them off (or browse
// them) and the containers' rows count what the workload did.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "as_fixture.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZAccountingContainer.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZStatisticsContainer.h"
#include "history/GOZStatisticsProcessor.h"
#include "tables/rows/vyd_qmq_acct_asrow.h"
#include "tables/rows/vyd_qmq_stat_asrow.h"
#include "tables/rows/vyd_qmzbiacct_asrow.h"
#include "tables/rows/vyd_qmzbistat_asrow.h"
#include "zbaccess/ZBInterface.h"
#include "zbm/admin.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

using astest::RowCollector;
using astest::Text;

// Drives the in-process queue manager through the public ZB calls and follows the figures through
// to table rows. The fixture builds a queue manager with its queues and points the global log at a
// temporary file. Each test runs the same workload, has the queue manager write its records, lets
// readers on connections of their own parse them into containers, and then checks what the
// containers hold. The disconnect at the end of the workload has to come before the reading,
// because the application's accounting is written there. The queue manager state, the exception
// handler and g_log are shared by the whole process, so SetUp and TearDown both put them in order.
constexpr const char* kQmgr = "QM1";

struct Template {
  alignas(8) char bytes[1024] = {};
};

class AccountingFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulated queue manager state is global, so whatever an earlier test left has to go
    // before QM1 is created.
    zbm::Reset();
    handler_ = TolvaExceptionHandler::Get();
    handler_->Remove();
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    // The previous global log is kept so that TearDown can put it back; log_ lives only as long as
    // one test.
    savedLog_ = g_log;
    g_log = log_;
    zbm::QueueManagerOptions options;
    // Statistics of the API and of queues, accounting of the API and of
    // queues; APP.QUIET opts out of both.
    options.attrs = {{127, 1}, {128, 1}, {133, 1}, {134, 1}};
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    for (const char* q : {"SYSTEM.ADMIN.ACCOUNTING.QUEUE", "SYSTEM.ADMIN.STATISTICS.QUEUE", "APP.A", "APP.B"}) {
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    }
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.QUIET", 5000, {{128, 0}, {134, 0}}), 0);
  }
  void TearDown() override {
    // Connections go first, while the queue manager they belong to still exists and g_log still
    // points to a live Log.
    connections_.clear();
    handler_->Remove();
    // The global is put back before log_ is deleted, so g_log never points to a freed Log. The
    // file is closed last, since the Log was given it.
    g_log = savedLog_;
    delete log_;
    std::fclose(logFile_);
    zbm::Reset();
  }

  // One application: 3 non-persistent and 2 persistent puts of 10 bytes on
  // APP.A, 2 puts on APP.B, 1 on APP.QUIET, then 3 gets from APP.A.
  void Workload() {
    ZBHCONN hc = 0;
    ZBLONG cc = 0, rc = 0;
    char name[48] = {};
    zbm::SetField(name, kQmgr);
    ZBCONN(name, &hc, &cc, &rc);
    ASSERT_EQ(cc, 0);
    // Each call is one open and one close whatever the count, so the four calls below make four of
    // the five opens the API record shows. A failed ASSERT leaves only this lambda, not Workload
    // or the test.
    auto put = [&](const char* queue, int count, ZBLONG persistence) {
      ZBOD od = zbm::NewOD(ZBOT_Q, queue);
      ZBHOBJ h = 0;
      ZBOPEN(hc, &od, ZBOO_OUTPUT, &h, &cc, &rc);
      ASSERT_EQ(cc, 0);
      for (int i = 0; i < count; ++i) {
        ZBMD md = zbm::NewMD();
        md.Persistence = persistence;
        ZBPMO pmo = zbm::NewPMO();
        ZBPUT(hc, h, &md, &pmo, 10, "0123456789", &cc, &rc);
        ASSERT_EQ(cc, 0);
      }
      ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
    };
    put("APP.A", 3, 0);
    put("APP.A", 2, 1);
    put("APP.B", 2, 0);
    put("APP.QUIET", 1, 0);
    // This open for input is the third on APP.A, after the two made by its put calls.
    ZBOD od = zbm::NewOD(ZBOT_Q, "APP.A");
    ZBHOBJ h = 0;
    ZBOPEN(hc, &od, ZBOO_INPUT_SHARED, &h, &cc, &rc);
    for (int i = 0; i < 3; ++i) {
      ZBMD md = zbm::NewMD();
      ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
      char buffer[64];
      ZBLONG length = 0;
      ZBGET(hc, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      ASSERT_EQ(cc, 0);
    }
    ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
    ZBDISC(&hc, &cc, &rc);  // its accounting is written now
  }

  // A connection that outlives the readers made on it.
  ZBInterface* Connect() {
    // The vector holds pointers, so a ZBInterface keeps its address when the vector grows and
    // readers made earlier stay valid.
    connections_.push_back(std::make_unique<ZBInterface>(kQmgr));
    return connections_.back().get();
  }

  // A queue that does not exist also gives 0, so a depth of 0 alone does not show that the queue
  // is there.
  std::size_t Depth(const char* queue) {
    auto contents = zbm::QueueContents(kQmgr, queue);
    return contents ? contents->size() : 0;
  }

  std::vector<std::unique_ptr<ZBInterface>> connections_;
  TolvaExceptionHandler* handler_ = nullptr;
  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
};

TEST_F(AccountingFlow, remove_mode_records_count_what_the_workload_did) {
  Workload();
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQmgr), 0);
  EXPECT_EQ(Depth("SYSTEM.ADMIN.ACCOUNTING.QUEUE"), 2u);  // 167 and 168 of the one application
  EXPECT_EQ(Depth("SYSTEM.ADMIN.STATISTICS.QUEUE"), 2u);  // 164 and 165

  GOZAccountingContainer accounting;
  GOZStatisticsContainer statistics;
  {
    // The readers end with this block while the containers live on outside it: the rows below come
    // from the containers alone.
    GOZAccountingProcessor reader(Connect(), GOZAccountStatisticsBaseProcessor::kRemoveOptions, nullptr,
                                  &accounting);
    // The result says that the pass read something, not how much: two messages were on the queue
    // and it is still 1.
    EXPECT_EQ(reader.CollectData(), 1);
    EXPECT_EQ(reader.Unparsed(), 0);
    EXPECT_TRUE(handler_->NoException());
    GOZStatisticsProcessor statReader(Connect(), GOZAccountStatisticsBaseProcessor::kRemoveOptions,
                                      nullptr, &statistics);
    EXPECT_EQ(statReader.CollectData(), 1);
  }
  EXPECT_EQ(Depth("SYSTEM.ADMIN.ACCOUNTING.QUEUE"), 0u);
  EXPECT_EQ(Depth("SYSTEM.ADMIN.STATISTICS.QUEUE"), 0u);

  Template t;
  RowCollector api(sizeof(vyd_qmzbiacct_asrow));
  accounting.GetZBIAccounting(&api, t.bytes, 0, "");
  ASSERT_EQ(api.Count(), 1u);
  const auto& a = api.At<vyd_qmzbiacct_asrow>(0);
  // 3 + 2 + 2 + 1 puts. The one on APP.QUIET counts here, as its opt-out concerns the queue
  // records and not the API record.
  EXPECT_EQ(a.put_c, 8);
  EXPECT_EQ(a.get_c, 3);
  // 8 messages of 10 bytes; byte totals are text columns.
  EXPECT_EQ(Text(a.put_b_cs), "80");
  EXPECT_EQ(a.opn_c, 5);
  EXPECT_EQ(a.cls_c, 5);
  // 24 bytes of connection id, two hex digits each.
  EXPECT_EQ(Text(a.connid).size(), 48u);
  EXPECT_NE(Text(a.disc_dttm), "");

  RowCollector queues(sizeof(vyd_qmq_acct_asrow));
  accounting.GetQueueAccounting(&queues, t.bytes, 0, "", "");
  ASSERT_EQ(queues.Count(), 2u);  // APP.QUIET opted out
  EXPECT_EQ(Text(queues.At<vyd_qmq_acct_asrow>(0).qname), "APP.A");
  EXPECT_EQ(queues.At<vyd_qmq_acct_asrow>(0).put_c, 5);
  EXPECT_EQ(queues.At<vyd_qmq_acct_asrow>(0).get_c, 3);
  // Two opens for output and one for input.
  EXPECT_EQ(queues.At<vyd_qmq_acct_asrow>(0).open_c, 3);
  EXPECT_EQ(queues.At<vyd_qmq_acct_asrow>(1).put_c, 2);

  RowCollector stat(sizeof(vyd_qmzbistat_asrow));
  statistics.GetZBIStatistics(&stat, t.bytes, 0);
  ASSERT_EQ(stat.Count(), 1u);
  EXPECT_EQ(stat.At<vyd_qmzbistat_asrow>(0).put_c, 8);
  EXPECT_EQ(stat.At<vyd_qmzbistat_asrow>(0).get_c, 3);
  // The readers connect only after the records were written, so the workload's connection is the
  // only one counted.
  EXPECT_EQ(stat.At<vyd_qmzbistat_asrow>(0).conn_c, 1);
  EXPECT_EQ(stat.At<vyd_qmzbistat_asrow>(0).dsc_nrm_c, 1);

  RowCollector qstat(sizeof(vyd_qmq_stat_asrow));
  statistics.GetQueueStatistics(&qstat, t.bytes, 0, "APP.A");
  ASSERT_EQ(qstat.Count(), 1u);
  EXPECT_EQ(qstat.At<vyd_qmq_stat_asrow>(0).put_c, 5);
  EXPECT_EQ(qstat.At<vyd_qmq_stat_asrow>(0).get_c, 3);
  // All five puts come before the first get, so the queue was at its deepest with 5.
  EXPECT_EQ(qstat.At<vyd_qmq_stat_asrow>(0).qmax_dep, 5);
}

TEST_F(AccountingFlow, browse_mode_reads_each_message_once_even_after_a_new_reader) {
  Workload();
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQmgr), 0);
  ZBMD md = zbm::NewMD();
  ASSERT_EQ(zbm::PutRaw(kQmgr, "SYSTEM.ADMIN.ACCOUNTING.QUEUE", md, "not a PCF message at all, just text"), 0);
  GOZAccountingContainer accounting;
  {
    GOZAccountingProcessor reader(Connect(), GOZAccountStatisticsBaseProcessor::kBrowseOptions, nullptr,
                                  &accounting);
    EXPECT_EQ(reader.CollectData(), 1);
    EXPECT_EQ(reader.Unparsed(), 1);  // traced and counted, no record
    EXPECT_EQ(reader.CollectData(), 0);  // the browse position moved past them
  }
  // One queue accounting record covers both APP.A and APP.B: Count counts records, not the rows
  // they give.
  EXPECT_EQ(accounting.ZBIAccounting().Count(), 1u);
  EXPECT_EQ(accounting.QueueAccounting().Count(), 1u);
  // A reader of a new connection browses from the start again.
  GOZAccountingProcessor again(Connect(), GOZAccountStatisticsBaseProcessor::kBrowseOptions, nullptr,
                               &accounting);
  // The pass reads the messages again and returns 1, yet the container, which already has them,
  // gains no record, and the text message is not counted as unparsed a second time.
  EXPECT_EQ(again.CollectData(), 1);
  EXPECT_EQ(again.Unparsed(), 0);
  EXPECT_EQ(accounting.ZBIAccounting().Count(), 1u);
  EXPECT_EQ(accounting.QueueAccounting().Count(), 1u);
  // Two accounting messages and the text: browsing takes nothing off.
  EXPECT_EQ(Depth("SYSTEM.ADMIN.ACCOUNTING.QUEUE"), 3u);
}

}  // namespace
