// The accounting and statistics table agents through the framework stand-in:
// the request's filter (query type, names, sample handle and type), history
// collection, the detail tables' first failing insert, and rows that count
// what a workload on the stand-in queue manager did.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../history/tests/as_fixture.h"
#include "framework_filter_check.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/GOZAccountingProcessor.h"
#include "history/GOZChannelStatistics.h"
#include "history/GOZQueueAccounting.h"
#include "history/GOZStatisticsProcessor.h"
#include "history/GOZZBIAccounting.h"
#include "history/GOZZBIStatistics.h"
#include "engine/VYD_FindOriginNode.h"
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
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

using astest::Pair;
using astest::Param;
using astest::Text;

constexpr const char* kQmgr = "QM1";
constexpr const char* kReply = "VYD.GOZ.AGENT.QUEUE";

// Builds a PCF message of the given command, adding the interval parameters to the caller's own,
// and parses it into a new Record. The message is freed on return, while the record lives on; the
// callers hand the raw pointer straight to a container's Append.
template <class Record>
Record* Parsed(std::int32_t command, std::vector<Param> params) {
  std::unique_ptr<PCFMessage> m(astest::Message(command, astest::Interval(std::move(params))));
  auto* record = new Record();
  record->parsePCF(m.get());
  return record;
}

// Views the bytes of a sampled row as the table's row struct without copying or checking the size.
// The Row type must match the table that was sampled, and the reference is good only while the
// string it came from exists.
template <class Row>
const Row& As(const std::string& bytes) {
  return *reinterpret_cast<const Row*>(bytes.data());
}

// Conditions are joined by AND unless one was made with OrCond, which starts a new group. A
// situation name beginning with UADVISOR_ turns the request into history collection, even with no
// QUERYTYPE condition.
vog::TestRequest::Options Where(std::vector<RequestCondition> conditions, std::string situation = "") {
  vog::TestRequest::Options o;
  o.conditions = std::move(conditions);
  o.situation = std::move(situation);
  return o;
}

// Fixture that gives each test a fresh queue manager, log, monitored resource and origin record.
// The agents reach these through process-wide globals, so SetUp installs them before the table
// init calls and TearDown takes them out again before deleting what they point to.
class ASAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    zbm::Reset();
    vog::ResetForTest();
    logFile_ = std::tmpfile();
    log_ = new Log(logFile_, logFile_);
    // The previous log is kept so that TearDown can put it back; otherwise g_log would point to a
    // deleted object after the test.
    savedLog_ = g_log;
    g_log = log_;
    zbm::QueueManagerOptions options;
    // Statistics and accounting of the API and of queues.
    options.attrs = {{127, 1}, {128, 1}, {133, 1}, {134, 1}};
    ASSERT_EQ(zbm::CreateQueueManager(kQmgr, options), 0);
    // The reply queue is the one named to the resource below, so it is defined first. APP.A and
    // APP.B carry the messages of the end-to-end workload.
    for (const char* q : {kReply, "SYSTEM.ADMIN.ACCOUNTING.QUEUE", "SYSTEM.ADMIN.STATISTICS.QUEUE", "APP.A", "APP.B"})
      ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, q), 0);
    manager_ = new GOZZBManagerResource(kQmgr, kReply);
    g_GOZZBManagerResource = manager_;
    origin_ = new VYD_Originnode_Data(kQmgr, "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    // The init calls run once the resource and the origin record are registered. A nonzero result
    // ends SetUp, and googletest still runs TearDown, which is why the object pointers start out
    // null.
    ASSERT_EQ(vyd_qmzbistat_init(), 0u);
    ASSERT_EQ(vyd_qmzbiacct_init(), 0u);
    ASSERT_EQ(vyd_qmq_acct_init(), 0u);
    ASSERT_EQ(vyd_qmq_stat_init(), 0u);
    ASSERT_EQ(vyd_qmch_stat_init(), 0u);
    ASSERT_EQ(vyd_qmzbimdet_init(), 0u);
    ASSERT_EQ(vyd_qmzbicdet_init(), 0u);
  }
  // Each global is cleared or restored before its object is deleted. The test log outlives the
  // resource, and the file is closed last of the three because the log was built on it.
  void TearDown() override {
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

  // These accessors take no lock. The helpers that append hold the matching AccountingLock or
  // StatisticsLock around the call, and new code that changes a container should do the same.
  GOZAccountingContainer& Accounting() { return manager_->AccountingContainer(); }
  GOZStatisticsContainer& Statistics() { return manager_->StatisticsContainer(); }

  // ZB API accounting records of "A<first>".."A<last>" (oldest first) and
  // queue accounting records with one group for queue "Q<i>".
  void AddAccounting(int first, int last) {
    // One hold covers the whole loop, so the API and queue records of a run go in together.
    ASExclusiveHold hold(manager_->AccountingLock());
    for (int i = first; i <= last; ++i) {
      const std::string app = std::string("A").append(std::to_string(i));
      // The number i is also the put count, so a row can be traced to its record: i = 7 gives
      // application A7 with 7 non-persistent and 0 persistent puts.
      Accounting().ZBIAccounting().Append(
          Parsed<GOZZBIAccounting>(167, {Param::Str(3024, app), Pair(735, i, 0)}));
      // The queue group has i non-persistent puts and 1 persistent put, so Q2 later shows npm_c 2
      // and pm_c 1. The second value differs from the API record's 0, which tells the two sources
      // apart.
      Accounting().QueueAccounting().Append(Parsed<GOZQueueAccounting>(
          168, {Param::Str(3024, app),
                Param::Group(8010, {Param::Str(2016, std::string("Q").append(std::to_string(i))), Pair(735, i, 1)})}));
    }
  }
  // Appends one ZB API statistics record with the given number of non-persistent puts. The number
  // serves as the record's mark: a test that added 4 and then 6 can tell which record a row came
  // from.
  void AddStatistics(std::int32_t puts) {
    ASExclusiveHold hold(manager_->StatisticsLock());
    Statistics().ZBIStatistics().Append(Parsed<GOZZBIStatistics>(164, {Pair(735, puts, 0)}));
  }
  // Keeps the order of the rows, so comparing the result with a list checks newest-first order as
  // well as content.
  static std::vector<std::string> Apps(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(Text(As<vyd_qmzbiacct_row>(r).app_name));
    return out;
  }

  // Owned by the fixture and separate from the global, so a test can set g_GOZZBManagerResource to
  // null and later restore it from here.
  GOZZBManagerResource* manager_ = nullptr;
  VYD_Originnode_Data* origin_ = nullptr;
  std::FILE* logFile_ = nullptr;
  Log* log_ = nullptr;
  Log* savedLog_ = nullptr;
};

TEST_F(ASAgents, query_types_select_the_newest_records_up_to_the_keep_count) {
  AddAccounting(1, 7);
  // The expected lists below rest on this value: with seven records and a keep count of 5, query
  // type 1 stops at A3.
  ASSERT_EQ(Accounting().KeepCount(), 5);
  struct Case {
    const char* name;
    std::vector<RequestCondition> conditions;
    std::vector<std::string> apps;
  };
  // The APP_NAME case shows that the name is applied before the keep count. A2 is the sixth newest
  // record, outside A7 to A3, yet a single equality on the name finds it. In the GE case the agent
  // answers with A7 as query type 0, and 0 >= 1 fails in the filter.
  const std::vector<Case> cases = {
      {"no QUERYTYPE", {}, {"A7"}},
      {"QUERYTYPE 0", {vog::Cond("QUERYTYPE", IntfOper_EQ, "0")}, {"A7"}},
      {"QUERYTYPE 1", {vog::Cond("QUERYTYPE", IntfOper_EQ, "1")}, {"A7", "A6", "A5", "A4", "A3"}},
      {"QUERYTYPE 5", {vog::Cond("QUERYTYPE", IntfOper_EQ, "5")}, {}},
      {"QUERYTYPE -1", {vog::Cond("QUERYTYPE", IntfOper_EQ, "-1")}, {}},
      // Named twice: read as absent, so the newest record with query type 0.
      {"QUERYTYPE 1 or 0",
       {vog::Cond("QUERYTYPE", IntfOper_EQ, "1"), vog::OrCond("QUERYTYPE", IntfOper_EQ, "0")},
       {"A7"}},
      // Not an equality: read as absent; the framework's filter drops the row.
      {"QUERYTYPE GE 1", {vog::Cond("QUERYTYPE", IntfOper_GE, "1")}, {}},
      {"APP_NAME",
       {vog::Cond("QUERYTYPE", IntfOper_EQ, "1"), vog::Cond("APP_NAME", IntfOper_EQ, "A2")},
       {"A2"}},
  };
  for (const Case& c : cases) {
    vog::TestRequest request("QMZBIACCT", Where(c.conditions));
    ASSERT_TRUE(request.ok()) << c.name;
    const auto rows = request.Sample();
    EXPECT_EQ(Apps(rows), c.apps) << c.name;
    for (const auto& r : rows) {
      EXPECT_EQ(Text(As<vyd_qmzbiacct_row>(r).qmname), std::string(kQmgr)) << c.name;
      EXPECT_EQ(Text(As<vyd_qmzbiacct_row>(r).host_name), "host01") << c.name;
    }
  }
  // Current requests never took anything from history.
  vog::TestRequest history("QMZBIACCT", Where({vog::Cond("QUERYTYPE", IntfOper_EQ, "2")}));
  // Query type 2 asks for history, which the keep count does not limit: all seven records come
  // back, not five.
  EXPECT_EQ(history.Sample().size(), 7u);
}

// With the query type every group needs, a table answers every row of that
// query the framework's filter keeps: a query type named alike in each
// group still chooses the query, and a name filter that is not one
// equality binding every row narrows nothing.
TEST_F(ASAgents, answers_hold_every_row_of_the_query_the_filter_keeps) {
  AddAccounting(1, 7);
  using vog::Cond;
  using vog::OrCond;
  // Placed in every OR group below, so each group asks for the same five newest records, A7 to A3.
  const RequestCondition kept = Cond("QUERYTYPE", IntfOper_EQ, "1");
  struct Case {
    const char* table;
    std::vector<RequestCondition> conditions;
    std::size_t rows;
  };
  // The counts start from those five rows. NE A5 leaves A7, A6, A4 and A3. Trailing blanks in a
  // value do not matter, but case does. In the group with LE A4 the answer is A6, A4 and A3: the
  // name is no single equality there, so the search is not widened to A2 and A1 as it would be for
  // one name.
  const Case cases[] = {
      {"QMZBIACCT", {kept, Cond("APP_NAME", IntfOper_NE, "A5")}, 4},
      {"QMZBIACCT", {kept, Cond("QUERYTYPE", IntfOper_GE, "1")}, 5},
      {"QMZBIACCT", {kept, Cond("APP_NAME", IntfOper_GT, "A4")}, 3},
      {"QMZBIACCT", {kept, Cond("APP_NAME", IntfOper_EQ, "A5    ")}, 1},
      {"QMZBIACCT", {kept, Cond("APP_NAME", IntfOper_EQ, "a5")}, 0},
      {"QMZBIACCT", {kept, Cond("APP_NAME", IntfOper_EQ, "A3"), OrCond("QUERYTYPE", IntfOper_EQ, "1"),
                     Cond("APP_NAME", IntfOper_EQ, "A5")}, 2},
      {"QMZBIACCT", {Cond("APP_NAME", IntfOper_EQ, "A6"), kept, OrCond("APP_NAME", IntfOper_LE, "A4"), kept}, 3},
      {"QMQ_ACCT", {kept, Cond("QNAME", IntfOper_NE, "Q4")}, 4},
      {"QMQ_ACCT", {kept, Cond("QNAME", IntfOper_EQ, "Q3"), OrCond("QNAME", IntfOper_EQ, "Q6"), kept}, 2},
  };
  for (const Case& c : cases) {
    std::string what = c.table;
    for (const RequestCondition& k : c.conditions)
      what += std::string(k.startsGroup ? " OR " : " ") + k.attribute + " " + std::to_string(k.oper) + " " + k.value;
    // Both checks below report this text on failure, since many cases share the same two lines.
    // The operator appears as its number.
    SCOPED_TRACE(what);
    const filtercheck::Comparison got =
        filtercheck::CompareWithin(c.table, {kept}, c.conditions,
                                   std::string(c.table) == "QMQ_ACCT" ? std::vector<std::string>{"app_name", "qname"}
                                                                      : std::vector<std::string>{"app_name"});
    // The count is checked on its own because two wrongly empty results would also be equal to
    // each other.
    EXPECT_EQ(got.expected.size(), c.rows);
    EXPECT_EQ(got.answered, got.expected);
  }
}

TEST_F(ASAgents, filter_values_are_cut_to_the_column_and_read_only_from_one_equality) {
  RequestDetail detail;
  detail.conditions = {vog::Cond("CHNAME", IntfOper_EQ, std::string(30, 'C')),
                       vog::Cond("APP_NAME", IntfOper_EQ, "PAYROLL    "),
                       vog::Cond("QNAME", IntfOper_EQ, "Q1"), vog::OrCond("QNAME", IntfOper_EQ, "Q2")};
  // Each buffer is one byte larger than its column width of 20, 28 or 48, leaving room for the
  // terminating null that the string comparisons rely on.
  char chname[21], app[29], qname[49];
  // A bare framework object carries these conditions as text.
  struct Bare : public wygoz {
    explicit Bare(RequestDetail* d) : wygoz(d, nullptr, nullptr) {}
    void TakeSample() override {}
  } bare(&detail);
  ASFilterWalk walk;
  // Text registers a buffer for an attribute, and Walk then goes through the conditions, so every
  // registration has to come before the Walk call.
  walk.Text("CHNAME", chname, sizeof chname, 20, nullptr);
  walk.Text("APP_NAME", app, sizeof app, 28, nullptr);
  walk.Text("QNAME", qname, sizeof qname, 48, nullptr);
  walk.Walk(bare);
  // Thirty characters were given and 20 fit the column. The blanks after PAYROLL are dropped, and
  // QNAME comes out empty because two groups name it with different values.
  EXPECT_EQ(std::string(chname), std::string(20, 'C'));
  EXPECT_EQ(std::string(app), "PAYROLL");
  EXPECT_EQ(std::string(qname), "");

  RequestDetail notEqual;
  notEqual.conditions = {vog::Cond("CHNAME", IntfOper_NE, "X")};
  Bare other(&notEqual);
  ASFilterWalk second;
  // The buffer still holds the 20 characters of the first walk, so the empty result below also
  // shows that an old value does not survive when the condition is not an equality.
  second.Text("CHNAME", chname, sizeof chname, 20, nullptr);
  second.Walk(other);
  EXPECT_EQ(std::string(chname), "");
}

TEST_F(ASAgents, history_marks_are_kept_apart_per_table_and_each_record_reaches_one_request) {
  AddAccounting(1, 7);
  // Two requests with the same situation on one table. They share that table's mark, so what the
  // first one takes is gone for the second.
  vog::TestRequest first("QMZBIACCT", Where({}, "UADVISOR_QMZBIACCT"));
  vog::TestRequest second("QMZBIACCT", Where({}, "UADVISOR_QMZBIACCT"));
  auto rows = first.Sample();
  EXPECT_EQ(Apps(rows), (std::vector<std::string>{"A7", "A6", "A5", "A4", "A3", "A2", "A1"}));
  EXPECT_EQ(As<vyd_qmzbiacct_row>(rows[0]).querytype, 2);
  EXPECT_TRUE(second.Sample().empty());
  EXPECT_TRUE(first.Sample().empty());
  AddAccounting(8, 8);
  // The second request gets A8 although the first did all the earlier reading: the mark moves with
  // the records, not with the request.
  EXPECT_EQ(Apps(second.Sample()), (std::vector<std::string>{"A8"}));

  // The queue table, the message detail and the call detail keep their own
  // marks; a current request still sees the newest records.
  vog::TestRequest queues("QMQ_ACCT", Where({}, "UADVISOR_QMQ_ACCT"));
  // Eight rows, not one: the queue table's mark was untouched by the API table's history requests,
  // so Q1 to Q8 are all still new to it.
  EXPECT_EQ(queues.Sample().size(), 8u);
  vog::TestRequest messages("QMZBIMDET", Where({}, "UADVISOR_QMZBIMDET"));
  // Each API accounting record gives 7 message rows and each queue group 16, so the total is 56 +
  // 128 = 184.
  EXPECT_EQ(messages.Sample().size(), 8u * 7 + 8u * 16);
  EXPECT_TRUE(messages.Sample().empty());
  vog::TestRequest calls("QMZBICDET", Where({}, "UADVISOR_QMZBICDET"));
  // Only the API records have call rows, 8 for each, so the eight queue groups add nothing to the
  // 64.
  EXPECT_EQ(calls.Sample().size(), 8u * 8);
  vog::TestRequest current("QMZBIACCT", Where({vog::Cond("QUERYTYPE", IntfOper_EQ, "1")}));
  EXPECT_EQ(current.Sample().size(), 5u);
}

TEST_F(ASAgents, detail_rows_by_sample_handle_and_type) {
  AddAccounting(1, 3);
  vog::TestRequest queue("QMQ_ACCT", Where({vog::Cond("QNAME", IntfOper_EQ, "Q2"),
                                            vog::Cond("QUERYTYPE", IntfOper_EQ, "1")}));
  auto q = queue.Sample();
  ASSERT_EQ(q.size(), 1u);
  // The sample handle links a main table row to its detail rows. It is read from a real row, so
  // the test does not depend on how handles are assigned.
  const std::string handle = std::to_string(As<vyd_qmq_acct_row>(q[0]).samphdl);

  // SAMPTYPE says which kind of record the handle belongs to: 2 is queue accounting, 1 is ZB API
  // statistics and 0 is ZB API accounting.
  vog::TestRequest mine("QMZBIMDET", Where({vog::Cond("SAMPHDL", IntfOper_EQ, handle),
                                            vog::Cond("SAMPTYPE", IntfOper_EQ, "2")}));
  auto rows = mine.Sample();
  ASSERT_EQ(rows.size(), 16u);
  const auto& puts = As<vyd_qmzbimdet_row>(rows[0]);
  EXPECT_EQ(puts.msg_metr, 0);
  // Q2 comes from record 2, whose put pair was (2, 1).
  EXPECT_EQ(puts.npm_c, 2);
  EXPECT_EQ(puts.pm_c, 1);
  EXPECT_EQ(puts.samptype, 2);
  EXPECT_EQ(As<vyd_qmzbimdet_row>(rows[15]).npm_r, -1);

  // A queue group's handle names no ZB API record; a handle given twice is none.
  vog::TestRequest wrongType("QMZBIMDET", Where({vog::Cond("SAMPHDL", IntfOper_EQ, handle),
                                                 vog::Cond("SAMPTYPE", IntfOper_EQ, "0")}));
  EXPECT_TRUE(wrongType.Sample().empty());
  vog::TestRequest twice("QMZBIMDET", Where({vog::Cond("SAMPHDL", IntfOper_EQ, handle),
                                             vog::OrCond("SAMPHDL", IntfOper_EQ, handle),
                                             vog::Cond("SAMPTYPE", IntfOper_EQ, "2")}));
  EXPECT_TRUE(twice.Sample().empty());
}

TEST_F(ASAgents, detail_tables_stop_at_the_first_failing_insert_across_both_containers) {
  AddAccounting(1, 1);
  AddStatistics(4);
  vog::TestRequest messages("QMZBIMDET", Where({}, "UADVISOR_QMZBIMDET"));
  // The third insert falls among the accounting rows, so the sample ends before it gets to the
  // statistics record with 4 puts.
  messages.FailInsertRowAt(3);
  // Two rows inserted; nothing after the failure, not even from statistics.
  EXPECT_EQ(messages.Sample().size(), 2u);
  // The next sample starts afresh.
  AddStatistics(6);
  // Seven rows from the 6-put record alone: the failed sample had already used up the accounting
  // records and the 4-put record, so their missing rows are not offered again. The failure also
  // applied to that one sample only.
  auto rows = messages.Sample();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(As<vyd_qmzbimdet_row>(rows[0]).samptype, 1);
  EXPECT_EQ(As<vyd_qmzbimdet_row>(rows[0]).npm_c, 6);

  vog::TestRequest calls("QMZBICDET", Where({}, "UADVISOR_QMZBICDET"));
  calls.FailInsertRowAt(1);
  EXPECT_TRUE(calls.Sample().empty());

  // A main table loses only the failing row.
  AddAccounting(2, 6);
  vog::TestRequest main("QMZBIACCT", Where({vog::Cond("QUERYTYPE", IntfOper_EQ, "1")}));
  main.FailInsertRowAt(2);
  // Six records exist by now and the five newest are A6 to A2. The second insert, A5, is lost, and
  // A1 is not brought in to replace it.
  EXPECT_EQ(Apps(main.Sample()), (std::vector<std::string>{"A6", "A4", "A3", "A2"}));
}

TEST_F(ASAgents, no_rows_without_the_origin_record_or_the_monitored_resource) {
  AddAccounting(1, 2);
  AddStatistics(1);
  g_GOZZBManagerResource = nullptr;  // the origin record is still registered
  // These are history requests, which would take every record not yet collected, so an empty
  // answer cannot come from a narrow query.
  for (const char* table : {"QMZBISTAT", "QMZBIACCT", "QMQ_ACCT", "QMQ_STAT", "QMCH_STAT"}) {
    vog::TestRequest request(table, Where({}, "UADVISOR_X"));
    EXPECT_TRUE(request.Sample().empty()) << table;
  }
  vog::TestRequest detail("QMZBIMDET", Where({}, "UADVISOR_X"));
  EXPECT_TRUE(detail.Sample().empty());
  g_GOZZBManagerResource = manager_;
  VYD_SetOriginNode(nullptr);
  // The resource answers with its own origin record; with none there are no rows.
  if (manager_->OriginNode() == nullptr) {
    vog::TestRequest none("QMZBIACCT");
    EXPECT_TRUE(none.Sample().empty());
  }
  VYD_SetOriginNode(origin_);
  vog::TestRequest back("QMZBIACCT");
  // Rows return once both globals are restored, which shows that the data was there all along and
  // the empty answers came from the missing objects. One row is the newest record, the default
  // query.
  EXPECT_EQ(back.Sample().size(), 1u);
}

TEST_F(ASAgents, channel_name_selects_channels_also_in_history) {
  {
    // The hold lasts only for the append; the enclosing block ends it before the first request
    // samples.
    ASExclusiveHold hold(manager_->StatisticsLock());
    // One record with two channel groups, each of which becomes a row of its own. The test needs
    // both in a single record to show that history is taken by record and not by row.
    Statistics().ChannelStatistics().Append(Parsed<GOZChannelStatistics>(
        166, {Param::Group(8012, {Param::Str(3501, "TO.QM2"), Param::Int(746, 5)}),
              Param::Group(8012, {Param::Str(3501, "FROM.QM2"), Param::Int(746, 7)})}));
  }
  vog::TestRequest all("QMCH_STAT");
  EXPECT_EQ(all.Sample().size(), 2u);
  vog::TestRequest history("QMCH_STAT", Where({vog::Cond("CHNAME", IntfOper_EQ, "FROM.QM2")}, "UADVISOR_CH"));
  auto rows = history.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Text(As<vyd_qmch_stat_row>(rows[0]).chname), "FROM.QM2");
  EXPECT_EQ(As<vyd_qmch_stat_row>(rows[0]).querytype, 2);
  // History took the whole record, so the other channel is gone for it too.
  vog::TestRequest later("QMCH_STAT", Where({}, "UADVISOR_CH"));
  EXPECT_TRUE(later.Sample().empty());
}

// One application puts 3 non-persistent and 2 persistent messages on APP.A,
// 2 on APP.B and gets 3 from APP.A; the queue manager writes its records and
// the readers take them into the resource's containers.
class ASAgentsEndToEnd : public ASAgents {
 protected:
  void Workload() {
    ZBHCONN hc = 0;
    ZBLONG cc = 0, rc = 0;
    char name[48] = {};
    zbm::SetField(name, kQmgr);
    ZBCONN(name, &hc, &cc, &rc);
    ASSERT_EQ(cc, 0);
    auto put = [&](const char* queue, int count, ZBLONG persistence) {
      ZBOD od = zbm::NewOD(ZBOT_Q, queue);
      ZBHOBJ h = 0;
      ZBOPEN(hc, &od, ZBOO_OUTPUT, &h, &cc, &rc);
      ASSERT_EQ(cc, 0);
      for (int i = 0; i < count; ++i) {
        // The descriptor and the put options are passed by pointer, so each message starts with
        // new ones and nothing carries over from the previous call.
        ZBMD md = zbm::NewMD();
        md.Persistence = persistence;
        ZBPMO pmo = zbm::NewPMO();
        // Every message is 10 bytes long, so the seven puts add up to the 70 bytes expected in
        // put_b_cs.
        ZBPUT(hc, h, &md, &pmo, 10, "0123456789", &cc, &rc);
        ASSERT_EQ(cc, 0);
      }
      ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
    };
    // Each of these calls opens and closes its queue once. With the open for input further down
    // that makes four opens, the number the call detail is checked against.
    put("APP.A", 3, 0);
    put("APP.A", 2, 1);
    put("APP.B", 2, 0);
    ZBOD od = zbm::NewOD(ZBOT_Q, "APP.A");
    ZBHOBJ h = 0;
    ZBOPEN(hc, &od, ZBOO_INPUT_SHARED, &h, &cc, &rc);
    // Takes three of the five messages on APP.A, so puts and gets differ and cannot be confused in
    // the rows.
    for (int i = 0; i < 3; ++i) {
      ZBMD md = zbm::NewMD();
      ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT);
      char buffer[64];
      ZBLONG length = 0;
      ZBGET(hc, h, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      ASSERT_EQ(cc, 0);
    }
    ZBCLOSE(hc, &h, ZBCO_NONE, &cc, &rc);
    ZBDISC(&hc, &cc, &rc);
  }
  // Each reader is declared after its hold and is therefore destroyed while the lock is still
  // held. The inner block releases the accounting lock before the statistics lock is taken, so the
  // two are not held together. The connections are declared first and outlast both readers.
  void Collect() {
    ZBInterface accountingConnection(kQmgr), statisticsConnection(kQmgr);
    {
      ASExclusiveHold hold(manager_->AccountingLock());
      GOZAccountingProcessor reader(&accountingConnection, GOZAccountStatisticsBaseProcessor::kRemoveOptions,
                                    nullptr, &Accounting());
      ASSERT_EQ(reader.CollectData(), 1);
    }
    ASExclusiveHold hold(manager_->StatisticsLock());
    GOZStatisticsProcessor reader(&statisticsConnection, GOZAccountStatisticsBaseProcessor::kRemoveOptions,
                                  nullptr, &Statistics());
    ASSERT_EQ(reader.CollectData(), 1);
  }
};

TEST_F(ASAgentsEndToEnd, rows_count_what_the_application_did) {
  Workload();
  // Has to come between the workload and Collect: the readers find records only after the queue
  // manager has written them.
  ASSERT_EQ(zbm::WriteAccountingStatistics(kQmgr), 0);
  Collect();

  vog::TestRequest api("QMZBIACCT");
  auto rows = api.Sample();
  ASSERT_EQ(rows.size(), 1u);
  const auto& a = As<vyd_qmzbiacct_row>(rows[0]);
  // The API row covers the application's work on both queues: 3 + 2 + 2 puts.
  EXPECT_EQ(a.put_c, 7);
  EXPECT_EQ(a.get_c, 3);
  EXPECT_EQ(Text(a.put_b_cs), "70");
  EXPECT_EQ(a.querytype, 0);
  EXPECT_GE(a.intrvl_tm, 1);

  vog::TestRequest queue("QMQ_ACCT", Where({vog::Cond("QNAME", IntfOper_EQ, "APP.A")}));
  rows = queue.Sample();
  ASSERT_EQ(rows.size(), 1u);
  const auto& qa = As<vyd_qmq_acct_row>(rows[0]);
  // The queue row counts APP.A alone, 3 + 2 puts, without the two on APP.B.
  EXPECT_EQ(qa.put_c, 5);
  EXPECT_EQ(qa.get_c, 3);

  vog::TestRequest detail("QMZBIMDET", Where({vog::Cond("SAMPHDL", IntfOper_EQ, std::to_string(qa.samphdl)),
                                              vog::Cond("SAMPTYPE", IntfOper_EQ, "2")}));
  rows = detail.Sample();
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(As<vyd_qmzbimdet_row>(rows[0]).npm_c, 3);
  EXPECT_EQ(As<vyd_qmzbimdet_row>(rows[0]).pm_c, 2);
  // Row 2 holds the gets. Only the sum is checked, so the test does not depend on which of the
  // persistent and non-persistent messages were read first.
  EXPECT_EQ(As<vyd_qmzbimdet_row>(rows[2]).npm_c + As<vyd_qmzbimdet_row>(rows[2]).pm_c, 3);

  vog::TestRequest stat("QMZBISTAT");
  rows = stat.Sample();
  ASSERT_EQ(rows.size(), 1u);
  // Statistics cover the whole queue manager, but only one application ran, so the counts match
  // its accounting row.
  EXPECT_EQ(As<vyd_qmzbistat_row>(rows[0]).put_c, 7);
  EXPECT_EQ(As<vyd_qmzbistat_row>(rows[0]).get_c, 3);
  const std::string statHandle = std::to_string(As<vyd_qmzbistat_row>(rows[0]).samphdl);

  // The handle comes from a statistics row, so the type has to be 1 here, where the message detail
  // above used 2 for a queue group.
  vog::TestRequest calls("QMZBICDET", Where({vog::Cond("SAMPHDL", IntfOper_EQ, statHandle),
                                             vog::Cond("SAMPTYPE", IntfOper_EQ, "1")}));
  rows = calls.Sample();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(As<vyd_qmzbicdet_row>(rows[0]).call_metr, 0);
  EXPECT_EQ(As<vyd_qmzbicdet_row>(rows[0]).q_c, 4);  // four opens of queues

  vog::TestRequest qstat("QMQ_STAT", Where({vog::Cond("QNAME", IntfOper_EQ, "APP.B")}));
  rows = qstat.Sample();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(As<vyd_qmq_stat_row>(rows[0]).put_c, 2);
  EXPECT_EQ(Text(As<vyd_qmq_stat_row>(rows[0]).qname), "APP.B");

  // No channels ran: the channel table has nothing to show.
  vog::TestRequest channels("QMCH_STAT");
  EXPECT_TRUE(channels.Sample().empty());
}

}  // namespace
