// What the accounting and statistics tables show of the queue manager's
// messages: read by the agent's readers from the stand-in queue manager's
// queues, kept in the resource's containers and answered through the table
// requests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../history/tests/as_fixture.h"
#include "engine/QueueMessageProcessorClock.h"
#include "engine/VYD_FindOriginNode.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZMemoryManager.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZASInfoBase.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZStatisticsProcessor.h"
#include "history/GOZZBIAccounting.h"
#include "tables/agents/vyd_qmch_stat_agent.h"
#include "tables/agents/vyd_qmq_acct_agent.h"
#include "tables/agents/vyd_qmq_stat_agent.h"
#include "tables/agents/vyd_qmzbiacct_agent.h"
#include "tables/agents/vyd_qmzbicdet_agent.h"
#include "tables/agents/vyd_qmzbimdet_agent.h"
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
using astest::Text;
using zbm::pcf::Param;

constexpr const char* kQmgr = "QM1";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";
constexpr const char* kAccountingQueue = "SYSTEM.ADMIN.ACCOUNTING.QUEUE";
constexpr const char* kStatisticsQueue = "SYSTEM.ADMIN.STATISTICS.QUEUE";

template <class Row>
const Row& As(const std::string& bytes) {
  return *reinterpret_cast<const Row*>(bytes.data());
}

vog::TestRequest::Options Where(std::vector<RequestCondition> conditions, std::string situation = "") {
  vog::TestRequest::Options o;
  o.conditions = std::move(conditions);
  o.situation = std::move(situation);
  return o;
}

// The bytes of an accounting or statistics message as the queue manager
// writes them.
std::string Encoded(std::int32_t command, std::vector<Param> params) {
  zbm::pcf::Message m;
  m.header.type = zbm::pcf::kEvent;
  m.header.command = command;
  m.params = std::move(params);
  const std::vector<std::uint8_t> bytes = zbm::pcf::Encode(m);
  return std::string(bytes.begin(), bytes.end());
}

class ASInput : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    savedLog_ = g_log;
    g_log = log_;
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr), 0);
    for (const char* q : {kReply, kAccountingQueue, kStatisticsQueue}) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    manager_ = new GOZZBManagerResource(kQmgr, kReply);
    g_GOZZBManagerResource = manager_;
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    for (auto init : {vyd_qmzbistat_init, vyd_qmzbiacct_init, vyd_qmq_acct_init, vyd_qmq_stat_init,
                      vyd_qmch_stat_init, vyd_qmzbimdet_init, vyd_qmzbicdet_init})
      ASSERT_EQ(init(), 0u);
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

  void PutMessage(const char* queue, const std::string& data) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_ADMIN, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, data), 0);
  }
  // Both readers read their queues once, as the collection cycle does.
  void Collect() {
    ZBInterface accountingConnection(kQmgr), statisticsConnection(kQmgr);
    {
      ASExclusiveHold hold(manager_->AccountingLock());
      GOZAccountingProcessor reader(&accountingConnection, GOZAccountStatisticsBaseProcessor::kRemoveOptions,
                                    nullptr, &manager_->AccountingContainer());
      if (reader.CollectData()) manager_->AccountingContainer().CheckLists();
    }
    ASExclusiveHold hold(manager_->StatisticsLock());
    GOZStatisticsProcessor reader(&statisticsConnection, GOZAccountStatisticsBaseProcessor::kRemoveOptions,
                                  nullptr, &manager_->StatisticsContainer());
    if (reader.CollectData()) manager_->StatisticsContainer().CheckLists();
  }
  // An application's connection and a queue it opens (they fail the test
  // when refused).
  static ZBHCONN Connect() {
    ZBHCONN hc = 0;
    ZBLONG cc = 0, rc = 0;
    char name[48] = {};
    zbm::SetField(name, kQmgr);
    ZBCONN(name, &hc, &cc, &rc);
    EXPECT_EQ(cc, 0);
    return hc;
  }
  static ZBHOBJ Open(ZBHCONN hc, const char* queue, ZBLONG options) {
    ZBOD od = zbm::NewOD(ZBOT_Q, queue);
    ZBHOBJ h = 0;
    ZBLONG cc = 0, rc = 0;
    ZBOPEN(hc, &od, options, &h, &cc, &rc);
    EXPECT_EQ(cc, 0);
    return h;
  }
  static std::vector<std::string> Rows(const char* table, std::vector<RequestCondition> conditions = {}) {
    vog::TestRequest request(table, Where(std::move(conditions)));
    return request.Sample();
  }

  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
};

// A persistence class without messages reports its sizes and times as 0:
// they are no measure, so minimums and averages come from the classes that
// had messages, weighted by their messages.
TEST_F(ASInput, sizes_and_times_of_a_class_without_messages_are_no_measure) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> puts, gets;
    std::vector<std::int32_t> putMin, getMin, timeMin, timeAverage;
    std::int32_t putMinColumn, getMinColumn, timeMinColumn, timeAverageColumn;
  };
  const Case cases[] = {
      {"non-persistent only", {3, 0}, {2, 0}, {10, 0}, {12, 0}, {40, 0}, {90, 0}, 10, 12, 40, 90},
      {"persistent only", {0, 4}, {0, 2}, {0, 20}, {0, 22}, {0, 50}, {0, 70}, 20, 22, 50, 70},
      {"both", {1, 3}, {1, 3}, {30, 20}, {5, 9}, {7, 3}, {100, 200}, 20, 5, 3, 175},
      {"none", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pair = [](std::int32_t id, const std::vector<std::int32_t>& v) { return Pair(id, v[0], v[1]); };
    PutMessage(kAccountingQueue,
               Encoded(168,
                       astest::Interval({Param::Int(732, 1),
                                         Param::Group(8010, {Param::Str(2016, "APP.Q"), pair(735, c.puts),
                                                             pair(722, c.gets), pair(737, c.putMin),
                                                             pair(724, c.getMin), pair(743, c.timeMin),
                                                             pair(741, c.timeAverage)})})));
    PutMessage(kStatisticsQueue,
               Encoded(165,
                       astest::Interval({Param::Int(732, 1),
                                         Param::Group(8011, {Param::Str(2016, "APP.Q"), pair(735, c.puts),
                                                             pair(722, c.gets), pair(703, c.timeAverage)})})));
    Collect();
    const auto accounting = Rows("QMQ_ACCT");
    ASSERT_EQ(accounting.size(), 1u);
    const auto& a = As<vyd_qmq_acct_row>(accounting[0]);
    EXPECT_EQ(a.put_min_b, c.putMinColumn);
    EXPECT_EQ(a.get_min_b, c.getMinColumn);
    EXPECT_EQ(a.qtim_min, c.timeMinColumn);
    EXPECT_EQ(a.qtim_avg, c.timeAverageColumn);
    const auto statistics = Rows("QMQ_STAT");
    ASSERT_EQ(statistics.size(), 1u);
    EXPECT_EQ(As<vyd_qmq_stat_row>(statistics[0]).avg_qtm, c.timeAverageColumn);
  }
}

// Every group takes a sample handle: a busy site reaches the end of the
// count, which goes on at 1 and names each group's detail rows still.
TEST_F(ASInput, sample_handles_go_on_at_one_after_the_largest) {
  GOZASInfoBase::SetNextSampleHandle(INT32_MAX - 1);
  std::vector<Param> groups = {Param::Int(732, 3)};
  for (const char* q : {"Q.ONE", "Q.TWO", "Q.THREE"})
    groups.push_back(Param::Group(8010, {Param::Str(2016, q), Pair(735, 1, 0)}));
  PutMessage(kAccountingQueue, Encoded(168, astest::Interval(groups)));
  Collect();
  const auto rows = Rows("QMQ_ACCT");
  ASSERT_EQ(rows.size(), 3u);
  const std::int32_t expected[] = {INT32_MAX - 1, INT32_MAX, 1};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = As<vyd_qmq_acct_row>(rows[i]);
    EXPECT_EQ(row.samphdl, expected[i]);
    const auto detail = Rows("QMZBIMDET", {vog::Cond("SAMPHDL", IntfOper_EQ, std::to_string(row.samphdl)),
                                           vog::Cond("SAMPTYPE", IntfOper_EQ, "2")});
    ASSERT_EQ(detail.size(), 16u);
    EXPECT_EQ(As<vyd_qmzbimdet_row>(detail[0]).npm_c, 1);
  }
}

// Records history has not taken wait for it up to 30 minutes of the
// agent's running time, whatever the wall clock is set to meanwhile.
TEST_F(ASInput, unread_records_age_by_the_running_time) {
  ManualProcessorClock clock;
  QueueMessageProcessorClock::Install(&clock);
  manager_->AccountingContainer().SetKeepCount(1);
  auto put = [&](std::int32_t pid) {
    PutMessage(kAccountingQueue,
               Encoded(167, astest::Interval({Param::Int(1024, pid), Param::Str(3024, "APP")})));
  };
  vog::TestRequest history("QMZBIACCT", Where({}, "UADVISOR_QMZBIACCT"));
  EXPECT_TRUE(history.Sample().empty());  // history now waits for what it has not taken
  for (std::int32_t pid : {1, 2, 3}) put(pid);
  Collect();
  EXPECT_EQ(manager_->AccountingContainer().ZBIAccounting().Count(), 3u);
  clock.Advance(GOZAccountStatisticsBase::kOverdueSeconds + 1);
  put(4);
  Collect();
  const auto rows = history.Sample();
  QueueMessageProcessorClock::Install(nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(As<vyd_qmzbiacct_row>(rows[0]).app_pid, 4);
}

// The queue manager reports how long the messages got stood on the queue;
// an application that uses one persistence class only sees its own times.
TEST_F(ASInput, time_on_queue_is_how_long_the_messages_got_waited) {
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 128, 1), 0);  // queue statistics
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 134, 1), 0);  // queue accounting
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.Q"), 0);
  ZBHCONN hc = Connect();
  ZBHOBJ h = Open(hc, "APP.Q", ZBOO_OUTPUT | ZBOO_INPUT_SHARED);
  ZBLONG cc = 0, rc = 0;
  for (int i = 0; i < 2; ++i) {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT(hc, h, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  for (int i = 0; i < 2; ++i) {
    ZBMD md = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
    char buffer[16];
    ZBLONG length = 0;
    ZBGET(hc, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQmgr), 0);
  Collect();

  const auto accounting = Rows("QMQ_ACCT", {vog::Cond("QNAME", IntfOper_EQ, "APP.Q")});
  ASSERT_EQ(accounting.size(), 1u);
  const auto& a = As<vyd_qmq_acct_row>(accounting[0]);
  EXPECT_EQ(a.get_c, 2);
  EXPECT_GE(a.qtim_min, 60000);  // microseconds
  EXPECT_GE(a.qtim_avg, a.qtim_min);
  EXPECT_GE(a.qtim_max, a.qtim_avg);
  EXPECT_LT(a.qtim_max, 600000000);
  const auto statistics = Rows("QMQ_STAT", {vog::Cond("QNAME", IntfOper_EQ, "APP.Q")});
  ASSERT_EQ(statistics.size(), 1u);
  EXPECT_GE(As<vyd_qmq_stat_row>(statistics[0]).avg_qtm, a.qtim_min);
  EXPECT_LE(As<vyd_qmq_stat_row>(statistics[0]).avg_qtm, a.qtim_max);
}

// A queue that filled while the agent was away is read in one pass; the
// records beyond those the container keeps go as the pass goes, not all
// at its end.
TEST_F(ASInput, a_full_queue_read_in_one_pass_holds_no_more_than_the_records_kept) {
  constexpr int kMessages = 4000;
  for (int i = 1; i <= kMessages; ++i)
    PutMessage(kAccountingQueue, Encoded(167, astest::Interval({Param::Int(1024, i), Param::Str(3024, "APP")})));
  PZMemoryManager::resetCounters();
  Collect();
  // The kept 5 and at most one pruning step of records.
  const std::size_t bound = 2 * GOZAccountStatisticsBaseProcessor::kPruneEvery * sizeof(GOZZBIAccounting);
  EXPECT_LT(PZMemoryManager::highWater(), bound);
  const auto rows = Rows("QMZBIACCT", {vog::Cond("QUERYTYPE", IntfOper_EQ, "1")});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(As<vyd_qmzbiacct_row>(rows[0]).app_pid, kMessages);
  EXPECT_EQ(As<vyd_qmzbiacct_row>(rows[4]).app_pid, kMessages - 4);
}

// Messages that expire on a queue are counted in the queue manager's and the
// queue's statistics of the interval they expired in.
TEST_F(ASInput, expired_messages_are_counted_in_the_statistics) {
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 127, 1), 0);  // API statistics
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 128, 1), 0);  // queue statistics
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.Q"), 0);
  ZBHCONN hc = Connect();
  ZBHOBJ h = Open(hc, "APP.Q", ZBOO_OUTPUT);
  ZBLONG cc = 0, rc = 0;
  for (ZBLONG expiry : {1, 1, ZBEI_UNLIMITED}) {
    ZBMD md = zbm::NewMD();
    md.Expiry = expiry;  // tenths of a second
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT(hc, h, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQmgr), 0);
  Collect();

  const auto queue = Rows("QMQ_STAT", {vog::Cond("QNAME", IntfOper_EQ, "APP.Q")});
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(As<vyd_qmq_stat_row>(queue[0]).put_c, 3);
  EXPECT_EQ(As<vyd_qmq_stat_row>(queue[0]).msg_expi_c, 2);
  const auto api = Rows("QMZBISTAT");
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(As<vyd_qmzbistat_row>(api[0]).msg_exp_c, 2);
}

// An application holds its queue open from one statistics interval into the
// next: the depth the queue had when the interval began is one of its
// depths in that interval, as is the depth it ends with.
TEST_F(ASInput, queue_depths_of_an_interval_include_the_depth_it_began_with) {
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, "", 128, 1), 0);  // queue statistics
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.Q"), 0);
  ZBHCONN hc = Connect();
  ZBHOBJ h = Open(hc, "APP.Q", ZBOO_OUTPUT | ZBOO_INPUT_SHARED);
  ZBLONG cc = 0, rc = 0;
  const auto put = [&] {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT(hc, h, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  };
  const auto putOne = [&] {
    ZBOD od = zbm::NewOD(ZBOT_Q, "APP.Q");
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    ZBPUT1(hc, &od, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  };
  const auto get = [&] {
    ZBMD md = zbm::NewMD();
    ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
    char buffer[16];
    ZBLONG length = 0;
    ZBGET(hc, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    ASSERT_EQ(cc, 0);
  };
  const struct {
    const char* name;
    std::function<void()> calls;
    std::int32_t minDepth, maxDepth;
  } intervals[] = {
      {"opened, one put", put, 0, 1},
      {"the one message got", get, 0, 1},
      {"a put of one message onto the empty queue", putOne, 0, 1},
      {"two more, one got", [&] { put(); put(); get(); }, 1, 3},
  };
  for (const auto& interval : intervals) {
    SCOPED_TRACE(interval.name);
    interval.calls();
    ASSERT_EQ(zbm::WriteAccountingStatistics(kQmgr), 0);
    Collect();
    const auto rows = Rows("QMQ_STAT", {vog::Cond("QNAME", IntfOper_EQ, "APP.Q")});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(As<vyd_qmq_stat_row>(rows[0]).qmin_dep, interval.minDepth);
    EXPECT_EQ(As<vyd_qmq_stat_row>(rows[0]).qmax_dep, interval.maxDepth);
  }
  ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
  ZBDISC(&hc, &cc, &rc);
}

// The queue manager counts up unsigned in its 32-bit fields: 3,000,000,000
// calls in an hour arrive with the top bit set. They are shown as the large
// count they are (capped where the column cannot hold it) at 83,333,333
// hundredths a second, never as a negative count without a rate.
TEST_F(ASInput, counts_past_two_to_the_31_are_large_not_negative) {
  const auto big = static_cast<std::int32_t>(3000000000u);
  constexpr std::int32_t kRate = 83333333;
  std::vector<std::int32_t> opens(13, 0);
  opens[0] = big;
  PutMessage(kAccountingQueue,
             Encoded(167, astest::Interval({Param::Str(3024, "APP"), Pair(735, big, 0), Param::Int(754, big),
                                            Param::IntList(733, opens)},
                                           "10.00.00", "11.00.00")));
  PutMessage(kStatisticsQueue,
             Encoded(165, astest::Interval({Param::Int(732, 1),
                                            Param::Group(8011, {Param::Str(2016, "APP.Q"), Pair(722, big, 0),
                                                                Pair(703, 40, 0)})},
                                           "10.00.00", "11.00.00")));
  Collect();
  const auto api = Rows("QMZBIACCT");
  const auto queue = Rows("QMQ_STAT");
  ASSERT_EQ(api.size(), 1u);
  ASSERT_EQ(queue.size(), 1u);
  const auto& a = As<vyd_qmzbiacct_row>(api[0]);
  const auto& q = As<vyd_qmq_stat_row>(queue[0]);
  const std::string handle = std::to_string(a.samphdl);
  const auto message = Rows("QMZBIMDET", {vog::Cond("SAMPHDL", IntfOper_EQ, handle),
                                          vog::Cond("SAMPTYPE", IntfOper_EQ, "0")});
  const auto call = Rows("QMZBICDET", {vog::Cond("SAMPHDL", IntfOper_EQ, handle),
                                       vog::Cond("SAMPTYPE", IntfOper_EQ, "0")});
  ASSERT_FALSE(message.empty());
  ASSERT_FALSE(call.empty());
  const auto& m = As<vyd_qmzbimdet_row>(message[0]);  // puts
  const auto& c = As<vyd_qmzbicdet_row>(call[0]);     // opens
  const struct {
    const char* column;
    std::int32_t shown, expected;
  } columns[] = {
      {"QMZBIACCT put_c", a.put_c, INT32_MAX},        {"QMZBIACCT put_r", a.put_r, kRate},
      {"QMZBIACCT put_fail_c", a.put_fail_c, INT32_MAX}, {"QMZBIACCT put_fail_r", a.put_fail_r, kRate},
      {"QMZBIACCT opn_c", a.opn_c, INT32_MAX},        {"QMZBIACCT opn_r", a.opn_r, kRate},
      {"QMZBIMDET npm_c", m.npm_c, INT32_MAX},        {"QMZBIMDET npm_r", m.npm_r, kRate},
      {"QMZBICDET q_c", c.q_c, INT32_MAX},            {"QMZBICDET q_r", c.q_r, kRate},
      {"QMQ_STAT get_c", q.get_c, INT32_MAX},         {"QMQ_STAT get_r", q.get_r, kRate},
      // the class that had the messages gives the average
      {"QMQ_STAT avg_qtm", q.avg_qtm, 40},
  };
  for (const auto& column : columns) EXPECT_EQ(column.shown, column.expected) << column.column;
}

// A list the message gives twice is taken as the last one given, as a
// number or a text given twice is: a shorter second list leaves nothing of
// the first to be added to its own values.
TEST_F(ASInput, a_list_given_twice_counts_as_the_last_one) {
  Param bytes = astest::Pair64(748, 500, 0);
  bytes.ints64 = {500};
  PutMessage(kStatisticsQueue,
             Encoded(165, astest::Interval({Param::Int(732, 1),
                                            Param::Group(8011, {Param::Str(2016, "APP.Q"), Pair(735, 10, 20),
                                                                Param::IntList(735, {3}),
                                                                astest::Pair64(748, 1000, 2000), bytes})})));
  std::vector<std::int32_t> opens(13, 4);
  PutMessage(kStatisticsQueue, Encoded(164, astest::Interval({Param::IntList(733, opens), Param::IntList(733, {2}),
                                                              Pair(722, 6, 6), Param::IntList(722, {1})})));
  Collect();
  const auto queue = Rows("QMQ_STAT");
  const auto api = Rows("QMZBISTAT");
  ASSERT_EQ(queue.size(), 1u);
  ASSERT_EQ(api.size(), 1u);
  const auto& q = As<vyd_qmq_stat_row>(queue[0]);
  EXPECT_EQ(q.put_c, 3);
  EXPECT_EQ(Text(q.put_b_cs), "500");
  const auto& a = As<vyd_qmzbistat_row>(api[0]);
  EXPECT_EQ(a.opn_c, 2);
  EXPECT_EQ(a.get_c, 1);
  const auto detail = Rows("QMZBIMDET", {vog::Cond("SAMPHDL", IntfOper_EQ, std::to_string(q.samphdl)),
                                         vog::Cond("SAMPTYPE", IntfOper_EQ, "3")});
  ASSERT_FALSE(detail.empty());
  EXPECT_EQ(As<vyd_qmzbimdet_row>(detail[0]).npm_c, 3);  // puts
  EXPECT_EQ(As<vyd_qmzbimdet_row>(detail[0]).pm_c, 0);
}

// Local times repeat the hour the clocks go back. An interval that crosses
// it ends, as written, before it starts; it is as long as it really was,
// so its rates are not a hundredfold.
TEST_F(ASInput, an_interval_across_the_clocks_going_back_keeps_its_length) {
  struct Zone {
    const char* saved = std::getenv("TZ");
    std::string savedZone = saved != nullptr ? saved : "";
    Zone() { ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1); }
    ~Zone() { saved != nullptr ? ::setenv("TZ", savedZone.c_str(), 1) : ::unsetenv("TZ"); }
  } zone;
  const struct {
    const char* date;
    const char* start;
    const char* end;
    std::int32_t interval;
  } cases[] = {
      {"2026-10-25", "02.50.00", "02.10.00", 1200},  // 02:50 summer time to 02:10 standard time
      {"2026-12-14", "10.00.30", "10.00.00", 1},     // no summer time: an end before the start
  };
  for (const auto& c : cases) {
    PutMessage(kStatisticsQueue,
               Encoded(164, {Param::Str(2711, c.date), Param::Str(2712, c.start), Param::Str(2707, c.date),
                             Param::Str(2708, c.end), Pair(735, 1200, 0)}));
    Collect();
    const auto rows = Rows("QMZBISTAT");
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = As<vyd_qmzbistat_row>(rows[0]);
    EXPECT_EQ(row.intrvl_tm, c.interval) << c.start << " " << c.end;
    EXPECT_EQ(row.put_r, 1200 * 100 / c.interval) << c.start << " " << c.end;
  }
}

// A queue manager whose accounting and statistics queues lead to this one's
// puts its records here. They are not this queue manager's: no row shows
// them under its name.
TEST_F(ASInput, records_another_queue_manager_wrote_are_not_shown_as_this_ones) {
  manager_->AccountingContainer().SetKeepCount(10);
  manager_->StatisticsContainer().SetKeepCount(10);
  const struct {
    const char* writer;  // null: the message names none
    bool shown;
  } cases[] = {{"QM1", true}, {"QM2", false}, {"QM1                                   ", true},
               {nullptr, true}, {"QM10", false}, {"qm1", false}};
  std::int32_t pid = 0;
  std::vector<std::int32_t> shown;
  for (const auto& c : cases) {
    std::vector<Param> params = {Param::Str(2711, "2026-12-14"), Param::Str(2712, "10.00.00"),
                                 Param::Str(2707, "2026-12-14"), Param::Str(2708, "10.01.00"),
                                 Param::Int(1024, ++pid), Param::Int(712, pid)};
    if (c.writer != nullptr) params.push_back(Param::Str(2015, c.writer));
    PutMessage(kAccountingQueue, Encoded(167, params));
    PutMessage(kStatisticsQueue, Encoded(164, params));
    if (c.shown) shown.insert(shown.begin(), pid);
  }
  Collect();
  std::vector<std::int32_t> accounting, statistics;
  for (const auto& row : Rows("QMZBIACCT", {vog::Cond("QUERYTYPE", IntfOper_EQ, "1")}))
    accounting.push_back(As<vyd_qmzbiacct_row>(row).app_pid);
  for (const auto& row : Rows("QMZBISTAT", {vog::Cond("QUERYTYPE", IntfOper_EQ, "1")}))
    statistics.push_back(As<vyd_qmzbistat_row>(row).conn_c);
  EXPECT_EQ(accounting, shown);
  EXPECT_EQ(statistics, shown);
}

}  // namespace
