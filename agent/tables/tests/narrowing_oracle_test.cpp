// What a table narrows its inquiry by must be implied by the request's
// filter. For each table and a set of awkward filters (not equal, bounds,
// padded and differently cased values, wildcards, two OR groups, negative
// numbers and 0, row limits, names longer than a column), every row of the
// table's answer without those conditions that the framework's own filter
// keeps must also be in the table's answer to them: a row the filter keeps
// and the answer lacks was dropped by a narrowing the filter did not imply.
//
// The world is the sample installation's queue manager, with applications
// holding queues open and a few objects of its own: topic objects and
// subscriptions named as a table asks for by default, a queue whose name
// another one begins with, and one whose name fills all 48 characters.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "framework_filter_check.h"
#include "live_sample_fixture.h"
#include "zbm/pubsub.h"

namespace {

using vog::Cond;
using vog::OrCond;

const std::string kLongQueue = "APP.QUEUE.WHOSE.NAME.FILLS.ALL.FORTY.EIGHT.CHARS";
static_assert(sizeof("APP.QUEUE.WHOSE.NAME.FILLS.ALL.FORTY.EIGHT.CHARS") == 49);

RequestCondition Fn(RequestCondition c, std::int32_t functionCode) {
  c.functionCode = functionCode;
  return c;
}

class NarrowingOracle : public livetest::LiveSample {
 protected:
  void SetUp() override {
    LiveSample::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(zbm::DefineLocalQueue(livetest::kQmgr, "APP.IN.MORE"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(livetest::kQmgr, kLongQueue), 0);
    // A cluster receiver of this queue manager and its own cluster entry.
    ASSERT_EQ(zbm::DefineObject(livetest::kQmgr, zbm::ObjectKind::Channel, "CLUS1.SAMPLE",
                                {{1511, 8}, {1501, 2}, {2029, std::string("CLUS1")},
                                 {3506, std::string("samplehost(1414)")}}),
              0);
    ASSERT_EQ(zbm::AddClusterQueueManager(livetest::kQmgr, {{3501, std::string("CLUS1.SAMPLE")},
                                                            {2031, std::string("SAMPLE.QM")},
                                                            {2029, std::string("CLUS1")},
                                                            {1084, 3}}),
              0);
    ASSERT_EQ(zbm::DefineObject(livetest::kQmgr, zbm::ObjectKind::Namelist, "APP.LISTS",
                                {{2020, std::vector<std::string>{"APP.IN", "APP.OUT"}}}),
              0);
    // Without a name the topic and subscription definitions show the
    // queue manager's own objects, whose names begin with SYSTEM. Each
    // takes a topic string of its own: the sample's topics hold "sports"
    // and "news".
    for (const char* topic : {"SYSTEM.BASE.TOPIC", "SYSTEM.SPORTS.TOPIC", "SYSTEM.NEWS.TOPIC"})
      ASSERT_EQ(zbm::DefineObject(
                    livetest::kQmgr, zbm::ObjectKind::Topic, topic,
                    {{2094, std::string(topic[7] == 'B' ? "" : topic[7] == 'S' ? "system/sports" : "system/news")}}),
                0);
    for (const char* name : {"SYSTEM.SUB.SPORTS", "SYSTEM.SUB.NEWS", "SYSTEM.SUB.ALL"}) {
      zbm::SubscriptionSpec sub;
      sub.name = name;
      sub.topicString = name[11] == 'S' ? "sports" : name[11] == 'N' ? "news" : "#";
      sub.destination = "APP.OUT";
      ASSERT_EQ(zbm::DefineSubscription(livetest::kQmgr, sub), 0);
    }
    putter_ = StartApp("putter", {{"APP.IN", ZBOO_OUTPUT}, {"APP.OUT", ZBOO_OUTPUT}});
    getter_ = StartApp("getter", {{"APP.IN", ZBOO_INPUT_SHARED}, {kLongQueue, ZBOO_INPUT_SHARED}});
    StopServing();
    Pass();
    StartServing();
  }

  // Registers the tables the cases name, then checks each case.
  static void Run(const std::vector<filtercheck::Case>& cases) {
    std::set<std::string> registered;
    for (const filtercheck::Case& c : cases)
      if (registered.insert(c.table).second) Register(c.table);
    for (const filtercheck::Case& c : cases) CheckNoRowLost(c);
  }

  // The rows of the unfiltered answer that the filter keeps are all in the
  // filtered answer. An answer may hold more (a table whose default answer
  // is a subset, such as queue status without a name), never fewer.
  static void CheckNoRowLost(const filtercheck::Case& c) {
    std::string what = c.table;
    for (const RequestCondition& k : c.conditions)
      what += std::string(k.startsGroup ? " OR " : " ") + k.attribute + " " + std::to_string(k.oper) +
              (k.functionCode != 0 ? "/fn" + std::to_string(k.functionCode) : "") + " '" + k.value + "'";
    SCOPED_TRACE(what);
    const filtercheck::Comparison got = filtercheck::Compare(c.table, c.conditions, c.keyColumns);
    EXPECT_GE(got.expected.size(), c.atLeast);
    std::vector<std::string> lost;
    std::multiset<std::string> answered = got.answered;
    for (const std::string& row : got.expected) {
      auto at = answered.find(row);
      if (at == answered.end())
        lost.push_back(row);
      else
        answered.erase(at);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << got.expected.size() << " rows lost, first: "
                              << (lost.empty() ? "" : lost.front());
  }

  std::string putter_, getter_;
};

TEST_F(NarrowingOracle, queue_tables_keep_every_row_the_filter_keeps) {
  const std::vector<std::string> def{"qname", "parm_name"}, name{"qname"}, held{"qname", "appltag"};
  const std::string padded = "APP.IN      ";
  Run({
      {"QMQ_DEF", {Cond("QNAME", IntfOper_NE, "APP.IN")}, def, 500},
      {"QMQ_DEF", {Cond("QNAME", IntfOper_GT, "APP.IN")}, def, 100},
      {"QMQ_DEF", {Cond("QNAME", IntfOper_LE, "APP.IN")}, def, 20},
      {"QMQ_DEF", {Cond("QNAME", IntfOper_EQ, padded)}, def, 20},
      {"QMQ_DEF", {Fn(Cond("QNAME", IntfOper_EQ, "APP.IN"), 6)}, def, 20},
      {"QMQ_DEF", {Cond("QNAME", IntfOper_EQ, kLongQueue)}, def, 20},
      // Values no queue has: a wildcard, another case, a name beyond the
      // column (whose first 48 characters name a queue).
      {"QMQ_DEF", {Cond("QNAME", IntfOper_EQ, "APP.*")}, def, 0},
      {"QMQ_DATA", {Cond("QNAME", IntfOper_EQ, "app.in")}, name, 0},
      {"QMQ_DATA", {Cond("QNAME", IntfOper_EQ, kLongQueue + "S")}, name, 0},
      {"QMQ_DATA", {Cond("QNAME", IntfOper_EQ, "APP.IN"), Cond("QNAME", IntfOper_NE, "APP.OUT")}, name, 1},
      {"QMQ_DEF", {Cond("QNAME", IntfOper_EQ, "APP.IN"), OrCond("QNAME", IntfOper_EQ, "APP.IN.MORE")}, def, 40},
      {"QMQ_DEF", {Cond("QTYPE", IntfOper_NE, "1"), OrCond("QNAME", IntfOper_EQ, "APP.OUT")}, def, 40},
      {"QMQ_DEF", {Cond("CLUSQMGR", IntfOper_NE, "QM9"), Cond("QNAME", IntfOper_NE, "APP.IN")}, def, 500},
      {"QMQ_DATA", {Cond("QNAME", IntfOper_NE, "APP.IN")}, name, 20},
      {"QMQ_DATA", {Cond("QNAME", IntfOper_GE, "APP.IN")}, name, 5},
      {"QMQ_DATA", {Cond("QNAME", IntfOper_EQ, padded), OrCond("QCURDEP", IntfOper_EQ, "0")}, name, 10},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_EQ, "0")}, name, 10},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_GT, "-1")}, name, 10},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_LT, "1")}, name, 10},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_NE, "3")}, name, 10},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_EQ, "-1")}, name, 2},
      {"QMQ_DATA", {Cond("QCURDEP", IntfOper_GE, "1"), OrCond("QTYPE", IntfOper_EQ, "3")}, name, 2},
      {"QMQ_QU_ST", {Cond("QNAME", IntfOper_NE, "APP.OUT")}, name, 1},
      {"QMQ_QU_ST", {Cond("CURDEPTH", IntfOper_GT, "0"), OrCond("QNAME", IntfOper_EQ, "APP.OUT")}, name, 1},
      {"QMQ_HDL_ST", {Cond("QNAME", IntfOper_NE, "APP.OUT")}, held, 2},
      {"QMQ_HDL_ST", {Cond("QNAME", IntfOper_EQ, "APP.IN"), OrCond("APPLTAG", IntfOper_EQ, "getter")}, held, 3},
      {"QMQ_HDL_ST", {Cond("QNAME", IntfOper_EQ, kLongQueue)}, held, 1},
      {"QMNAMELS", {Cond("NAMELIST", IntfOper_NE, "APP.QUEUES")}, {"namelist"}, 1},
      {"QMNAMELS", {Cond("NAMELIST", IntfOper_LT, "APP.R")}, {"namelist"}, 2},
      {"QMNAMELS", {Cond("NAMELIST", IntfOper_EQ, "APP.LISTS"), OrCond("NLCOUNT", IntfOper_EQ, "3")}, {"namelist"}, 2},
      {"QMQUEUE", {Cond("QNAME", IntfOper_NE, "APP.IN"), OrCond("QTYPE", IntfOper_EQ, "3")}, name, 10},
      {"QMQUEUES", {Cond("QNAME", IntfOper_LT, "APP.Z")}, name, 3},
  });
}

TEST_F(NarrowingOracle, channel_tables_keep_every_row_the_filter_keeps) {
  const std::vector<std::string> def{"chname", "chltype", "parm_name"}, data{"chname", "chtype"},
      status{"chname", "connam"};
  Run({
      {"QMCH_DEF", {Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}, def, 40},
      {"QMCH_DEF", {Cond("CHLTYPE", IntfOper_NE, "7")}, def, 40},
      {"QMCH_DEF", {Cond("CHLTYPE", IntfOper_GT, "1")}, def, 40},
      {"QMCH_DEF", {Cond("CHLTYPE", IntfOper_LT, "254")}, def, 40},
      {"QMCH_DEF", {Cond("CLUSQMGR", IntfOper_NE, "CLUS.QM3")}, def, 40},
      {"QMCH_DEF", {Cond("CLUSQMGR", IntfOper_EQ, "SAMPLE.QM")}, def, 10},
      {"QMCH_DEF", {Cond("CLUSTER", IntfOper_EQ, "CLUS1"), Cond("CHNAME", IntfOper_NE, "TO.CLUS.QM3")}, def, 10},
      {"QMCH_DATA", {Cond("CLUSQMGR", IntfOper_EQ, "SAMPLE.QM")}, data, 1},
      {"QMCH_DATA", {Cond("CLUSTER", IntfOper_EQ, "CLUS1"), OrCond("CHTYPE", IntfOper_EQ, "3")}, data, 2},
      {"QMCHANNEL", {Cond("CLUSQMGR", IntfOper_EQ, "SAMPLE.QM")}, data, 1},
      {"QMCH_DEF", {Cond("CLUSQMGR", IntfOper_EQ, "CLUS.QM3"), OrCond("CHLTYPE", IntfOper_EQ, "3")}, def, 10},
      {"QMCH_DEF", {Cond("CHNAME", IntfOper_EQ, "app.svrconn"), OrCond("CHNAME", IntfOper_EQ, "APP.SVRCONN  ")},
       def, 10},
      {"QMCH_DATA", {Cond("CHTYPE", IntfOper_NE, "254")}, data, 4},
      {"QMCH_DATA", {Cond("CHTYPE", IntfOper_LT, "254")}, data, 4},
      {"QMCH_DATA", {Cond("CHTYPE", IntfOper_GE, "254")}, data, 1},
      {"QMCH_DATA", {Cond("CHNAME", IntfOper_GT, "APP")}, data, 4},
      {"QMCHANNEL", {Cond("CHTYPE", IntfOper_NE, "254")}, data, 4},
      {"QMCHANNEL", {Cond("CHTYPE", IntfOper_EQ, "254"), OrCond("CHNAME", IntfOper_NE, "APP.SVRCONN")}, data, 4},
      {"QMCHAN_ST", {Cond("CHNAME", IntfOper_NE, "QM2.TO.SAMPLE")}, status, 3},
      {"QMCHAN_ST", {Cond("CHNAME", IntfOper_EQ, "APP.SVRCONN"), OrCond("STATUS", IntfOper_EQ, "3")}, status, 4},
      {"QMCHANS", {Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}, {"chname"}, 3},
      {"QMCH_SH", {Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")}, {"chname", "sdate_time"}, 3},
      {"QMCH_SH", {Cond("CHNAME", IntfOper_EQ, "QM2.TO.SAMPLE"), OrCond("CHTYPE", IntfOper_EQ, "1")},
       {"chname", "sdate_time"}, 2},
  });
}

TEST_F(NarrowingOracle, connection_tables_keep_every_row_the_filter_keeps) {
  const std::vector<std::string> apps{"connid", "appltag"}, handles{"connid", "objname"};
  std::string lower = getter_;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Run({
      {"QMCONNAPP", {Cond("CONNID", IntfOper_NE, putter_)}, apps, 2},
      {"QMCONNAPP", {Cond("APPLTAG", IntfOper_GE, "g")}, apps, 1},
      {"QMCONNOBJ", {Cond("CONNID", IntfOper_NE, lower)}, handles, 2},
      {"QMCONNOBJ", {Cond("CONNID", IntfOper_GT, putter_)}, handles, 0},
      {"QMCONNOBJ", {Cond("CONNID", IntfOper_EQ, lower), OrCond("OBJNAME", IntfOper_EQ, "APP.OUT")}, handles, 3},
      {"QMCONNOBJ", {Cond("OBJNAME", IntfOper_EQ, kLongQueue)}, handles, 1},
  });
}

TEST_F(NarrowingOracle, publish_subscribe_tables_keep_every_row_the_filter_keeps) {
  const std::vector<std::string> subs{"usubname"}, topics{"tpcname", "utopicstr"}, status{"utopicstr"};
  Run({
      {"QMSUBDEF", {Cond("USUBNAME", IntfOper_NE, "SYSTEM.SUB.NEWS")}, subs, 2},
      {"QMSUBDEF", {Cond("SUBTYPE", IntfOper_NE, "1")}, subs, 3},
      {"QMSUBDEF", {Cond("MAXROW", IntfOper_NE, "1")}, subs, 3},
      {"QMSUBDEF", {Cond("MAXROW", IntfOper_GT, "0")}, subs, 3},
      {"QMSUBDEF", {Cond("DESTEVENT", IntfOper_EQ, "2053"), OrCond("USUBNAME", IntfOper_NE, "SYSTEM.SUB.ALL")}, subs, 2},
      {"QMSUBDEF", {Cond("DESTEVENT", IntfOper_EQ, "-1")}, subs, 3},
      {"QMSUBDEF", {Cond("MAXROW", IntfOper_EQ, "1"), OrCond("USUBNAME", IntfOper_NE, "SYSTEM.SUB.ALL")}, subs, 2},
      {"QMSUBST", {Cond("USUBNAME", IntfOper_NE, "SAMPLE.SPORTS.ALL")}, subs, 1},
      {"QMTPCDEF", {Cond("TPCNAME", IntfOper_NE, "SYSTEM.NEWS.TOPIC")}, topics, 2},
      {"QMTPCDEF", {Cond("MAXROW", IntfOper_NE, "2")}, topics, 3},
      {"QMTPCDEF", {Cond("MAXROW", IntfOper_GE, "1")}, topics, 3},
      {"QMTPCDEF", {Cond("MAXROW", IntfOper_EQ, "1"), OrCond("TPCNAME", IntfOper_GT, "SYSTEM")}, topics, 3},
      {"QMTPCST", {Cond("MAXROW", IntfOper_NE, "1")}, status, 3},
      {"QMTPCST", {Cond("MAXROW", IntfOper_GT, "1")}, status, 3},
      {"QMTPCST", {Cond("UTOPICSTR", IntfOper_NE, "sports")}, status, 2},
      {"QMPUBSUB", {Cond("PSTYPE", IntfOper_NE, "2")}, {"pstype", "qmname"}, 1},
      {"QMPUBSUB", {Cond("PSTYPE", IntfOper_LT, "2")}, {"pstype", "qmname"}, 1},
  });
}

// A situation's first-n or last-n answer is the first or last n rows of
// what the filter keeps, in the order the table gives them.
TEST_F(NarrowingOracle, first_and_last_n_count_only_rows_the_filter_keeps) {
  for (const char* table : {"QMQUEUE", "QMQUEUES", "QMCHANNEL", "QMCHANS"}) Register(table);
  struct Limit {
    const char* table;
    const char* column;
    RequestCondition condition;
  };
  const Limit limits[] = {
      {"QMQUEUE", "qname", Cond("QNAME", IntfOper_NE, "APP.IN")},
      {"QMQUEUES", "qname", Cond("QNAME", IntfOper_GT, "APP")},
      {"QMCHANNEL", "chname", Cond("CHTYPE", IntfOper_NE, "254")},
      {"QMCHANS", "chname", Cond("CHNAME", IntfOper_NE, "APP.SVRCONN")},
  };
  for (const Limit& l : limits) {
    SCOPED_TRACE(l.table);
    vog::TestRequest::Options every;
    every.sampleType = IntfSample_Situation;
    every.situation = "Narrowing";
    every.conditions = {l.condition};
    vog::TestRequest all(l.table, every);
    ASSERT_TRUE(all.ok());
    std::vector<std::string> kept;
    for (const std::string& row : all.Sample()) kept.push_back(filtercheck::Key(*all.object(), row, {l.column}));
    ASSERT_GE(kept.size(), 3u);
    for (const char* parma : {"FIRST;ROWS;2", "LAST;ROWS;2"}) {
      vog::TestRequest::Options limited = every;
      limited.conditions.push_back(Cond("PARMA", IntfOper_EQ, parma));
      vog::TestRequest some(l.table, limited);
      ASSERT_TRUE(some.ok());
      std::vector<std::string> got;
      for (const std::string& row : some.Sample()) got.push_back(filtercheck::Key(*some.object(), row, {l.column}));
      const std::vector<std::string> expected =
          parma[0] == 'F' ? std::vector<std::string>(kept.begin(), kept.begin() + 2)
                          : std::vector<std::string>(kept.end() - 2, kept.end());
      EXPECT_EQ(got, expected) << parma;
    }
  }
}

TEST_F(NarrowingOracle, queue_manager_tables_keep_every_row_the_filter_keeps) {
  Run({
      {"QMAN_DEF", {Cond("PARM_NAME", IntfOper_NE, "0")}, {"parm_name"}, 60},
      {"QMANAGER", {Cond("QMNAME", IntfOper_NE, "QM2")}, {"qmname"}, 1},
      {"QMCURSTAT", {Cond("QMSTATUS", IntfOper_GE, "0")}, {"qmname"}, 1},
      {"QMLSSTATUS", {Cond("LSNAME", IntfOper_NE, "LISTENER.SPARE"), OrCond("PORT", IntfOper_EQ, "1415")},
       {"lsname"}, 2},
  });
}

}  // namespace
