// QMQUEUE, QMQUEUES, QMQ_DATA and QMQ_DEF against the stand-in queue
// manager: a monitored manager collects two passes over local, alias,
// remote and model queues while an application puts and gets messages;
// then the tables answer from the cached lists or from fresh inquiries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/RequestServer.h"
#include "tables/agents/vyd_qmq_data_agent.h"
#include "tables/agents/vyd_qmq_def_agent.h"
#include "tables/agents/vyd_qmnamels_agent.h"
#include "tables/agents/vyd_qmq_hdl_st_agent.h"
#include "tables/agents/vyd_qmq_qu_st_agent.h"
#include "tables/agents/vyd_qmqueue_agent.h"
#include "tables/agents/vyd_qmqueues_agent.h"
#include "tables/tests/framework_filter_check.h"
#include "tables/tests/pay_manager_fixture.h"
#include "../../requests/tests/serving_thread.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace {

using paytest::kQmgr;
using paytest::kReply;
using paytest::Workload;

// Cuts trailing blanks only. Zero bytes are kept, so columns padded with zero bytes are compared
// at full width in the tests instead of through this helper.
std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  const auto end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

// Views the bytes of a row in place. Row must be the type of the table sampled, and the string
// must outlive the reference.
template <class Row>
const Row& As(const std::string& bytes) {
  return *reinterpret_cast<const Row*>(bytes.data());
}

// Runs the tables against a real collection: two passes with messages put and got between them,
// then a serving thread that answers the requests needing a fresh inquiry.
class QueueTables : public paytest::PayManagerTest {
 protected:
  // The figures set here are those the tests look for: a maximum depth of 1000, a default priority
  // of 5, PAY.IN behind the alias, and R.Q on QMB behind the remote queue.
  void DefineQueues() override {
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.IN", 1000,
                                    {{ZBCA_Q_DESC, std::string("Payments in")}, {ZBIA_DEF_PRIORITY, 5}}),
              0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.OUT"), 0);
    ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "PAY.ALIAS", "PAY.IN"), 0);
    ASSERT_EQ(zbm::DefineRemoteQueue(kQmgr, "PAY.REMOTE", "R.Q", "QMB", "PAY.OUT"), 0);
  }
  void SetUp() override {
    PayManagerTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check the lines
    // below would go on with a manager that may not have been set up.
    if (HasFatalFailure()) return;
    manager_->SetRequestServer(new RequestServer(manager_));
    manager_->ManagerData().SetStatus(1);
    g_monitoredManager = manager_;
    ASSERT_EQ(vyd_qmqueue_init(), 0u);
    ASSERT_EQ(vyd_qmqueues_init(), 0u);
    ASSERT_EQ(vyd_qmq_data_init(), 0u);
    ASSERT_EQ(vyd_qmq_def_init(), 0u);
    ASSERT_EQ(vyd_qmnamels_init(), 0u);
    ASSERT_EQ(vyd_qmq_hdl_st_init(), 0u);
    ASSERT_EQ(vyd_qmq_qu_st_init(), 0u);
    // The first pass gives the counters a starting point. The 7 puts and 3 gets then fall between
    // the passes, so the second reports just those, with a depth of 4.
    Pass();
    Workload("PAY.IN", 7, 3);
    Pass();
    // The collection thread: answers the inquiries of the demand tables.
    server_.Start(manager_);
  }
  void TearDown() override {
    // The serving thread works on the manager, so it is stopped before the global pointer is
    // cleared and the base fixture takes the manager down.
    server_.Stop();
    g_monitoredManager = nullptr;
    PayManagerTest::TearDown();
  }
  // Opens a new request for each call, so nothing carries over from one sample to the next. A
  // request that could not be opened is recorded as a failure, but the test goes on.
  static std::vector<std::string> Sample(const std::string& table, vog::TestRequest::Options options = {}) {
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  // Names of the application's queues in the rows (every table here has
  // qname at 176), in order, each once; the queue manager's own queues
  // that the inquiries also return are left out.
  static std::vector<std::string> Names(const std::vector<std::string>& rows) {
    std::vector<std::string> names;
    for (const std::string& r : rows) {
      std::string n = Text(r.data() + 176, 48);
      // rfind with position 0 can match only at the start, so this is a test for the prefix.
      if (n.rfind("PAY.", 0) != 0) continue;
      // Compares with the last name only. That folds the many QMQ_DEF rows of one queue into one,
      // as they are adjacent; a queue whose rows were split by another would appear twice, and the
      // test would notice.
      if (names.empty() || names.back() != n) names.push_back(n);
    }
    return names;
  }

  ServingThread server_;
};

TEST_F(QueueTables, name_conditions_select_in_every_table) {
  // Kept in sorted order, because the answers are sorted before they are compared and the order in
  // which a table lists its queues is not tested here.
  const std::vector<std::string> all = {"PAY.ALIAS", "PAY.IN", "PAY.OUT", "PAY.REMOTE"};
  struct {
    const char* table;
    std::vector<std::string> queues;  // what the table shows without conditions
  } tables[] = {
      {"QMQUEUE", all},
      {"QMQ_DATA", all},
      {"QMQ_DEF", all},
      {"QMQUEUES", {"PAY.ALIAS", "PAY.IN", "PAY.OUT"}},  // statistics are kept for local queues and aliases
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.table);
    std::vector<std::string> none = Names(Sample(t.table));
    std::sort(none.begin(), none.end());
    EXPECT_EQ(none, t.queues);

    vog::TestRequest::Options eq;
    eq.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
    EXPECT_EQ(Names(Sample(t.table, eq)), std::vector<std::string>{"PAY.IN"});

    vog::TestRequest::Options ne;
    ne.conditions = {vog::Cond("QNAME", IntfOper_NE, "PAY.IN")};
    std::vector<std::string> others = Names(Sample(t.table, ne));
    std::sort(others.begin(), others.end());
    std::vector<std::string> expected = t.queues;
    // PAY.IN is in the list of every table above, so find never returns the end here; erasing the
    // end would be undefined.
    expected.erase(std::find(expected.begin(), expected.end(), "PAY.IN"));
    EXPECT_EQ(others, expected);
  }
}

TEST_F(QueueTables, qmqueue_shows_each_type_its_own_columns) {
  auto rows = Sample("QMQUEUE");
  // Exactly the four queues defined by the fixture, so the queue manager's own queues are not in
  // this table's answer.
  ASSERT_EQ(rows.size(), 4u);
  for (const std::string& bytes : rows) {
    const auto& r = As<vyd_qmqueue_row>(bytes);
    const std::string name = Text(r.qname, 48);
    SCOPED_TRACE(name);
    EXPECT_EQ(Text(r.qmname, 48), "QM1");
    EXPECT_EQ(r.qdefstate, 1);
    EXPECT_EQ(r.clqtype, 255);
    // A missing date is sixteen '0' characters, not blanks or zero bytes. The creation date of an
    // alias follows the same rule below.
    EXPECT_EQ(std::string(r.cldat_tim, 16), std::string(16, '0'));
    EXPECT_EQ(Text(r.qclusqmgr, 48), "");
    EXPECT_EQ(Text(r.qsgname, 4), "");
    EXPECT_EQ(r.qsgdisp, -2);
    if (name == "PAY.IN") {
      EXPECT_EQ(r.qtype, 1);
      EXPECT_EQ(r.qdefprio, 5);
      EXPECT_EQ(r.qusage, 0);
      EXPECT_EQ(r.qdeftype, 1);
      EXPECT_NE(std::string(r.qcrdat_tim, 16), std::string(16, '0'));
      EXPECT_EQ(Text(r.qdesc, 64), "Payments in");
      // 7-bit text is copied as it stands, then zero bytes
      EXPECT_EQ(std::string(r.uqdesc, 64), std::string(r.qdesc, 64));
      // The column has 256 bytes: 64 copied from the description, its trailing blanks included,
      // and 192 zero bytes.
      EXPECT_EQ(std::string(r.uqdesc + 64, 192), std::string(192, '\0'));
      EXPECT_EQ(Text(r.trqname, 48), "");
    } else if (name == "PAY.ALIAS") {
      EXPECT_EQ(r.qtype, 3);
      // Usage and definition type do not apply to an alias, and -1 says so. 0 could not, since
      // PAY.IN shows 0 as a real usage.
      EXPECT_EQ(r.qusage, -1);
      EXPECT_EQ(r.qdeftype, -1);
      EXPECT_EQ(std::string(r.qcrdat_tim, 16), std::string(16, '0'));
      EXPECT_EQ(Text(r.trqname, 48), "PAY.IN");
      EXPECT_EQ(Text(r.rqmname, 48), "");
    } else if (name == "PAY.REMOTE") {
      EXPECT_EQ(r.qtype, 6);
      // The same column holds the base queue for an alias and the name at the far end for a remote
      // queue, whose queue manager is in rqmname. For the alias that second column is blank.
      EXPECT_EQ(Text(r.trqname, 48), "R.Q");
      EXPECT_EQ(Text(r.rqmname, 48), "QMB");
    }
  }
}

TEST_F(QueueTables, first_and_last_n_keep_the_rows_the_filter_accepts) {
  // Samples as a situation with the row limit given as a PARMA condition, and a second condition
  // that drops PAY.OUT. The limit must count accepted rows: were it applied first, PAY.OUT could
  // take one of the places and too few rows would be left.
  auto run = [](const std::string& table, const std::string& parma) {
    vog::TestRequest::Options o;
    o.sampleType = IntfSample_Situation;
    o.conditions = {vog::Cond("PARMA", IntfOper_EQ, parma), vog::Cond("QNAME", IntfOper_NE, "PAY.OUT")};
    return Names(Sample(table, o));
  };
  // List order of the monitored queues, PAY.OUT dropped by the filter.
  std::vector<std::string> order;
  // The expected order is taken from an answer without conditions, so the test does not depend on
  // how the monitored list is sorted.
  for (const std::string& n : Names(Sample("QMQUEUE")))
    if (n != "PAY.OUT") order.push_back(n);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(run("QMQUEUE", "FIRST;ROWS;2"), std::vector<std::string>(order.begin(), order.begin() + 2));
  // Of the three accepted rows, the last two are those at positions 1 and 2, still in list order
  // and not reversed.
  EXPECT_EQ(run("QMQUEUE", "LAST;ROWS;2"), std::vector<std::string>(order.begin() + 1, order.end()));
  // A limit above the number of rows returns them all.
  EXPECT_EQ(run("QMQUEUE", "LAST;ROWS;9"), order);
  EXPECT_EQ(run("QMQUEUES", "FIRST;ROWS;1").size(), 1u);
  // QMQUEUES has no row for the remote queue, so without PAY.OUT only PAY.ALIAS and PAY.IN are
  // left, fewer than the 5 asked for.
  EXPECT_EQ(run("QMQUEUES", "LAST;ROWS;5").size(), 2u);
}

TEST_F(QueueTables, allocation_default_follows_the_monitored_list) {
  // Five queues beside the fixture's four make nine. They count only after a pass has brought them
  // into the monitored list, hence the Pass before the requests are opened.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "PAY.X" + std::to_string(i)), 0);
  Pass();
  vog::TestRequest::Options situation;
  situation.sampleType = IntfSample_Situation;
  vog::TestRequest big("QMQUEUE", situation);
  EXPECT_EQ(big.object()->AllocationDefault(), 9u);
  vog::TestRequest stats("QMQUEUES", situation);
  // Only a lower bound is tested, as this table keeps a list of its own in which the remote queue
  // has no entry.
  EXPECT_GT(stats.object()->AllocationDefault(), 6u);
  // Without the situation sample type the default stays at 6, although the monitored list holds
  // nine queues.
  vog::TestRequest demand("QMQUEUE");
  EXPECT_EQ(demand.object()->AllocationDefault(), 6u);
  // A row limit also keeps the default at 6, even for a situation.
  situation.conditions = {vog::Cond("PARMA", IntfOper_EQ, "FIRST;ROWS;3")};
  vog::TestRequest limited("QMQUEUE", situation);
  EXPECT_EQ(limited.object()->AllocationDefault(), 6u);
}

TEST_F(QueueTables, qmqueues_reports_counts_rates_and_fill_level) {
  vog::TestRequest::Options eq;
  eq.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")};
  auto rows = Sample("QMQUEUES", eq);
  ASSERT_EQ(rows.size(), 1u);
  const auto& r = As<vyd_qmqueues_row>(rows[0]);
  EXPECT_EQ(r.qtype, 1);
  // The counts are those between the two passes of SetUp, and the depth is what they leave: 7 - 3
  // = 4.
  EXPECT_EQ(r.msgsput, 7);
  EXPECT_EQ(r.msgsread, 3);
  EXPECT_EQ(r.qcurdep, 4);
  EXPECT_EQ(r.qmaxdep, 1000);
  // 4 of 1000 messages is 0.4 percent, shown as 4.
  EXPECT_EQ(r.qpctfull, 4);  // tenths of a percent
  EXPECT_EQ(r.qretintex, 0);
  // The threshold is held as a whole percentage and shown in tenths, the unit of the fill level,
  // so the two columns can be compared directly.
  EXPECT_EQ(r.qdepthrpct, r.qdepthresh * 10);
  EXPECT_EQ(r.qsgdisp, -2);
  EXPECT_EQ(std::string(r.pageset_id, 4), "    ");
  // The two passes can follow each other so quickly that the interval is 0. No rate can be worked
  // out then, and both forecasts show -4. Which branch runs depends on the speed of the machine,
  // so both are accepted.
  if (r.int_time == 0) {
    EXPECT_EQ(r.qtimezero, -4);
    EXPECT_EQ(r.qtimefull, -4);
  } else {
    EXPECT_EQ(r.qtimezero, -3);  // filling, not draining
    EXPECT_GT(r.qtimefull, 0);
  }
  // The alias answers with its base queue's sample under its own name.
  eq.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.ALIAS")};
  rows = Sample("QMQUEUES", eq);
  ASSERT_EQ(rows.size(), 1u);
  // The type is the alias's own, while the depth of 4 comes from PAY.IN.
  EXPECT_EQ(As<vyd_qmqueues_row>(rows[0]).qtype, 3);
  EXPECT_EQ(As<vyd_qmqueues_row>(rows[0]).qcurdep, 4);
}

// An alias pointed at a topic has no QMQUEUES row; pointed at a queue it
// has its base queue's. An alias can be pointed elsewhere at any time: each
// pass says again what it resolves to.
TEST_F(QueueTables, qmqueues_follows_an_alias_pointed_elsewhere) {
  // Changes the kind of target and the target's name together, then collects, since the tables see
  // the change only after a pass. The serving thread is stopped meanwhile, because Pass works on
  // the same manager from the test's thread.
  auto repoint = [this](const char* alias, int32_t targetType, const char* target) {
    server_.Stop();
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, alias, 193, targetType), 0);
    ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Queue, alias, ZBCA_BASE_Q_NAME, std::string(target)), 0);
    Pass();
    server_.Start(manager_);
  };
  // Gives the two aliases under test as name and depth. An alias without a row is simply missing,
  // so one comparison checks both which aliases are shown and whose depth they carry.
  auto depths = [] {
    std::vector<std::string> shown;
    for (const std::string& r : Sample("QMQUEUES")) {
      const auto& row = As<vyd_qmqueues_row>(r);
      const std::string name = Text(row.qname, 48);
      if (name == "PAY.ALIAS" || name == "PAY.TOPIC.ALIAS") shown.push_back(name + ":" + std::to_string(row.qcurdep));
    }
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  server_.Stop();
  // This alias is created pointing at a topic, through the target type 8. The pass must see it and
  // still give it no row.
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "PAY.TOPIC.ALIAS", "PAY.TOPIC", {{193, 8}}), 0);
  Pass();
  server_.Start(manager_);
  EXPECT_EQ(depths(), std::vector<std::string>{"PAY.ALIAS:4"});

  // The aliases swap roles. PAY.ALIAS has to lose a row it had, and PAY.TOPIC.ALIAS has to gain
  // one with the depth of PAY.IN, so both an old link kept too long and a new one missed would
  // show.
  repoint("PAY.ALIAS", 8, "PAY.TOPIC");
  repoint("PAY.TOPIC.ALIAS", 1, "PAY.IN");
  EXPECT_EQ(depths(), std::vector<std::string>{"PAY.TOPIC.ALIAS:4"});
}

TEST_F(QueueTables, qmq_data_skips_empty_queues_only_when_the_request_cannot_match_them) {
  // The depths behind the expected names are 4 for PAY.IN, 0 for PAY.OUT and -1 for the alias and
  // the remote queue. "Less than 5" therefore selects all four, and "equal to 0" only PAY.OUT;
  // skipping empty queues in either case would lose a row.
  struct {
    _IntfOper oper;
    const char* value;
    std::vector<std::string> queues;
  } cases[] = {
      {IntfOper_GT, "0", {"PAY.IN"}},
      {IntfOper_EQ, "4", {"PAY.IN"}},
      {IntfOper_EQ, "0", {"PAY.OUT"}},
      {IntfOper_GE, "0", {"PAY.IN", "PAY.OUT"}},  // 0 satisfies it: empty queues stay
      {IntfOper_LT, "5", {"PAY.ALIAS", "PAY.IN", "PAY.OUT", "PAY.REMOTE"}},
      // Queue types without a depth show -1: equal to a negative depth asks for them.
      {IntfOper_EQ, "-1", {"PAY.ALIAS", "PAY.REMOTE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.oper) + " " + c.value);
    vog::TestRequest::Options o;
    o.conditions = {vog::Cond("QCURDEP", c.oper, c.value)};
    auto names = Names(Sample("QMQ_DATA", o));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.queues);
  }
  vog::TestRequest::Options alias;
  alias.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.ALIAS")};
  auto rows = Sample("QMQ_DATA", alias);
  ASSERT_EQ(rows.size(), 1u);
  const auto& a = As<vyd_qmq_data_row>(rows[0]);
  // An alias has no open counts or trigger figures of its own. The last of these columns marks
  // that with -2 where the other two use -1.
  EXPECT_EQ(a.qipopens, -1);
  EXPECT_EQ(a.qopopens, -1);
  EXPECT_EQ(a.qtopens, -2);
  EXPECT_EQ(Text(a.trqname, 48), "PAY.IN");
}

TEST_F(QueueTables, qmq_def_shows_the_attributes_of_each_type) {
  // The numbers are listed in the order the rows must arrive, which is not always ascending: 36
  // and 37 come after 14, and 16 before 15.
  struct {
    const char* queue;
    std::vector<int> numbers;
  } cases[] = {
      {"PAY.IN", {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 36, 37, 16, 15, 17, 18, 19, 20, 21, 22,
                  23, 24, 25, 26, 27, 29, 30, 31, 38, 39, 41, 42, 45, 49, 50, 51, 52, 53, 54, 55, 58, 59, 60}},
      {"PAY.ALIAS", {1, 2, 3, 6, 7, 8, 9, 35, 38, 41, 42, 45, 53, 54, 57, 58, 59, 60}},
      {"PAY.REMOTE", {1, 2, 3, 6, 7, 8, 32, 33, 34, 38, 41, 42, 45, 53, 54, 59}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    vog::TestRequest::Options o;
    o.conditions = {vog::Cond("QNAME", IntfOper_EQ, c.queue)};
    auto rows = Sample("QMQ_DEF", o);
    std::vector<int> numbers;
    for (const std::string& bytes : rows) {
      const auto& r = As<vyd_qmq_def_row>(bytes);
      numbers.push_back(r.parm_name);
      EXPECT_EQ(r.parm_desc, r.parm_name);
      EXPECT_EQ(Text(r.qname, 48), c.queue);
      // parm_type: a name and its terminator, then only zero bytes
      const std::size_t len = strnlen(r.parm_type, sizeof r.parm_type);
      // A length equal to the field's size would mean there is no terminator. Stopping here keeps
      // the later read of parm_type as a C string inside the field.
      ASSERT_LT(len, sizeof r.parm_type);
      EXPECT_EQ(std::string(r.parm_type + len, sizeof r.parm_type - len), std::string(sizeof r.parm_type - len, '\0'));
      // The column stays 0 in each row; the queue's type is reported as an attribute, in the row
      // numbered 3.
      EXPECT_EQ(r.qtype, 0);
      if (r.parm_name == 3) {
        EXPECT_EQ(std::string(r.parm_type), "QMQ_DEF.QTYPE");
      }
      if (r.parm_name == 35) {
        EXPECT_EQ(Text(r.parm_value, 64), "PAY.IN");
      }
      if (r.parm_name == 33) {
        EXPECT_EQ(Text(r.parm_value, 64), "R.Q");
      }
      // A plain number has no name in parm_type, and its value is text: "5" at the left and 63
      // blanks. The Unicode column repeats the same bytes.
      if (r.parm_name == 7 && std::string(c.queue) == "PAY.IN") {
        EXPECT_EQ(std::string(r.parm_value, 64), "5" + std::string(63, ' '));
        EXPECT_EQ(r.parm_type[0], '\0');
        EXPECT_EQ(std::string(r.uparm_val, 64), std::string(r.parm_value, 64));
      }
    }
    EXPECT_EQ(numbers, c.numbers);
    // The function is called directly with the type as well, and must return as many numbers as
    // there were rows. 64 places are enough: the longest list here, that of PAY.IN, has 47.
    int listed[64];
    const std::int32_t type = std::string(c.queue) == "PAY.IN" ? 1 : std::string(c.queue) == "PAY.ALIAS" ? 3 : 6;
    EXPECT_EQ(vyd_qmq_def_agent::AttributeNumbers(type, listed, 64), static_cast<int>(c.numbers.size()));
  }
  int listed[64];
  // The fixture has no model or cluster queue with rows to count, so for these types only the
  // number of attributes is checked.
  EXPECT_EQ(vyd_qmq_def_agent::AttributeNumbers(2, listed, 64), 40);  // model
  EXPECT_EQ(vyd_qmq_def_agent::AttributeNumbers(7, listed, 64), 16);  // cluster
  // Type 5 is not among the types used above, 1, 2, 3, 6 and 7, and must not be selected even when
  // the first argument has its five lowest bits set.
  EXPECT_EQ(vyd_qmq_def_agent::QueueTypeSelected(0x1F, 5), 0);
}

TEST_F(QueueTables, qmnamels_lists_namelists_and_continues_long_ones) {
  std::vector<std::string> many;
  // Each name fills the 48 characters: one letter, 45 fillers and two digits. The added zero keeps
  // the numbers below 10 two digits wide.
  for (int i = 0; i < 30; ++i) many.push_back("N" + std::string(45, 'X') + (i < 10 ? "0" : "") + std::to_string(i));
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.LONG", {{2020, many}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.SHORT",
                              {{2020, std::vector<std::string>{"PAY.IN   ", "PAY.OUT"}},
                               {2009, std::string("Payment queues    ")}}),
            0);
  auto names = [](const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& r : rows) out.push_back(Text(As<vyd_qmnamels_row>(r).namelist, 48));
    return out;
  };
  auto all = Sample("QMNAMELS");
  EXPECT_EQ(names(all), (std::vector<std::string>{"NL.LONG", "NL.LONG", "NL.SHORT"}));
  ASSERT_EQ(all.size(), 3u);
  const auto& first = As<vyd_qmnamels_row>(all[0]);
  const auto& second = As<vyd_qmnamels_row>(all[1]);
  // Both rows give the total of 30, not the number of names each of them carries, so a reader can
  // tell that a list goes on.
  EXPECT_EQ(first.nlcount, 30);
  EXPECT_EQ(second.nlcount, 30);
  // Twenty names and 19 separators take 979 characters. One more would need 49, making 1028.
  EXPECT_EQ(Text(first.nlnames, 1024).size(), 20u * 48 + 19);  // the 21st name would pass 1024
  // The other ten names and 9 separators take 489 characters. The row starts with the name at
  // index 20, so none is lost or repeated where the list is split.
  EXPECT_EQ(Text(second.nlnames, 1024).size(), 10u * 48 + 9);
  EXPECT_EQ(Text(second.nlnames, 1024).substr(0, 48), many[20]);
  const auto& shortList = As<vyd_qmnamels_row>(all[2]);
  // The trailing blanks of the first name are dropped, and a single blank separates the names.
  EXPECT_EQ(Text(shortList.nlnames, 1024), "PAY.IN PAY.OUT");
  // The trailing blanks of the description are dropped too. The rest of the 256 bytes, 256 - 14 =
  // 242, is zero bytes.
  EXPECT_EQ(std::string(shortList.unldesc, 14), "Payment queues");
  EXPECT_EQ(std::string(shortList.unldesc + 14, 242), std::string(242, '\0'));
  EXPECT_EQ(Text(shortList.qmname, 48), "QM1");

  vog::TestRequest::Options eq;
  eq.conditions = {vog::Cond("NAMELIST", IntfOper_EQ, "NL.SHORT")};
  EXPECT_EQ(names(Sample("QMNAMELS", eq)), std::vector<std::string>{"NL.SHORT"});
  vog::TestRequest::Options ne;
  ne.conditions = {vog::Cond("NAMELIST", IntfOper_NE, "NL.SHORT")};
  // The condition works on whole lists: both rows of the long list stay, the continuation
  // included.
  EXPECT_EQ(names(Sample("QMNAMELS", ne)), (std::vector<std::string>{"NL.LONG", "NL.LONG"}));
}

// A namelist given its names as one plain text holds that one name (a blank
// text: none), and QMNAMELS counts and shows it as it would a list's.
TEST_F(QueueTables, qmnamels_names_given_as_one_text) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.ONE", {{2020, std::string("PAY.IN")}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.NONE", {{2020, std::string("   ")}}), 0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.ALTERED",
                              {{2020, std::vector<std::string>{"PAY.IN", "PAY.OUT"}}}),
            0);
  // The plain text replaces the two names instead of being added to them, so the count falls from
  // 2 to 1, and its trailing blank is not shown.
  ASSERT_EQ(zbm::SetAttribute(kQmgr, zbm::ObjectKind::Namelist, "NL.ALTERED", 2020, std::string("PAY.OUT ")), 0);
  std::vector<std::string> rows;
  for (const std::string& b : Sample("QMNAMELS")) {
    const auto& r = As<vyd_qmnamels_row>(b);
    // Name, count and names are joined into one text, so a single comparison also fixes the order
    // of the rows, which is not the order of definition.
    rows.push_back(Text(r.namelist, 48) + ":" + std::to_string(r.nlcount) + ":" + Text(r.nlnames, 1024));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"NL.ALTERED:1:PAY.OUT", "NL.NONE:0:", "NL.ONE:1:PAY.IN"}));
}

// A description in a code page whose bytes below 0x80 are not ASCII (an
// EBCDIC blank is 0x40, "@" in ASCII) is converted even when no byte of it
// reaches 0x80.
TEST_F(QueueTables, qmnamels_description_in_an_ebcdic_code_page_is_converted) {
  struct Case {
    std::int32_t ccsid;
    std::string description;  // 64 bytes in the code page
    std::string utf8;
  } cases[] = {
      {500, "\x4D\x4B\x4B\x4B\x5D" + std::string(59, '\x40'), "(...)"},
      {37, std::string(64, '\x40'), ""},
      {1047, "\xC1\x4E\xC2\x7E\xC3" + std::string(59, '\x40'), "A+B=C"},
  };
  for (const Case& c : cases) {
    // A list name for each code page, so that one case does not meet the list defined by the case
    // before.
    const std::string name = "NL.EBCDIC." + std::to_string(c.ccsid);
    ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, name,
                                {{2020, std::vector<std::string>{"PAY.IN"}}, {2009, c.description}}),
              0);
    // The origin node records the code page the queue manager answers in.
    VYD_Originnode_Data mainframe(kQmgr, "host01", 11, 1, c.ccsid);
    // The global now points at an object on the stack, which ends with this round of the loop, so
    // it may stay only for the one sample.
    VYD_SetOriginNode(&mainframe);
    vog::TestRequest::Options eq;
    eq.conditions = {vog::Cond("NAMELIST", IntfOper_EQ, name)};
    auto rows = Sample("QMNAMELS", eq);
    // Restored before the ASSERT below, which can leave the test at once and would otherwise leave
    // the global pointing at a destroyed object.
    VYD_SetOriginNode(origin_);
    ASSERT_EQ(rows.size(), 1u) << c.ccsid;
    const auto& row = As<vyd_qmnamels_row>(rows[0]);
    // The whole column is compared, so converted trailing blanks must be gone and replaced by zero
    // bytes. A description of blanks alone gives 256 zero bytes.
    EXPECT_EQ(std::string(row.unldesc, 256), c.utf8 + std::string(256 - c.utf8.size(), '\0')) << c.ccsid;
  }
}

// A condition in one OR group never narrows what another group asks for:
// every table answers what its unfiltered rows give under the framework's
// own filter.
TEST_F(QueueTables, or_groups_answer_what_the_framework_filter_selects) {
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.A", {{2020, std::vector<std::string>{"PAY.IN"}}}),
            0);
  ASSERT_EQ(zbm::DefineObject(kQmgr, zbm::ObjectKind::Namelist, "NL.B",
                              {{2020, std::vector<std::string>{"PAY.IN", "PAY.OUT"}}}),
            0);
  using vog::Cond;
  using vog::OrCond;
  // The columns that tell rows apart. QMQ_DEF needs the attribute number beside the queue name,
  // because one queue has many rows there.
  const std::vector<std::string> name{"qname"}, def{"qname", "parm_name"}, list{"namelist"};
  // In the first two cases PAY.OUT is empty and PAY.IN holds 4 messages. If the depth condition
  // narrowed the whole request, PAY.OUT would be lost; if the name did, PAY.IN would be. The same
  // pair is given in both orders, so the result cannot depend on which group comes first.
  const filtercheck::Case cases[] = {
      {"QMQ_DATA", {Cond("QNAME", IntfOper_EQ, "PAY.OUT"), OrCond("QCURDEP", IntfOper_GT, "0")}, name, 2},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_GT, "0"), OrCond("QNAME", IntfOper_EQ, "PAY.OUT")}, name, 2},
      {"QMQ_DATA",
       {Cond("QCURDEP", IntfOper_GE, "1"), Cond("QNAME", IntfOper_EQ, "PAY.IN"), OrCond("QTYPE", IntfOper_EQ, "3")},
       name, 2},
      {"QMQ_DEF", {Cond("QNAME", IntfOper_EQ, "PAY.IN"), OrCond("QTYPE", IntfOper_EQ, "3")}, def, 2},
      {"QMQ_DEF", {Cond("QTYPE", IntfOper_EQ, "6"), OrCond("QNAME", IntfOper_EQ, "PAY.ALIAS")}, def, 2},
      {"QMNAMELS", {Cond("NAMELIST", IntfOper_EQ, "NL.A"), OrCond("NLCOUNT", IntfOper_EQ, "2")}, list, 2},
      // Conditions in one group still narrow.
      {"QMQ_DATA", {Cond("QNAME", IntfOper_EQ, "PAY.IN"), Cond("QCURDEP", IntfOper_GT, "0")}, name, 1},
  };
  for (const filtercheck::Case& c : cases) filtercheck::Check(c);
}

TEST_F(QueueTables, status_tables_show_messages_held_under_a_unit_of_work) {
  // A fixed field of 48 characters, filled by SetField to the width that ZBCONN expects.
  char name[48];
  zbm::SetField(name, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(name, &hconn, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "PAY.OUT");
  ZBHOBJ out = 0;
  // One handle opened for both output and browsing, so that the handle table has to report two
  // uses in a single row.
  ZBOPEN(hconn, &od, ZBOO_OUTPUT | ZBOO_BROWSE, &out, &cc, &rc);
  ASSERT_EQ(cc, 0);
  for (int i = 0; i < 3; ++i) {
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    // The puts stay uncommitted until the back-out at the end, so the status tables are read while
    // the unit of work is open.
    pmo.Options = ZBPMO_SYNCPOINT;
    ZBPUT(hconn, out, &md, &pmo, 4, "data", &cc, &rc);
    ASSERT_EQ(cc, 0);
  }
  ZBOD aliasOd = zbm::NewOD(ZBOT_Q, "PAY.ALIAS");
  ZBHOBJ viaAlias = 0;
  // Opened through the alias, to see under which of the two names the handle is reported.
  ZBOPEN(hconn, &aliasOd, ZBOO_INPUT_SHARED, &viaAlias, &cc, &rc);
  ASSERT_EQ(cc, 0);

  // Queue status: without a name only queues holding messages.
  std::vector<vyd_qmq_qu_st_row> rows;
  // The rows are copied out, since the strings they are viewed in last only as long as this loop.
  for (const std::string& r : Sample("QMQ_QU_ST")) rows.push_back(As<vyd_qmq_qu_st_row>(r));
  std::set<std::string> shown;
  for (const auto& r : rows) {
    shown.insert(Text(r.qname, 48));
    EXPECT_GT(r.curdepth, 0) << Text(r.qname, 48);
    EXPECT_EQ(r.qsgdisp, -2);
    if (Text(r.qname, 48) == "PAY.OUT") {
      EXPECT_EQ(r.uncom, 3);
      EXPECT_EQ(r.noutput, 1);
    }
  }
  // PAY.OUT is in the answer although its three messages are uncommitted: they count towards the
  // depth.
  EXPECT_TRUE(shown.count("PAY.IN") && shown.count("PAY.OUT")) << shown.size();
  vog::TestRequest::Options reply;
  reply.conditions = {vog::Cond("QNAME", IntfOper_EQ, kReply)};
  auto empty = Sample("QMQ_QU_ST", reply);
  ASSERT_EQ(empty.size(), 1u) << "a named empty queue is shown";
  EXPECT_EQ(As<vyd_qmq_qu_st_row>(empty[0]).uncom, 0);
  vog::TestRequest::Options notIn;
  notIn.conditions = {vog::Cond("QNAME", IntfOper_NE, "PAY.IN")};
  std::set<std::string> others;
  for (const std::string& r : Sample("QMQ_QU_ST", notIn)) others.insert(Text(As<vyd_qmq_qu_st_row>(r).qname, 48));
  // The reply queue is empty and still shown: a condition that only excludes a name counts as
  // naming queues, so the rule of leaving out empty ones no longer applies.
  EXPECT_TRUE(others.count(kReply) && others.count("PAY.OUT") && !others.count("PAY.IN"));

  // Handle status: the handle with its unit of work; the alias handle
  // under the alias's name.
  vog::TestRequest::Options onOut;
  onOut.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.OUT")};
  auto handles = Sample("QMQ_HDL_ST", onOut);
  ASSERT_EQ(handles.size(), 1u);
  const auto& h = As<vyd_qmq_hdl_st_row>(handles[0]);
  EXPECT_EQ(h.ooutput, 1);
  EXPECT_EQ(h.obrowse, 1);
  EXPECT_EQ(h.oinput, 0);
  EXPECT_EQ(h.hstate, 0) << "a unit of work alone leaves the handle inactive: no call is in progress on it";
  // The unit of work begun by the puts gives the handle a unit of work identifier, although the
  // handle itself counts as inactive.
  EXPECT_NE(Text(h.urid, 256), "");
  EXPECT_NE(Text(h.qmurid, 16).find('.'), std::string::npos);
  EXPECT_EQ(Text(h.asid, 4), "");
  EXPECT_EQ(h.qsgdisp, -2);
  vog::TestRequest::Options onAlias;
  onAlias.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.ALIAS")};
  auto aliasHandles = Sample("QMQ_HDL_ST", onAlias);
  ASSERT_EQ(aliasHandles.size(), 1u);
  // The name asked for is the name shown, not that of the base queue the handle works on.
  EXPECT_EQ(Text(As<vyd_qmq_hdl_st_row>(aliasHandles[0]).qname, 48), "PAY.ALIAS");
  EXPECT_EQ(As<vyd_qmq_hdl_st_row>(aliasHandles[0]).oinput, 1);
  vog::TestRequest::Options notOut;
  notOut.conditions = {vog::Cond("QNAME", IntfOper_NE, "PAY.OUT")};
  std::set<std::string> held;
  for (const std::string& r : Sample("QMQ_HDL_ST", notOut)) held.insert(Text(As<vyd_qmq_hdl_st_row>(r).qname, 48));
  // A handle on PAY.OUT is open at this point, so its absence can only come from the condition.
  EXPECT_TRUE(held.count("PAY.IN") && !held.count("PAY.OUT"));

  // The three puts are backed out first, while the connection still exists. The handles are then
  // closed before the disconnect, because they belong to that connection.
  ZBBACK(hconn, &cc, &rc);
  ZBCLOSE(hconn, &viaAlias, 0, &cc, &rc);
  ZBCLOSE(hconn, &out, 0, &cc, &rc);
  ZBDISC(&hconn, &cc, &rc);
}

}  // namespace
