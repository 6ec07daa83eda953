// QMMSG_DATA on dead-letter messages written on other platforms, through the
// running collection thread and the stand-in queue manager: the queue
// manager cannot convert a dead-letter message, so the "converted" copy comes
// back as stored, and the dump must show it as the bytes it holds.
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_data_agent.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/defaults.h"

namespace cycletest {
namespace {

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(data1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DATA) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

std::string Text(const char* field, std::size_t width) {
  std::string s(field, strnlen(field, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
const vyd_qmmsg_sum_row& S(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_sum_row*>(b.data()); }
const vyd_qmmsg_data_row& C(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_data_row*>(b.data()); }

std::int32_t Swap(std::int32_t v) { return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(v))); }

class ForeignContents : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_sum_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_data_init(), 0u);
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
  static std::vector<RequestCondition> IndexOf(const vyd_qmmsg_sum_row& r) {
    return {vog::Cond("QNAME", IntfOper_EQ, Text(r.qname, 48)), vog::Cond("MSGID", IntfOper_EQ, Text(r.msgid, 48)),
            vog::Cond("CORRELID", IntfOper_EQ, Text(r.correlid, 48)),
            vog::Cond("ZBMD_CRC", IntfOper_EQ, Text(r.zbmd_crc, 8)),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1"))};
  }
};

// A dead-letter header and its text, all in `ccsid`, integers in `encoding`.
std::string ForeignDeadLetter(std::int32_t encoding, std::int32_t ccsid) {
  auto in = [ccsid](const std::string& text) {
    std::string out;
    EXPECT_TRUE(zbm::ConvertCcsid(text, 1208, ccsid, out));
    EXPECT_EQ(out.size(), text.size());
    return out;
  };
  const bool swapped = (encoding & 0xF) == 1;
  auto integer = [swapped](std::int32_t v) { return swapped ? Swap(v) : v; };
  ZBDLH d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.StrucId, in("DLH ").data(), 4);
  d.Version = integer(1);
  d.Reason = integer(2053);
  std::memcpy(d.DestQName, in(std::string("APP.TWO").append(41, ' ')).data(), 48);
  std::memcpy(d.DestQMgrName, in(std::string("QM1").append(45, ' ')).data(), 48);
  d.Encoding = integer(encoding);
  d.CodedCharSetId = integer(ccsid);
  std::memcpy(d.Format, in("ZBSTR   ").data(), 8);
  d.PutApplType = integer(11);
  std::memcpy(d.PutApplName, in(std::string("SENDER").append(22, ' ')).data(), 28);
  std::memcpy(d.PutDate, in("20261214").data(), 8);
  std::memcpy(d.PutTime, in("12000000").data(), 8);
  return std::string(reinterpret_cast<const char*>(&d), sizeof d) + in("HELLO FROM ELSEWHERE");
}

// The copy asked for in the queue manager's character set comes back as
// stored: its rows must read exactly as those of the stored copy, and a
// header in a character set the agent cannot translate must not cost the
// user the dump of a message the queue manager delivered.
TEST_F(ForeignContents, unconvertible_dead_letter_copy_is_dumped_as_stored) {
  struct Case {
    const char* what;
    std::int32_t encoding;
    std::int32_t ccsid;
    const char* queue;
  };
  const Case cases[] = {{"big-endian EBCDIC", 273, 500, "APP.ONE"},
                        {"a character set the agent cannot translate", 546, 930, "APP.TWO"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_DEAD_LETTER_HEADER, 8);
    md.Encoding = c.encoding;
    md.CodedCharSetId = c.ccsid;
    const std::string data = ForeignDeadLetter(c.encoding, c.ccsid);
    ASSERT_EQ(zbm::PutRaw(kQmgr, c.queue, md, data), 0);
    const auto list = Sample("QMMSG_SUM", {vog::Cond("QNAME", IntfOper_EQ, c.queue),
                                           vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1"))});
    ASSERT_EQ(list.size(), 1u);

    const auto dump = Sample("QMMSG_DATA", IndexOf(S(list[0])));
    ASSERT_EQ(dump.size(), (data.size() + 15) / 16) << "status " << (dump.empty() ? 0 : C(dump[0]).status);
    for (std::size_t i = 0; i < dump.size(); ++i) {
      const auto& r = C(dump[i]);
      SCOPED_TRACE("row " + std::to_string(i));
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.char_ccsid, c.ccsid);
      EXPECT_EQ(r.cnvr_ccsid, c.ccsid);
      EXPECT_EQ(r.cnvrt_stat, ZBRC_FORMAT_ERROR);
      EXPECT_EQ(std::string(r.ucnvr_data, sizeof r.ucnvr_data), std::string(r.uchar_data, sizeof r.uchar_data));
    }
  }
}

}  // namespace
}  // namespace cycletest
