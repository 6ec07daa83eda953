// Message requests against the access rules on the running collection
// thread. QMMSG_STAT reports that read kept samples (browsed by a situation
// under its own user) show a requester only the queues it may list messages
// of, as a fresh browse would. A requesting user id that goes on past the 16
// bytes kept, or past a zero byte, with more than padding acts for nobody:
// its kept text may spell another user.
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "engine/MessageManRequest.h"
#include "foundation/Conversions.h"
#include "requests/VYD_MessageStatisticsCollector.h"
#include "requests/VYD_MsgManipulate.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_del_agent.h"
#include "tables/agents/vyd_qmmsg_stat_agent.h"
#include "tables/gen/vyd_qmmsg_del.h"
#include "zbaccess/ZBMessage.h"
#include "zbaccess/ZBMessageUniqueifier.h"
#include "vog/harness.h"
#include "zbm/admin.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

// watch1 may list everything; limited1 only APP.TWO and the alias
// APP.ALIAS (whose base, APP.ONE, it may not list); del1 may delete
// everywhere; nobody else anything.
constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(watch1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(del1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MGRNAME(QM1)\n"
    "SET QACCESS NAME(APP.TWO) MSGAUTHUSERS(limited1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(APP.ALIAS) MSGAUTHUSERS(limited1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

const vyd_qmmsg_stat_row& Row(const std::string& bytes) {
  return *reinterpret_cast<const vyd_qmmsg_stat_row*>(bytes.data());
}
std::string Queue(const std::string& bytes) {
  std::string s(Row(bytes).qname, sizeof Row(bytes).qname);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class MessageRequesterRights : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_stat_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_del_init(), 0u);
    g_messageStatistics = new VYD_MessageStatisticsCollector();
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); })) << LogText();
  }
  void TearDown() override {
    vog::ResetForTest();
    CycleFixture::TearDown();
    delete g_messageStatistics;
    g_messageStatistics = nullptr;
    g_GOZZBManagerResource = nullptr;
  }
  static void Put(const char* queue) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, "msg"), 0);
  }
  // The queues of the rows one sample of a QMMSG_STAT request answers.
  static std::set<std::string> Queues(std::vector<RequestCondition> conditions,
                                      _IntfSampleType type = IntfSample_OnDemand, const char* situation = nullptr) {
    vog::TestRequest::Options o;
    o.conditions = std::move(conditions);
    o.sampleType = type;
    if (situation != nullptr) o.situation = situation;
    vog::TestRequest request("QMMSG_STAT", o);
    EXPECT_TRUE(request.ok());
    std::set<std::string> out;
    for (const auto& r : request.Sample()) out.insert(Queue(r));
    return out;
  }
};

TEST_F(MessageRequesterRights, reports_from_kept_samples_show_only_queues_the_requester_may_list) {
  vog::TestRequest::Options history;
  history.sampleType = IntfSample_History;
  history.situation = "UADVISOR_QMMSG_STAT";
  history.interval = 900;
  vog::TestRequest historical("QMMSG_STAT", history);
  ASSERT_TRUE(historical.ok());

  // Situations of the user who may list every queue keep both queues' samples.
  for (const char* queue : {"APP.ONE", "APP.TWO"}) {
    Put(queue);
    EXPECT_EQ(Queues({vog::Cond("QNAME", IntfOper_EQ, queue), vog::Cond("USERID", IntfOper_EQ, Scrambled("watch1"))},
                     IntfSample_Situation, "Old_Messages"),
              std::set<std::string>{queue})
        << LogText();
  }
  // Through an alias the browse reads its base: what it kept is APP.ONE's.
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.ALIAS", "APP.ONE"), 0);
  EXPECT_EQ(Queues({vog::Cond("QNAME", IntfOper_EQ, "APP.ALIAS"), vog::Cond("USERID", IntfOper_EQ, Scrambled("watch1"))},
                   IntfSample_Situation, "Old_Messages"),
            std::set<std::string>{"APP.ALIAS"})
      << LogText();
  ASSERT_EQ(g_messageStatistics->HistorySize(kQmgr), 3);

  const auto user = [](const char* id) { return vog::Cond("USERID", IntfOper_EQ, Scrambled(id)); };
  const RequestCondition kept = vog::Cond("REQTYPE", IntfOper_EQ, "1");
  const struct {
    const char* what;
    std::vector<RequestCondition> conditions;
    std::set<std::string> queues;
  } cases[] = {
      {"every queue, user who may list all", {user("watch1")}, {"APP.ONE", "APP.TWO", "APP.ALIAS"}},
      {"every queue, user limited to one", {user("limited1")}, {"APP.TWO"}},
      {"every queue, user without rules", {user("guest1")}, {}},
      {"every queue, no user", {}, {}},
      {"every queue, another user's name with a trailing blank", {user("limited1 ")}, {"APP.TWO"}},
      {"one queue the user may not list", {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), kept, user("limited1")}, {}},
      {"one queue the user may list", {vog::Cond("QNAME", IntfOper_EQ, "APP.TWO"), kept, user("limited1")},
       {"APP.TWO"}},
      {"an alias the user may list, of a base it may not",
       {vog::Cond("QNAME", IntfOper_EQ, "APP.ALIAS"), kept, user("limited1")}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Queues(c.conditions), c.queues) << c.what;

  // The framework's historical collection acts for no requester: it takes
  // every kept sample.
  EXPECT_EQ(historical.Sample().size(), 3u);
}

TEST_F(MessageRequesterRights, an_id_going_on_past_what_is_kept_deletes_nothing) {
  Put("APP.ONE");
  // The message's index, as the message tables show it.
  char name[49] = "APP.ONE";
  MessageManRequest* list = nullptr;
  ASSERT_EQ(VYD_MsgManipulate(&list, kMsgList, nullptr, name, nullptr, nullptr, nullptr, "watch1", nullptr, nullptr),
            0);
  ASSERT_EQ(list->Messages().size(), 1u);
  char id[49] = {}, correl[49] = {}, tag[9] = {};
  VYD_HexToChars(id, list->Messages()[0]->MsgId(), 48, 24, 1);
  VYD_HexToChars(correl, list->Messages()[0]->CorrelId(), 48, 24, 1);
  ZBMessageUniqueifier identity;
  identity.SetMessageTag(*list->Messages()[0]);
  VYD_HexToChars(tag, identity.Tag(), 8, 4, 1);
  VYD_FreeData9(list);

  const auto remove = [&](const std::string& user) {
    vog::TestRequest::Options o;
    o.conditions = {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), vog::Cond("MSGID", IntfOper_EQ, id),
                    vog::Cond("CORRELID", IntfOper_EQ, correl), vog::Cond("ZBMD_CRC", IntfOper_EQ, tag),
                    vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
    vog::TestRequest request("QMMSG_DEL", o);
    EXPECT_TRUE(request.ok());
    const auto rows = request.Sample();
    return rows.size() == 1u ? reinterpret_cast<const vyd_qmmsg_del_row*>(rows[0].data())->status : -1;
  };
  const std::string refused[] = {
      "del1" + std::string(12, ' ') + "X",         // the 16 bytes kept spell del1
      "del1" + std::string(12, ' ') + "   admin",  // so do they here
      std::string("del1\0X", 6),                   // the text ends at its zero byte
      std::string("del1\0\0 guest", 12),
  };
  for (const std::string& user : refused) {
    // A value longer than the column cannot equal a row's: the framework
    // drops the answer, the queue tells what was done.
    const int status = remove(user);
    EXPECT_TRUE(status == kVYD_MsgAccessDeny || (status == -1 && user.size() > 16)) << user.size() << " " << status;
    EXPECT_EQ(zbm::QueueContents(kQmgr, "APP.ONE")->size(), 1u) << user.size();
  }
  // Padding after the id is no more than padding.
  const int status = remove("del1" + std::string(12, ' ') + std::string(4, '\0') + "  ");
  EXPECT_TRUE(status == 0 || status == -1) << status;
  EXPECT_TRUE(zbm::QueueContents(kQmgr, "APP.ONE")->empty());
}

}  // namespace
}  // namespace cycletest
