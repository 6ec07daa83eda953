// QMMSG_STAT against the running collection thread: reports browse a queue of
// known messages as a whole or by group, one collection per group of
// conditions; situations browse under the decoded requesting user and keep
// their samples for the historical collection, which hands them out once;
// a report with a request type reads the kept samples and browses nothing.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "requests/VYD_MessageStatisticsCollector.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_stat_agent.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(desc1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
const vyd_qmmsg_stat_row& Row(const std::string& bytes) {
  return *reinterpret_cast<const vyd_qmmsg_stat_row*>(bytes.data());
}
RequestCondition Int(const char* attribute, int value, _IntfOper oper = IntfOper_EQ) {
  return vog::Cond(attribute, oper, std::to_string(value));
}
// Messages per group identifier.
std::map<std::string, int> Totals(const std::vector<std::string>& rows) {
  std::map<std::string, int> out;
  for (const auto& r : rows) out[Text(Row(r).groupid, 48)] += Row(r).msgtotal;
  return out;
}

class QmmsgStatTable : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_stat_init(), 0u);
    g_messageStatistics = new VYD_MessageStatisticsCollector();
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); })) << LogText();
    // Three messages of priority 5, put 100 seconds ago, two correlation ids.
    for (const char* correl : {"C1", "C1", "C2"}) Put("APP.ONE", correl, 100);
  }
  void TearDown() override {
    vog::ResetForTest();
    CycleFixture::TearDown();
    delete g_messageStatistics;
    g_messageStatistics = nullptr;
    g_GOZZBManagerResource = nullptr;
  }
  static void Put(const char* queue, const char* correl, int agoSeconds, int priority = 5) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.CorrelId, correl, std::strlen(correl));
    md.Priority = priority;
    const std::time_t when = std::time(nullptr) - agoSeconds;
    std::tm tm{};
    gmtime_r(&when, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(md.PutDate, text, 8);
    std::memcpy(md.PutTime, text + 8, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, "msg"), 0);
  }
  static std::vector<RequestCondition> User(std::vector<RequestCondition> c, const char* user = "desc1") {
    c.push_back(vog::Cond("USERID", IntfOper_EQ, Scrambled(user)));
    return c;
  }
  static vog::TestRequest::Options Report(std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options o;
    o.conditions = std::move(conditions);
    return o;
  }
  static vog::TestRequest::Options Situation(std::vector<RequestCondition> conditions, const char* name) {
    vog::TestRequest::Options o;
    o.conditions = std::move(conditions);
    o.sampleType = IntfSample_Situation;
    o.situation = name;
    return o;
  }
  static std::vector<std::string> Once(const vog::TestRequest::Options& options) {
    vog::TestRequest request("QMMSG_STAT", options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
};

TEST_F(QmmsgStatTable, report_counts_a_known_queue_whole_and_by_group) {
  auto rows = Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 0)})));
  ASSERT_EQ(rows.size(), 1u) << LogText();
  const vyd_qmmsg_stat_row& r = Row(rows[0]);
  EXPECT_EQ(Text(r.qname, 48), "APP.ONE");
  EXPECT_EQ(Text(r.qmname, 48), "QM1");
  EXPECT_EQ(r.msgtotal, 3);
  EXPECT_EQ(r.msgpri5, 3);
  EXPECT_EQ(r.msgpri0 + r.msgpri4 + r.msgpri6 + r.msgpri9, 0);
  EXPECT_EQ(std::string(r.groupid, 48), std::string(48, ' '));
  std::string blanksInHex;
  for (int i = 0; i < 48; ++i) blanksInHex += "20";
  EXPECT_EQ(std::string(r.groupidhex, 96), blanksInHex);
  EXPECT_EQ(r.latency, 12000);  // neither LATENCY nor MSGOLD: 120 seconds
  EXPECT_EQ(r.msgdelay, 0);     // 100 seconds is below it
  EXPECT_NEAR(r.msgold, 10000, 500);
  EXPECT_NEAR(r.msgavg, 10000, 500);
  EXPECT_EQ(r.msglarge, 3);
  EXPECT_EQ(r.reqtype, 0);
  EXPECT_EQ(std::string(r.userid, 5), Scrambled("desc1"));
  EXPECT_NE(std::string(r.sdate_time, 16), std::string(16, '0'));

  // MSGOLD as a lower bound stands in for the latency; as an upper bound it does not.
  rows = Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("MSGOLD", 500, IntfOper_GE)})));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).latency, 500);
  EXPECT_EQ(Row(rows[0]).msgdelay, 3);
  EXPECT_EQ(Row(rows[0]).pctdelay, 1000);
  rows = Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("MSGOLD", 2000000, IntfOper_LE)})));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).latency, 12000);

  rows = Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 1)})));
  EXPECT_EQ(Totals(rows), (std::map<std::string, int>{{"C1", 2}, {"C2", 1}}));

  // An empty queue: one row of nothing.
  rows = Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.TWO")})));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Row(rows[0]).msgtotal, 0);
  EXPECT_EQ(Row(rows[0]).pctdelay, 0);
  EXPECT_EQ(Row(rows[0]).msgavg, 0);

  // Two groups of conditions: two collections in one sample, each row with
  // its own group's request type.
  rows = Once(Report({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 1),
                      vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1")),
                      vog::OrCond("QNAME", IntfOper_EQ, "APP.TWO"), vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1"))}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Text(Row(rows[2]).qname, 48), "APP.TWO");
  for (const auto& row : rows) EXPECT_EQ(Row(row).reqtype, 0);

  // Two groups that ask for the same browse get its rows once.
  rows = Once(Report({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 1),
                      vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1")),
                      vog::OrCond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 1),
                      vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1"))}));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(Totals(rows), (std::map<std::string, int>{{"C1", 2}, {"C2", 1}}));

  // A user without message access browses nothing.
  EXPECT_TRUE(Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE")}, "nobody"))).empty());
  EXPECT_EQ(Count("VYDMI210E"), 1);
}

TEST_F(QmmsgStatTable, situations_feed_the_history_that_historical_collections_and_reports_read) {
  vog::TestRequest::Options history;
  history.sampleType = IntfSample_History;
  history.situation = "UADVISOR_QMMSG_STAT";
  history.interval = 900;
  vog::TestRequest historical("QMMSG_STAT", history);
  ASSERT_TRUE(historical.ok());
  EXPECT_EQ(g_messageStatistics->HistorySwitch(), 1);

  // The situation's user reaches the access check decoded: desc1 may browse.
  vog::TestRequest situation("QMMSG_STAT",
                             Situation(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 1)}),
                                       "Old_Messages"));
  auto rows = situation.Sample();
  EXPECT_EQ(Totals(rows), (std::map<std::string, int>{{"C1", 2}, {"C2", 1}})) << LogText();
  EXPECT_EQ(g_messageStatistics->HistorySize(kQmgr), 2);

  // A situation must name one queue.
  EXPECT_TRUE(Once(Situation(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"),
                                   vog::Cond("QNAME", IntfOper_EQ, "APP.TWO")}),
                             "Two_Queues"))
                  .empty());
  EXPECT_EQ(Count("VYDMI209E Situation Two_Queues for message statistics attribute group must specify single queue name."),
            1);

  // A report with a request type reads the kept samples and browses nothing.
  Put("APP.ONE", "C3", 10);
  rows = Once(Report(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("REQTYPE", 1)})));
  EXPECT_EQ(Totals(rows), (std::map<std::string, int>{{"C1", 2}, {"C2", 1}}));
  for (const auto& row : rows) EXPECT_EQ(Row(row).reqtype, 1);
  // Without a queue name a report reads every queue's kept samples.
  EXPECT_EQ(Once(Report(User({}))).size(), 2u);

  // Groups of conditions that ask for the same kept samples get each once:
  // a report of every queue's holds the single queue's.
  const RequestCondition user = vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1"));
  const std::vector<RequestCondition> sameTwice[] = {
      {user, vog::OrCond("USERID", IntfOper_EQ, Scrambled("desc1"))},
      {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("REQTYPE", 1), user,
       vog::OrCond("USERID", IntfOper_EQ, Scrambled("desc1"))},
      {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("REQTYPE", 1), user,
       vog::OrCond("QNAME", IntfOper_EQ, "APP.ONE"), Int("REQTYPE", 1), user},
  };
  for (const auto& conditions : sameTwice)
    EXPECT_EQ(Totals(Once(Report(conditions))), (std::map<std::string, int>{{"C1", 2}, {"C2", 1}}));

  // The historical collection takes them once.
  rows = historical.Sample();
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) EXPECT_EQ(Row(row).reqtype, 1);
  EXPECT_TRUE(historical.Sample().empty());
  situation.Sample();
  EXPECT_EQ(Totals(historical.Sample()), (std::map<std::string, int>{{"C1", 2}, {"C2", 1}, {"C3", 1}}));

  historical.Close();
  EXPECT_EQ(g_messageStatistics->HistorySize(kQmgr), -1);  // closing switched the history off
}

// Grouping, latency and request type show in every row: only an "equal"
// chooses them, and each row shows its own group's request type, so that no
// group's filter drops the rows collected for it.
TEST_F(QmmsgStatTable, rows_show_what_their_group_asked_for) {
  const std::map<std::string, int> wholeQueue{{"", 3}};
  const RequestCondition appOne = vog::Cond("QNAME", IntfOper_EQ, "APP.ONE");
  const std::vector<RequestCondition> others[] = {
      {Int("GROUPMECH", 1, IntfOper_NE)},
      {Int("LATENCY", 100, IntfOper_GT)},
      {Int("REQTYPE", 1, IntfOper_NE)},
      {Int("GROUPMECH", 0, IntfOper_LE)},
      // An age does not stand in for a latency the group compares.
      {Int("MSGOLD", 500, IntfOper_GE), Int("LATENCY", 1000, IntfOper_GT)},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.back().attribute);
    std::vector<RequestCondition> conditions{appOne};
    conditions.insert(conditions.end(), other.begin(), other.end());
    EXPECT_EQ(Totals(Once(Report(User(conditions)))), wholeQueue);
  }

  // Keep two samples of APP.ONE, then report them in a group of their own.
  vog::TestRequest::Options history;
  history.sampleType = IntfSample_History;
  history.situation = "UADVISOR_QMMSG_STAT";
  history.interval = 900;
  vog::TestRequest historical("QMMSG_STAT", history);
  ASSERT_TRUE(historical.ok());
  ASSERT_EQ(Totals(Once(Situation(User({vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), Int("GROUPMECH", 1)}),
                                  "Old_Messages"))),
            (std::map<std::string, int>{{"C1", 2}, {"C2", 1}}));
  const RequestCondition user = vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1"));
  const auto rows = Once(Report({vog::Cond("QNAME", IntfOper_EQ, "APP.TWO"), user,
                                 vog::OrCond("QNAME", IntfOper_EQ, "APP.ONE"), Int("REQTYPE", 1), user}));
  std::map<std::string, int> byQueue;
  for (const auto& row : rows) {
    const std::string queue = Text(Row(row).qname, 48);
    ++byQueue[queue];
    EXPECT_EQ(Row(row).reqtype, queue == "APP.ONE" ? 1 : 0) << queue;
  }
  EXPECT_EQ(byQueue, (std::map<std::string, int>{{"APP.ONE", 2}, {"APP.TWO", 1}}));
  historical.Close();
}

// A deep queue whose every message carries a correlation id of its own, as
// a site's request/reply traffic makes: grouped by correlation id it holds
// as many groups as messages, yet one answer holds the collector's bound of
// group rows and one row for the further groups, and the rows still add up
// to the queue; further collections of the same sample share that room.
TEST_F(QmmsgStatTable, groups_past_the_bound_share_one_row_and_the_rows_add_up_to_the_queue) {
  constexpr int kGroups = static_cast<int>(VYD_MessageStatisticsCollector::kMaxGroups);
  // Groups are listed in the order the collector meets their first
  // message: the order they were put.
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.DEEP", 40000, {{ZBIA_MSG_DELIVERY_SEQUENCE, ZBMDS_FIFO}}), 0);
  // The deep queue by correlation id, at a latency of its own.
  const auto byCorrelId = [](int latency, bool orGroup = false) {
    return User({orGroup ? vog::OrCond("QNAME", IntfOper_EQ, "APP.DEEP") : vog::Cond("QNAME", IntfOper_EQ, "APP.DEEP"),
                 Int("GROUPMECH", 1), Int("LATENCY", latency)});
  };
  const auto total = [](const std::vector<std::string>& rows, std::size_t to) {
    long long sum = 0;
    for (std::size_t i = 0; i < to; ++i) sum += Row(rows[i]).msgtotal;
    return sum;
  };
  // kGroups + 3 distinct correlation ids, then one more message of the
  // first: a group already listed keeps counting in its own row.
  char correl[25];
  for (int i = 0; i < kGroups + 3; ++i) {
    std::snprintf(correl, sizeof correl, "R%08d", i);
    Put("APP.DEEP", correl, 100, i < kGroups ? 4 : 7);
  }
  Put("APP.DEEP", "R00000000", 100, 4);
  const int messages = kGroups + 4;

  const std::vector<std::string> rows = Once(Report(byCorrelId(100)));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kGroups) + 1) << LogText();
  EXPECT_EQ(Text(Row(rows[0]).groupid, 48), "R00000000");
  EXPECT_EQ(Row(rows[0]).msgtotal, 2);
  EXPECT_EQ(Text(Row(rows[kGroups - 1]).groupid, 48), "R000" + std::to_string(kGroups - 1));
  const vyd_qmmsg_stat_row& further = Row(rows.back());
  EXPECT_EQ(Text(further.groupid, 48), VYD_MessageStatisticsCollector::kFurtherGroups);
  EXPECT_EQ(further.msgtotal, 3);
  EXPECT_EQ(further.msgpri7, 3);
  EXPECT_EQ(further.groupmech, 1);
  EXPECT_EQ(Text(further.qname, 48), "APP.DEEP");
  EXPECT_EQ(total(rows, rows.size()), messages);

  // Two groups of conditions make two collections in one sample; they share
  // one answer's room, so the second, finding none left, answers one row of
  // the further groups that holds all its messages.
  std::vector<RequestCondition> two = byCorrelId(100);
  for (RequestCondition& c : byCorrelId(200, true)) two.push_back(c);
  const std::vector<std::string> both = Once(Report(two));
  ASSERT_EQ(both.size(), static_cast<std::size_t>(kGroups) + 2) << LogText();
  EXPECT_EQ(total(both, kGroups + 1), messages);
  const vyd_qmmsg_stat_row& second = Row(both.back());
  EXPECT_EQ(second.latency, 200);
  EXPECT_EQ(Text(second.groupid, 48), VYD_MessageStatisticsCollector::kFurtherGroups);
  EXPECT_EQ(second.msgtotal, messages);
}

}  // namespace
}  // namespace cycletest
