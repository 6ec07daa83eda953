// QMMSG_STAT over a deep queue whose every message carries a correlation id
// of its own, as a site's request/reply traffic makes: grouped by
// correlation id the queue holds as many groups as messages, yet one answer
// holds the collector's bound of group rows and one row for the further
// groups, and the rows still add up to the queue; further collections of the
// same sample share that room. Driven through the table's request against
// the running collection thread.
#include <cstdio>
#include <cstring>
#include <ctime>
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

constexpr int kGroups = static_cast<int>(VYD_MessageStatisticsCollector::kMaxGroups);

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
const vyd_qmmsg_stat_row& Row(const std::string& bytes) {
  return *reinterpret_cast<const vyd_qmmsg_stat_row*>(bytes.data());
}

class DeepQueueStatistics : public CycleFixture {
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
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.DEEP", 40000), 0);
  }
  void TearDown() override {
    vog::ResetForTest();
    CycleFixture::TearDown();
    delete g_messageStatistics;
    g_messageStatistics = nullptr;
    g_GOZZBManagerResource = nullptr;
  }
  static void Put(const std::string& correl, int priority) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.CorrelId, correl.data(), correl.size());
    md.Priority = priority;
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.DEEP", md, "reply"), 0);
  }
  static std::vector<std::string> Once(std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options o;
    o.conditions = std::move(conditions);
    vog::TestRequest request("QMMSG_STAT", o);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  // The deep queue by correlation id, at a latency of its own.
  static std::vector<RequestCondition> ByCorrelId(int latency, bool orGroup = false) {
    return {orGroup ? vog::OrCond("QNAME", IntfOper_EQ, "APP.DEEP") : vog::Cond("QNAME", IntfOper_EQ, "APP.DEEP"),
            vog::Cond("GROUPMECH", IntfOper_EQ, "1"), vog::Cond("LATENCY", IntfOper_EQ, std::to_string(latency)),
            vog::Cond("USERID", IntfOper_EQ, Scrambled("desc1"))};
  }
  static long long Total(const std::vector<std::string>& rows, std::size_t from, std::size_t to) {
    long long total = 0;
    for (std::size_t i = from; i < to; ++i) total += Row(rows[i]).msgtotal;
    return total;
  }
};

TEST_F(DeepQueueStatistics, groups_past_the_bound_share_one_row_and_the_rows_add_up_to_the_queue) {
  // kGroups + 3 distinct correlation ids, then one more message of the
  // first: a group already listed keeps counting in its own row.
  char correl[25];
  for (int i = 0; i < kGroups + 3; ++i) {
    std::snprintf(correl, sizeof correl, "R%08d", i);
    Put(correl, i < kGroups ? 4 : 7);
  }
  Put("R00000000", 4);
  const int messages = kGroups + 4;

  const std::vector<std::string> rows = Once(ByCorrelId(100));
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

  EXPECT_EQ(Total(rows, 0, rows.size()), messages);

  // Two groups of conditions make two collections in one sample; they share
  // one answer's room, so the second, finding none left, answers one row of
  // the further groups that holds all its messages.
  std::vector<RequestCondition> two = ByCorrelId(100);
  for (RequestCondition& c : ByCorrelId(200, true)) two.push_back(c);
  const std::vector<std::string> both = Once(two);
  ASSERT_EQ(both.size(), static_cast<std::size_t>(kGroups) + 2) << LogText();
  EXPECT_EQ(Total(both, 0, kGroups + 1), messages);
  const vyd_qmmsg_stat_row& second = Row(both.back());
  EXPECT_EQ(second.latency, 200);
  EXPECT_EQ(Text(second.groupid, 48), VYD_MessageStatisticsCollector::kFurtherGroups);
  EXPECT_EQ(second.msgtotal, messages);
}

}  // namespace
}  // namespace cycletest
