// The message tables over what a real site's queues hold: messages whose
// headers any application may make as long as the message itself. Driven
// through the tables' requests against the running collection thread and
// the stand-in queue manager.
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_det_agent.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(data1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DATA) MGRNAME(QM1)\n"
    "SET QUEUE NAME(APP.*) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

const vyd_qmmsg_sum_row& S(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_sum_row*>(b.data()); }
const vyd_qmmsg_det_row& D(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_det_row*>(b.data()); }

class MessageVolume : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_sum_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_det_init(), 0u);
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
  }
  void TearDown() override {
    vog::ResetForTest();
    g_GOZZBManagerResource = nullptr;
    CycleFixture::TearDown();
  }

  static std::vector<std::string> Rows(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    options.sampleType = IntfSample_OnDemand;
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  static std::vector<std::string> Summary(const std::string& queue) {
    return Rows("QMMSG_SUM", {vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1")),
                              vog::Cond("QNAME", IntfOper_EQ, queue)});
  }
  static std::vector<RequestCondition> IndexOf(const vyd_qmmsg_sum_row& r) {
    return {vog::Cond("QNAME", IntfOper_EQ, Text(r.qname, 48)),
            vog::Cond("MSGID", IntfOper_EQ, Text(r.msgid, 48)),
            vog::Cond("CORRELID", IntfOper_EQ, Text(r.correlid, 48)),
            vog::Cond("ZBMD_CRC", IntfOper_EQ, Text(r.zbmd_crc, 8)),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1"))};
  }
};

// A distribution header holding `records` records (an object record, then
// a put-message record with a message id and a feedback, each), as any
// application may put one.
std::string DistributionHeader(int records) {
  ZBDH dh;
  std::memset(&dh, 0, sizeof dh);
  std::memcpy(dh.StrucId, "DH  ", 4);
  dh.Version = 1;
  dh.StrucLength = static_cast<ZBLONG>(sizeof dh + records * (96 + 28));
  dh.Encoding = 546;
  dh.CodedCharSetId = 1208;
  std::memcpy(dh.Format, ZBFMT_STRING, 8);
  dh.PutMsgRecFields = 0x1 | 0x8;
  dh.RecsPresent = records;
  dh.ObjectRecOffset = sizeof dh;
  dh.PutMsgRecOffset = static_cast<ZBLONG>(sizeof dh + records * 96);
  std::string out(reinterpret_cast<const char*>(&dh), sizeof dh);
  char names[96];
  zbm::SetField(names, 48, "DEST.Q");
  zbm::SetField(names + 48, 48, "QM2");
  for (int i = 0; i < records; ++i) out.append(names, 96);
  const std::int32_t feedback = 256;
  for (int i = 0; i < records; ++i) {
    out.append(24, static_cast<char>(0xA0));
    out.append(reinterpret_cast<const char*>(&feedback), 4);
  }
  return out;
}

// The detail rows of a message grow with its distribution header: an
// answer holds no more than the cap's rows and then says it is cut, while
// a message whose rows just fit is answered whole.
TEST_F(MessageVolume, detail_rows_of_a_long_distribution_list_stop_at_the_cap) {
  auto putDistribution = [](int records) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_DIST_HEADER, 8);
    md.CodedCharSetId = 1208;
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, DistributionHeader(records) + "payload"), 0);
  };
  auto detail = [&](int records) {
    EXPECT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ONE"), 0);
    EXPECT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
    putDistribution(records);
    const auto list = Summary("APP.ONE");
    EXPECT_EQ(list.size(), 1u);
    return list.empty() ? std::vector<std::string>{} : Rows("QMMSG_DET", IndexOf(S(list[0])));
  };
  // Rows of the descriptor and the header's own fields, then four a record.
  const std::size_t base = detail(1).size() - 4;
  ASSERT_GT(base, 20u);
  const int cap = vyd_qmmsg_det_agent::kRowCap;
  const int fits = static_cast<int>((cap - base) / 4);
  struct Case {
    int records;
    bool cut;
  } cases[] = {{fits, false}, {fits + 1, true}, {4 * fits, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    const auto rows = detail(c.records);
    if (!c.cut) {
      ASSERT_EQ(rows.size(), base + 4 * static_cast<std::size_t>(c.records));
      EXPECT_EQ(D(rows.back()).status, 0);
      EXPECT_EQ(D(rows.back()).parm_name, 68);  // the last record's feedback
      continue;
    }
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(cap) + 1);
    EXPECT_EQ(D(rows[cap - 1]).status, 0);
    EXPECT_NE(D(rows[cap - 1]).parm_name, 0);
    EXPECT_EQ(D(rows.back()).status, vyd_qmmsg_det_agent::kRowCapReached);
    EXPECT_EQ(D(rows.back()).parm_name, 0);
    EXPECT_EQ(Text(D(rows.back()).parm_value, 48), "");
    EXPECT_EQ(Text(D(rows.back()).msgid, 48), Text(D(rows[0]).msgid, 48));
  }
}

}  // namespace
}  // namespace cycletest
