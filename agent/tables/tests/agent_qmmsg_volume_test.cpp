// The message tables over what a real site's queues hold: messages whose
// headers any application may make as long as the message itself, and
// messages far longer than the contents dump shows, which must cost what
// the dump shows. Driven
// through the tables' requests against the running collection thread and
// the stand-in queue manager.
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "engine/MessageManRequest.h"
#include "foundation/PZMemoryManager.h"
#include "crafted_headers.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_data_agent.h"
#include "tables/agents/vyd_qmmsg_del_agent.h"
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
    "SET QACCESS NAME(*) MSGAUTHUSERS(del1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DELETE) MGRNAME(QM1)\n"
    "SET QUEUE NAME(APP.*) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

// The longest message the stand-in takes by default.
constexpr std::size_t kBig = 4 * 1024 * 1024;
constexpr std::size_t kDump = vyd_qmmsg_data_agent::kDumpBytes;
constexpr std::size_t kRead = MessageManRequest::kContentsDataBytes;

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

const vyd_qmmsg_sum_row& S(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_sum_row*>(b.data()); }
const vyd_qmmsg_det_row& D(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_det_row*>(b.data()); }
const vyd_qmmsg_data_row& C(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_data_row*>(b.data()); }

// The columns of a dump row that show the message (not its index).
std::string Shown(const std::string& row) {
  const vyd_qmmsg_data_row& r = C(row);
  return std::string(r.disp, sizeof r.disp) + std::string(r.char_data, sizeof r.char_data) +
         std::string(r.hex_data, sizeof r.hex_data) + std::string(r.uchar_data, sizeof r.uchar_data) +
         std::string(r.ucnvr_data, sizeof r.ucnvr_data) + "|" + std::to_string(r.status) + "|" +
         std::to_string(r.char_ccsid) + "|" + std::to_string(r.cnvr_ccsid) + "|" + std::to_string(r.cnvrt_stat);
}

std::string Repeated(const std::string& unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}


class MessageVolume : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_sum_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_det_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_data_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_del_init(), 0u);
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
  static std::vector<RequestCondition> IndexOf(const vyd_qmmsg_sum_row& r, const char* user = "data1") {
    return {vog::Cond("QNAME", IntfOper_EQ, Text(r.qname, 48)),
            vog::Cond("MSGID", IntfOper_EQ, Text(r.msgid, 48)),
            vog::Cond("CORRELID", IntfOper_EQ, Text(r.correlid, 48)),
            vog::Cond("ZBMD_CRC", IntfOper_EQ, Text(r.zbmd_crc, 8)),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
  }

  // Puts `data` alone on a fresh queue and answers QMMSG_DATA for it;
  // *peak: the most counted memory the answer took.
  static std::vector<std::string> Dump(const std::string& data, std::int32_t ccsid, const char* format,
                                       std::uint32_t* peak = nullptr) {
    EXPECT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ONE"), 0);
    EXPECT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, format, 8);
    md.CodedCharSetId = ccsid;
    EXPECT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, data), 0);
    const auto list = Summary("APP.ONE");
    EXPECT_EQ(list.size(), 1u);
    if (list.size() != 1) return {};
    const std::vector<RequestCondition> index = IndexOf(S(list[0]));
    PZMemoryManager::resetCounters();
    std::vector<std::string> rows = Rows("QMMSG_DATA", index);
    if (peak != nullptr) *peak = PZMemoryManager::highWater();
    return rows;
  }
};

// The detail rows of a message grow with its distribution header: an
// answer holds no more than the cap's rows and then says it is cut, while
// a message whose rows just fit is answered whole.
TEST_F(MessageVolume, detail_rows_of_a_long_distribution_list_stop_at_the_cap) {
  auto putDistribution = [](int records) {
    ZBMD md = zbm::NewMD();
    std::memcpy(md.Format, ZBFMT_DIST_HEADER, 8);
    md.CodedCharSetId = 1208;
    ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, DistributionHeader(records, records) + "payload"), 0);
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

// The cap bounds what the answer holds, so only rows the request's filter
// keeps count against it: the feedback of every record of a list longer
// than the cap's rows is found, the last record's too.
TEST_F(MessageVolume, detail_cap_counts_only_the_rows_the_filter_keeps) {
  const int records = vyd_qmmsg_det_agent::kRowCap / 4 + 1;
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_DIST_HEADER, 8);
  md.CodedCharSetId = 1208;
  ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, DistributionHeader(records, records) + "payload"), 0);
  const auto list = Summary("APP.ONE");
  ASSERT_EQ(list.size(), 1u);
  std::vector<RequestCondition> feedback = IndexOf(S(list[0]));
  feedback.push_back(vog::Cond("PARM_NAME", IntfOper_EQ, "68"));
  const auto rows = Rows("QMMSG_DET", feedback);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(records));
  for (const std::string& row : rows) ASSERT_EQ(D(row).status, 0);

  // A filter that keeps every field row but not the blank status row still
  // ends a cut answer with the row that says so.
  std::vector<RequestCondition> fields = IndexOf(S(list[0]));
  fields.push_back(vog::Cond("PARM_NAME", IntfOper_GT, "0"));
  const auto cut = Rows("QMMSG_DET", fields);
  ASSERT_EQ(cut.size(), static_cast<std::size_t>(vyd_qmmsg_det_agent::kRowCap) + 1);
  EXPECT_EQ(D(cut.back()).status, vyd_qmmsg_det_agent::kRowCapReached);
  EXPECT_EQ(D(cut[cut.size() - 2]).status, 0);
}

// Details and deletes use the headers in front of a message's data, never
// the rest: a message of many megabytes costs them what its headers cost
// (it used to be read whole into a buffer twice its length, twice over for
// a delete), its details are those of the same headers in front of a short
// message, and a distribution header longer than what is read ends the
// details with the row that says they are cut.
TEST_F(MessageVolume, long_message_is_detailed_and_deleted_at_the_cost_of_its_headers) {
  constexpr std::size_t kLong = 12 * 1024 * 1024;
  // The most a detail reads, and room for the rest of the work; the counter
  // is shared with the collection thread, which may be handed a large block
  // an earlier request left.
  constexpr std::uint32_t kCost = MessageManRequest::kDetailDataBytes + 1024 * 1024;
  // `headers` and then `payload` bytes alone on APP.ONE, with fixed
  // identifiers; `members` such messages form one group.
  auto put = [](const std::string& headers, std::size_t payload, int members = 0) {
    EXPECT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ONE"), 0);
    EXPECT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
    for (int i = 0; i < (members == 0 ? 1 : members); ++i) {
      ZBMD md = zbm::NewMD();
      std::memcpy(md.Format, ZBFMT_DIST_HEADER, 8);
      md.CodedCharSetId = 1208;
      std::memset(md.MsgId, 0x5A + i, 24);
      std::memcpy(md.PutDate, "20261214", 8);
      std::memcpy(md.PutTime, "12000000", 8);
      if (members != 0) {
        md.Version = 2;
        std::memset(md.GroupId, 0x47, 24);
        md.MsgSeqNumber = i + 1;
        md.MsgFlags = 0x08 | (i + 1 == members ? 0x10 : 0);
      }
      EXPECT_EQ(zbm::PutRaw(kQmgr, "APP.ONE", md, headers + std::string(payload, 'p')), 0);
    }
  };
  auto detail = [&](const std::string& headers, std::size_t payload, std::uint32_t* peak) {
    put(headers, payload);
    const auto list = Summary("APP.ONE");
    EXPECT_EQ(list.size(), 1u);
    if (list.empty()) return std::vector<std::string>{};
    PZMemoryManager::resetCounters();
    auto rows = Rows("QMMSG_DET", IndexOf(S(list[0])));
    *peak = PZMemoryManager::highWater();
    return rows;
  };
  // Headers within the first kilobyte, and a header running past it.
  for (const int records : {2, 100}) {
    SCOPED_TRACE(records);
    std::uint32_t peak = 0;
    const auto shortRows = detail(DistributionHeader(records, records), 16, &peak);
    const auto longRows = detail(DistributionHeader(records, records), kLong, &peak);
    ASSERT_GT(shortRows.size(), static_cast<std::size_t>(4 * records));
    ASSERT_EQ(longRows.size(), shortRows.size());
    for (std::size_t i = 0; i < longRows.size(); ++i) ASSERT_EQ(longRows[i], shortRows[i]) << "row " << i;
    EXPECT_EQ(D(longRows.back()).status, 0);
    EXPECT_LT(peak, kCost) << "peak " << peak;
  }

  // A distribution header longer than the most a detail reads.
  const int records = MessageManRequest::kDetailDataBytes / (96 + 28) + 1;
  std::uint32_t peak = 0;
  const auto cut = detail(DistributionHeader(records, records), 16, &peak);
  ASSERT_GT(cut.size(), 1u);
  EXPECT_EQ(D(cut.back()).status, vyd_qmmsg_det_agent::kRowCapReached);
  EXPECT_EQ(D(cut.back()).parm_name, 0);
  EXPECT_LT(peak, kCost) << "peak " << peak;

  // Deletes: one long message, and a group of two.
  for (const int members : {0, 2}) {
    SCOPED_TRACE(members);
    put(DistributionHeader(2, 2), kLong, members);
    const auto list = Summary("APP.ONE");
    ASSERT_EQ(list.size(), members == 0 ? 1u : 2u);
    PZMemoryManager::resetCounters();
    const auto rows = Rows("QMMSG_DEL", IndexOf(S(list[0]), "del1"));
    const std::uint32_t cost = PZMemoryManager::highWater();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(reinterpret_cast<const vyd_qmmsg_del_row*>(rows[0].data())->status, 0);
    EXPECT_TRUE(zbm::QueueContents(kQmgr, "APP.ONE")->empty());
    EXPECT_LT(cost, kCost) << "peak " << cost;
  }
}

// A long message is dumped exactly as the head the dump shows, in every
// kind of character set, and costs no more than that head: the stored copy
// is read cut, and so is the converted one, whose text grows in conversion
// far past what it keeps. A message one byte longer than what is read
// still ends with the row that says it was cut.
TEST_F(MessageVolume, long_message_is_dumped_as_its_head_at_the_cost_of_the_head) {
  std::string shifted;  // one- and two-byte characters behind shift bytes
  ASSERT_TRUE(zbm::ConvertCcsid("ABC\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8XYZ", 1208, 930, shifted));
  const struct {
    const char* name;
    std::int32_t ccsid;
    const char* format;
    std::string unit;
    std::int32_t conversion;  // cnvrt_stat of every row
  } cases[] = {
      // Each byte becomes two in conversion.
      {"latin1", 819, ZBFMT_STRING, "\xE9\xE8\xE0\xF6\xFC\xE7", 0},
      // Three-byte characters, one byte off the rows' step.
      {"utf8", 1208, ZBFMT_STRING, "x\u65E5\u672C\u8A9E\u30C6\u30AD", 0},
      {"shifted", 930, ZBFMT_STRING, shifted, 0},
      // Not converted: the status still says so when the copy is read cut.
      {"unconverted", 819, "MYFMT   ", "plain bytes ", ZBRC_FORMAT_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = Repeated(c.unit, kBig);
    // Read whole both before and after a bound: the answer to match.
    const auto head = Dump(data.substr(0, kRead), c.ccsid, c.format);
    ASSERT_GT(head.size(), kDump / vyd_qmmsg_data_agent::kChunkBytes);
    EXPECT_EQ(C(head.back()).status, kVYD_AnswerCut);
    for (const std::size_t size : {kRead + 1, kBig}) {
      SCOPED_TRACE(size);
      std::uint32_t peak = 0;
      const auto rows = Dump(data.substr(0, size), c.ccsid, c.format, &peak);
      ASSERT_EQ(rows.size(), head.size());
      for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(Shown(rows[i]), Shown(head[i])) << "row " << i;
      EXPECT_EQ(C(rows.front()).cnvrt_stat, c.conversion);
      if (c.conversion == 0) {
        EXPECT_EQ(C(rows.front()).cnvr_ccsid, 1208);
        // The converted text stands beside the stored one to the last row.
        const vyd_qmmsg_data_row& last = C(rows[rows.size() - 2]);
        EXPECT_EQ(std::string(last.ucnvr_data, sizeof last.ucnvr_data),
                  std::string(last.uchar_data, sizeof last.uchar_data));
      }
      // The copies, the rows of the answer and the work around them; a
      // message read whole would take several times its own length.
      EXPECT_LT(peak, 1024u * 1024) << "peak " << peak;
    }
  }
}

}  // namespace
}  // namespace cycletest
