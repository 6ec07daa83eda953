// The message tables on messages other programs wrote, through the running
// collection thread and the stand-in queue manager: a message is listed by
// QMMSG_SUM and then found again, shown or acted on by the index that row
// gives, whatever its headers, identifiers and group fields are.
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "engine/MessageManRequest.h"
#include "requests/VYD_MsgManipulate.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_det_agent.h"
#include "tables/agents/vyd_qmmsg_ret_agent.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/deadletter.h"
#include "zbm/defaults.h"
#include "zbaccess/ZBMessage.h"

namespace cycletest {
namespace {

constexpr const char* kDlq = "SYSTEM.DEAD.LETTER.QUEUE";

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(boss1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(look1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

std::string Text(const char* field, std::size_t width) {
  std::string s(field, strnlen(field, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
const vyd_qmmsg_sum_row& S(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_sum_row*>(b.data()); }
const vyd_qmmsg_det_row& D(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_det_row*>(b.data()); }

class ForeignMessages : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_sum_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_det_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_ret_init(), 0u);
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); })) << LogText();
  }
  void TearDown() override {
    vog::ResetForTest();
    g_GOZZBManagerResource = nullptr;
    CycleFixture::TearDown();
  }

  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  static std::vector<std::string> Summary(const std::string& queue, const std::string& user = "boss1") {
    return Sample("QMMSG_SUM", {vog::Cond("QNAME", IntfOper_EQ, queue),
                                vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))});
  }
  // The index conditions a summary row gives.
  static std::vector<RequestCondition> IndexOf(const vyd_qmmsg_sum_row& r, const std::string& user = "boss1") {
    return {vog::Cond("QNAME", IntfOper_EQ, Text(r.qname, 48)), vog::Cond("MSGID", IntfOper_EQ, Text(r.msgid, 48)),
            vog::Cond("CORRELID", IntfOper_EQ, Text(r.correlid, 48)),
            vog::Cond("ZBMD_CRC", IntfOper_EQ, Text(r.zbmd_crc, 8)),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
  }
  static std::vector<std::string> Texts(const std::string& queue) {
    std::vector<std::string> out;
    const auto contents = zbm::QueueContents(kQmgr, queue);
    for (const auto& m : *contents) out.emplace_back(m.data.begin(), m.data.end());
    return out;
  }
};

// A message of a group that could not be delivered keeps its group fields on
// the dead-letter queue; read with a version-1 descriptor its dead-letter
// header lies behind an extension header. The summary shows that header,
// and a retry sends every member home without it, still in its group.
TEST_F(ForeignMessages, dead_lettered_group_is_shown_and_sent_home_without_its_header) {
  const unsigned char group[24] = {'D', 'E', 'A', 'D', 'G', 'R', 'P'};
  for (int i = 1; i <= 2; ++i) {
    ZBMD md = zbm::NewMD();
    md.Version = 2;
    std::memcpy(md.Format, ZBFMT_STRING, 8);
    std::memcpy(md.GroupId, group, 24);
    md.MsgSeqNumber = i;
    md.MsgFlags = 0x08 | (i == 2 ? 0x10 : 0);
    bool dead = false;
    ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.LATER", md, "member" + std::to_string(i), &dead), 2085);
    ASSERT_TRUE(dead);
  }
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.LATER"), 0);

  const auto rows = Summary(kDlq);
  ASSERT_EQ(rows.size(), 2u);
  for (const std::string& r : rows) {
    EXPECT_EQ(S(r).status, 0);
    EXPECT_EQ(S(r).dlq_reason, 2085);
    EXPECT_EQ(Text(S(r).dest_qname, 48), "APP.LATER");
    EXPECT_EQ(Text(S(r).dlq_format, 8), Text(ZBFMT_STRING, 8));
    EXPECT_EQ(S(r).segment, 2);
  }

  auto conditions = IndexOf(S(rows[0]));
  conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "ACTTYPE:ACT_RETRY"));
  const auto answer = Sample("QMMSG_RET", conditions);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const vyd_qmmsg_ret_row*>(answer[0].data())->status, 0);
  EXPECT_TRUE(Texts(kDlq).empty());
  const auto home = *zbm::QueueContents(kQmgr, "APP.LATER");
  ASSERT_EQ(home.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(home[i].data.begin(), home[i].data.end()), "member" + std::to_string(i + 1));
    EXPECT_EQ(std::string(home[i].md.Format, 8), std::string(ZBFMT_STRING, 8));
    EXPECT_EQ(std::memcmp(home[i].md.GroupId, group, 24), 0);
    EXPECT_EQ(home[i].md.MsgSeqNumber, i + 1);
  }
}

// A queue manager keeps a priority above its maximum and answers a put of it
// with a warning: the message is put all the same, so a retry of such a dead
// letter is done, not failed and left on the dead-letter queue.
TEST_F(ForeignMessages, a_put_answered_with_a_warning_is_a_put_done) {
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  md.Priority = 12;
  bool dead = false;
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.LATER", md, "urgent", &dead), 2085);
  ASSERT_TRUE(dead);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.LATER"), 0);
  const auto rows = Summary(kDlq);
  ASSERT_EQ(rows.size(), 1u);
  auto conditions = IndexOf(S(rows[0]));
  conditions.push_back(vog::Cond("PARMA", IntfOper_EQ, "ACTTYPE:ACT_RETRY"));
  const auto answer = Sample("QMMSG_RET", conditions);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const vyd_qmmsg_ret_row*>(answer[0].data())->status, 0);
  EXPECT_TRUE(Texts(kDlq).empty());
  EXPECT_EQ(Texts("APP.LATER"), std::vector<std::string>{"urgent"});
}

// Group and dead-letter fields reach a version-1 reader in headers in front
// of the data. A user who may see descriptors but not data sees them as
// anyone else does, and none of the data.
TEST_F(ForeignMessages, descriptor_only_user_sees_group_and_dead_letter_fields_but_no_data) {
  const unsigned char group[24] = {'G', 'R', 'P', 0, 0xFF};
  ZBMD md = zbm::NewMD();
  md.Version = 2;
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  std::memcpy(md.GroupId, group, 24);
  md.MsgFlags = 0x08 | 0x10;
  ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, "secret-one"), 0);
  md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  bool dead = false;
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "NO.SUCH.QUEUE", md, "secret-two", &dead), 2085);
  ASSERT_TRUE(dead);

  for (const char* queue : {"APP.ONE", kDlq}) {
    SCOPED_TRACE(queue);
    const auto full = Summary(queue);
    const auto shown = Summary(queue, "look1");
    ASSERT_EQ(full.size(), 1u);
    ASSERT_EQ(shown.size(), 1u);
    const vyd_qmmsg_sum_row& f = S(full[0]);
    const vyd_qmmsg_sum_row& s = S(shown[0]);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.segment, f.segment);
    EXPECT_EQ(Text(s.groupid, 48), Text(f.groupid, 48));
    EXPECT_EQ(s.dlq_reason, f.dlq_reason);
    EXPECT_EQ(Text(s.dest_qname, 48), Text(f.dest_qname, 48));
    EXPECT_EQ(s.length, f.length);
    EXPECT_EQ(Text(s.zbmd_crc, 8), Text(f.zbmd_crc, 8));
  }
  EXPECT_EQ(S(Summary("APP.ONE", "look1")[0]).segment, 2);
  EXPECT_EQ(S(Summary(kDlq, "look1")[0]).dlq_reason, 2085);

  // The detail shows the extension header's group id; nothing the user may
  // not read is kept in what the agent fetched for them.
  const auto rows = Sample("QMMSG_DET", IndexOf(S(Summary("APP.ONE", "look1")[0]), "look1"));
  bool groupShown = false;
  for (const std::string& r : rows) {
    EXPECT_EQ(D(r).status, 0);
    if (D(r).parm_name == 37) groupShown = Text(D(r).parm_value, 48).rfind("475250", 0) == 0;
  }
  EXPECT_TRUE(groupShown);
  for (const char* queue : {"APP.ONE", kDlq}) {
    char name[49] = {};
    std::strncpy(name, queue, 48);
    MessageManRequest* request = nullptr;
    ASSERT_EQ(VYD_MsgManipulate(&request, kMsgList, nullptr, name, nullptr, nullptr, nullptr, "look1", nullptr,
                                nullptr),
              0);
    ASSERT_EQ(request->Messages().size(), 1u);
    const ZBMessage& m = *request->Messages()[0];
    const std::string held = m.Data() != nullptr ? std::string(reinterpret_cast<const char*>(m.Data()),
                                                               static_cast<std::size_t>(m.Capacity()))
                                                 : std::string();
    EXPECT_EQ(held.find("secret"), std::string::npos) << queue;
    VYD_FreeData9(request);
  }
}

}  // namespace
}  // namespace cycletest
