// The message tables against the running collection thread and the stand-in
// queue manager: queues hold known messages (plain, grouped, segmented,
// dead-lettered, transmitted, with distribution and reference headers, in
// UTF-8, Latin-1 and EBCDIC), and QMMSG_SUM, QMMSG_DET and QMMSG_DATA answer
// with the rows a user would see, under the queue-access rules.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../engine/collection/tests/cycle_fixture.h"
#include "crafted_headers.h"
#include "scrambled_user.h"
#include "tables/agents/vyd_qmmsg_data_agent.h"
#include "tables/agents/vyd_qmmsg_det_agent.h"
#include "tables/agents/vyd_qmmsg_sum_agent.h"
#include "vog/harness.h"
#include "zbm/control.h"
#include "zbm/deadletter.h"
#include "zbm/defaults.h"
#include "zbm/zbm.h"

namespace cycletest {
namespace {

using namespace std::string_literals;

constexpr const char* kDlq = "SYSTEM.DEAD.LETTER.QUEUE";
// Japanese text in one- and two-byte characters.
constexpr const char* kShiftedText = "ABC\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059XYZ";

constexpr const char* kConfig =
    "SET MANAGER NAME(QM1) MSGACCESS(USEQACCESS)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(desc1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DESC) MGRNAME(QM1)\n"
    "SET QACCESS NAME(*) MSGAUTHUSERS(data1) -\n"
    "  MSGACCOUNT(UIUSER) MSGACCESS(DATA) MGRNAME(QM1)\n"
    "SET QUEUE NAME(APP.*) MGRNAME(QM1)\n"
    "PERFORM STARTMON SAMPINT(3600)\n";

std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}
std::string Ebcdic(const std::string& text) {
  std::string out;
  EXPECT_TRUE(zbm::ConvertCcsid(text, 1208, 500, out));
  return out;
}

const vyd_qmmsg_sum_row& S(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_sum_row*>(b.data()); }
const vyd_qmmsg_det_row& D(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_det_row*>(b.data()); }
const vyd_qmmsg_data_row& C(const std::string& b) { return *reinterpret_cast<const vyd_qmmsg_data_row*>(b.data()); }

// A message to put: descriptor fields that matter here, and the data.
struct Msg {
  std::string data;
  const char* format = ZBFMT_STRING;
  std::int32_t ccsid = 1208;
  std::int32_t report = 0;
  unsigned char msgId[24] = {};
  unsigned char correlId[24] = {};
  // Group fields (a version-2 put); none when flags and sequence are 0.
  unsigned char groupId[24] = {};
  std::int32_t msgFlags = 0;
  std::int32_t sequence = 0;
  const char* putDate = "20261214";
  const char* putTime = "12000000";
};

void Put(const std::string& queue, const Msg& m) {
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, m.format, 8);
  md.CodedCharSetId = m.ccsid;
  md.Report = m.report;
  std::memcpy(md.MsgId, m.msgId, 24);
  std::memcpy(md.CorrelId, m.correlId, 24);
  std::memcpy(md.PutDate, m.putDate, 8);
  std::memcpy(md.PutTime, m.putTime, 8);
  if (m.msgFlags != 0 || m.sequence != 0) {
    md.Version = 2;
    std::memcpy(md.GroupId, m.groupId, 24);
    md.MsgSeqNumber = m.sequence;
    md.MsgFlags = m.msgFlags;
  }
  ASSERT_EQ(zbm::PutRaw(kQmgr, queue, md, m.data), 0);
}

class MessageTables : public CycleFixture {
 protected:
  void SetUp() override {
    CycleFixture::SetUp();
    vog::ResetForTest();
    ASSERT_EQ(vyd_qmmsg_sum_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_det_init(), 0u);
    ASSERT_EQ(vyd_qmmsg_data_init(), 0u);
  }
  void TearDown() override {
    vog::ResetForTest();
    g_GOZZBManagerResource = nullptr;
    CycleFixture::TearDown();
  }
  void Run() {
    Make();
    g_GOZZBManagerResource = manager_;
    Configure(kConfig);
    Start();
    ASSERT_TRUE(WaitFor([&] { return manager_->Status() == 1 && Verified(); }));
  }

  // The depth the collection passes last saw for a queue; -1 unseen.
  std::int32_t MonitoredDepth(const std::string& queue) {
    std::string key = queue;
    key.resize(48, ' ');
    manager_->ResourceLock().get(1, 0);
    MonitoredResource* found = manager_->Queues().Find(key.c_str(), 0, 0);
    const std::int32_t depth = found != nullptr ? found->CurrentSample().Find1(2016, 3) : -1;  // queue name, depth
    manager_->ResourceLock().release(1);
    return depth;
  }

  static std::vector<std::string> Rows(const char* table, std::vector<RequestCondition> conditions,
                                       _IntfSampleType type = IntfSample_OnDemand) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    options.sampleType = type;
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }
  static std::vector<std::string> Summary(const std::string& queue, const std::string& user = "data1") {
    std::vector<RequestCondition> c = {vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
    if (!queue.empty()) c.push_back(vog::Cond("QNAME", IntfOper_EQ, queue));
    return Rows("QMMSG_SUM", c);
  }
  // The index conditions of a summary row, for the detail and data tables.
  static std::vector<RequestCondition> IndexOf(const vyd_qmmsg_sum_row& r, const std::string& user = "data1") {
    return {vog::Cond("QNAME", IntfOper_EQ, Text(r.qname, 48)),
            vog::Cond("MSGID", IntfOper_EQ, Text(r.msgid, 48)),
            vog::Cond("CORRELID", IntfOper_EQ, Text(r.correlid, 48)),
            vog::Cond("ZBMD_CRC", IntfOper_EQ, Text(r.zbmd_crc, 8)),
            vog::Cond("JYXUID", IntfOper_EQ, Scrambled(user))};
  }
  static std::vector<std::int32_t> FieldNumbers(const std::vector<std::string>& rows) {
    std::vector<std::int32_t> out;
    for (const std::string& r : rows) out.push_back(D(r).parm_name);
    return out;
  }
  static std::string Value(const std::vector<std::string>& rows, std::int32_t field, int nth = 0) {
    for (const std::string& r : rows)
      if (D(r).parm_name == field && nth-- == 0) return Text(D(r).parm_value, 48);
    return "<none>";
  }
};

std::vector<std::int32_t> Range(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> v;
  for (std::int32_t i = first; i <= last; ++i) v.push_back(i);
  return v;
}
std::vector<std::int32_t> Join(std::initializer_list<std::vector<std::int32_t>> parts) {
  std::vector<std::int32_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_F(MessageTables, summary_rows_show_descriptor_group_and_dead_letter_columns) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.FULL", 1), 0);
  Msg plain;
  plain.data = "plain text";
  for (int i = 0; i < 24; ++i) plain.msgId[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 24; ++i) plain.correlId[i] = static_cast<unsigned char>('A' + i);
  plain.correlId[3] = 0x01;
  Put("APP.ONE", plain);
  const struct {
    std::int32_t flags;
    std::int32_t segment;
  } grouped[] = {{0x8, 2}, {0x2 | 0x8, 3}, {0x4, 1}};
  for (const auto& g : grouped) {
    Msg m;
    m.data = "part";
    std::memcpy(m.groupId, "GROUP-ONE", 9);
    m.msgFlags = g.flags;
    m.sequence = 1;
    Put("APP.ONE", m);
  }
  Msg ebcdic;
  ebcdic.data = Ebcdic("EBCDIC TEXT");
  ebcdic.ccsid = 500;
  Put("APP.ONE", ebcdic);
  // A message that claims a dead-letter header its data cannot hold.
  Msg shortDead;
  shortDead.data = "DLH ";
  shortDead.format = ZBFMT_DEAD_LETTER_HEADER;
  Put("APP.ONE", shortDead);

  const std::string user = Scrambled("data1");
  const auto rows = Summary("APP.ONE");
  ASSERT_EQ(rows.size(), 6u);
  for (const std::string& r : rows) {
    EXPECT_EQ(S(r).status, 0);
    EXPECT_EQ(Text(S(r).qname, 48), "APP.ONE");
    EXPECT_EQ(std::string(S(r).jyxuid, user.size()), user) << "echoed as received";
    EXPECT_EQ(S(r).dlq_reason, 0);
    EXPECT_EQ(std::string(S(r).dlq_dt_tim, 16), "0000000000000000");
    EXPECT_EQ(Text(S(r).dest_qname, 48), "");
  }
  EXPECT_EQ(Text(S(rows[0]).msgid, 48), "000102030405060708090A0B0C0D0E0F1011121314151617");
  EXPECT_EQ(std::string(S(rows[0]).chcorrelid, 24), "ABC.EFGHIJKLMNOPQRSTUVWX");
  EXPECT_EQ(S(rows[0]).length, 10);
  EXPECT_EQ(S(rows[0]).segment, 0);
  EXPECT_EQ(Text(S(rows[0]).groupid, 48), "");
  EXPECT_EQ(std::string(S(rows[0]).format, 8), ZBFMT_STRING);
  EXPECT_NE(std::string(S(rows[0]).put_dt_tim, 16), "0000000000000000");
  for (int i = 0; i < 3; ++i) {
    const auto& r = S(rows[1 + i]);
    EXPECT_EQ(r.segment, grouped[i].segment) << "flags " << grouped[i].flags;
    EXPECT_EQ(Text(r.groupid, 48).substr(0, 18), Hex(reinterpret_cast<const unsigned char*>("GROUP-ONE"), 9));
  }
  EXPECT_EQ(S(rows[4]).charset, 500);
  EXPECT_EQ(S(rows[4]).length, 11);
  EXPECT_EQ(std::string(S(rows[5]).format, 8), ZBFMT_DEAD_LETTER_HEADER);

  // Without a queue name the dead-letter queue is listed, with the header.
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  std::memcpy(md.PutDate, "20261214", 8);
  std::memcpy(md.PutTime, "12000000", 8);
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.FULL", md, "first"), 0);
  bool dead = false;
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.FULL", md, "late", &dead), 2053);
  ASSERT_TRUE(dead);
  const auto dlq = Summary("");
  ASSERT_EQ(dlq.size(), 1u);
  const auto& d = S(dlq[0]);
  EXPECT_EQ(Text(d.qname, 48), kDlq);
  EXPECT_EQ(d.dlq_reason, 2053);
  EXPECT_EQ(Text(d.dest_qname, 48), "APP.FULL");
  EXPECT_EQ(Text(d.dest_qmgr, 48), kQmgr);
  EXPECT_EQ(std::string(d.dlq_format, 8), ZBFMT_STRING);
  EXPECT_NE(std::string(d.dlq_dt_tim, 16), "0000000000000000");
}

// What a summary row claims comes from the message as it is: a data
// that only claims a dead-letter header shows none, a group id is shown
// whenever the message has one, and a put time that is no time shows as
// none rather than as some other date.
TEST_F(MessageTables, summary_rows_claim_no_header_group_or_time_the_message_lacks) {
  Run();
  Msg notDead;
  notDead.format = ZBFMT_DEAD_LETTER_HEADER;
  notDead.data = "DLX " + std::string(168, 'Q') + "text";
  Put("APP.ONE", notDead);
  Msg grouped;
  grouped.data = "part";
  const unsigned char group[24] = {0, 'G', 'R', 'P'};
  std::memcpy(grouped.groupId, group, 24);
  grouped.msgFlags = 0x8;
  grouped.sequence = 1;
  Put("APP.ONE", grouped);
  const struct {
    const char* date;
    const char* time;
    bool shown;
  } times[] = {
      {"2026AB01", "12000000", false}, {"20261340", "12000000", false}, {"20261214", "25000000", false},
      {"20261214", "1200    ", false}, {"00000000", "00000000", false}, {"29001231", "12000000", false},
      {"20990615", "12000000", true}, {"20990615", "23596000", true},  // a leap second, as events show it
  };
  for (const auto& t : times) {
    Msg m;
    m.data = "timed";
    m.putDate = t.date;
    m.putTime = t.time;
    Put("APP.ONE", m);
  }
  const auto rows = Summary("APP.ONE");
  ASSERT_EQ(rows.size(), 2u + std::size(times));
  EXPECT_EQ(S(rows[0]).dlq_reason, 0);
  EXPECT_EQ(Text(S(rows[0]).dest_qname, 48), "");
  EXPECT_EQ(Text(S(rows[0]).dlq_format, 8), "");
  EXPECT_EQ(std::string(S(rows[0]).dlq_dt_tim, 16), "0000000000000000");
  EXPECT_EQ(Text(S(rows[1]).groupid, 48), Hex(group, 24));
  for (std::size_t i = 0; i < std::size(times); ++i) {
    const std::string shown(S(rows[2 + i]).put_dt_tim, 16);
    if (times[i].shown)
      EXPECT_EQ(shown.substr(0, 5), "19906") << times[i].date;
    else
      EXPECT_EQ(shown, "0000000000000000") << times[i].date << " " << times[i].time;
  }
}

TEST_F(MessageTables, summary_status_rows_say_why_nothing_was_listed) {
  Run();
  Msg m;
  m.data = std::string(3000, 'x');
  Put("APP.ONE", m);
  const struct {
    const char* queue;
    const char* user;
    std::int32_t status;
  } cases[] = {
      {"APP.TWO", "data1", 2033},   // empty
      {"APP.ONE", "nobody", 9008},  // no rule lets this user browse
      {"NO.SUCH.Q", "data1", 2085},
  };
  for (const auto& c : cases) {
    const auto rows = Summary(c.queue, c.user);
    ASSERT_EQ(rows.size(), 1u) << c.queue << " " << c.user;
    const auto& r = S(rows[0]);
    EXPECT_EQ(r.status, c.status) << c.queue << " " << c.user;
    EXPECT_EQ(Text(r.qname, 48), c.queue);
    EXPECT_EQ(Text(r.msgid, 48), "");
    EXPECT_EQ(std::string(r.put_dt_tim, 16), "0000000000000000");
    EXPECT_EQ(r.length, 0);
  }
  // Descriptors only: no data read, yet the length is the message's.
  const auto rows = Summary("APP.ONE", "desc1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(S(rows[0]).status, 0);
  EXPECT_EQ(S(rows[0]).length, 3000);

  // "QNAME NE APP.ONE" does not browse APP.ONE: the dead-letter queue
  // (empty) is listed instead, and the framework's filter keeps that row.
  const auto other = Rows("QMMSG_SUM", {vog::Cond("QNAME", IntfOper_NE, "APP.ONE"),
                                        vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1"))});
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(Text(S(other[0]).qname, 48), kDlq);
  EXPECT_EQ(S(other[0]).status, 2033);
}

TEST_F(MessageTables, summary_row_limits_first_n_last_n_and_the_cap) {
  ASSERT_EQ(zbm::DefineAliasQueue(kQmgr, "APP.ALIAS", "APP.ONE"), 0);
  for (int i = 1; i <= 25; ++i) {
    Msg m;
    m.data = "m";
    m.msgId[0] = static_cast<unsigned char>(i);
    Put("APP.ONE", m);
  }
  Run();
  // A pass whose queue inquiry timed out under load leaves the depth unseen:
  // wait for one that saw it.
  ASSERT_TRUE(WaitFor([&] { return MonitoredDepth("APP.ONE") == 25; }, 60));

  // A snapshot sizes its answer by the monitored depth; an alias by its
  // base queue's.
  for (const char* queue : {"APP.ONE", "APP.ALIAS"}) {
    vog::TestRequest::Options options;
    options.conditions = {vog::Cond("QNAME", IntfOper_EQ, queue),
                          vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1"))};
    options.sampleType = IntfSample_Situation;
    vog::TestRequest request("QMMSG_SUM", options);
    EXPECT_EQ(request.Sample().size(), 25u) << queue;
    EXPECT_EQ(request.object()->AllocationDefault(), 25u) << queue;
  }
  container_->iRowLim = 10;
  auto rows = Summary("APP.ONE");
  container_->iRowLim = 0;
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(Text(S(rows[9]).msgid, 48).substr(0, 2), "0A");
  EXPECT_EQ(Count("VYDMI200W Report display row limit exceeded - ROWLIM(10)."), 1) << LogText();

  rows = Rows("QMMSG_SUM",
              {vog::Cond("QNAME", IntfOper_EQ, "APP.ONE"), vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1")),
               vog::Cond("PARMA", IntfOper_EQ, "LAST;ROWS;3")},
              IntfSample_Situation);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Text(S(rows[0]).msgid, 48).substr(0, 2), "17");
  EXPECT_EQ(Text(S(rows[2]).msgid, 48).substr(0, 2), "19");

  // More messages than one sample lists: the cap's rows, then a status row
  // that says the list is not whole.
  // First and last rows are the oldest and newest messages: the queue
  // delivers in the order they were put, whatever their priority.
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.DEEP", 30000, {{ZBIA_MSG_DELIVERY_SEQUENCE, ZBMDS_FIFO}}), 0);
  ZBMD md = zbm::NewMD();
  for (int i = 0; i < vyd_qmmsg_sum_agent::kRowCap + 1; ++i) ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.DEEP", md, "d"), 0);
  rows = Summary("APP.DEEP");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(vyd_qmmsg_sum_agent::kRowCap) + 1);
  EXPECT_EQ(S(rows[vyd_qmmsg_sum_agent::kRowCap - 1]).status, 0);
  EXPECT_EQ(S(rows.back()).status, vyd_qmmsg_sum_agent::kRowCapReached);
  const std::string firstOfDeep = Text(S(rows[0]).msgid, 48);

  // The cap counts the rows the filter passes: a row asked for that lies
  // past the cap's count of messages is still answered, and whole.
  md.Priority = 9;
  ASSERT_EQ(zbm::PutRaw(kQmgr, "APP.DEEP", md, "last"), 0);
  rows = Rows("QMMSG_SUM", {vog::Cond("QNAME", IntfOper_EQ, "APP.DEEP"),
                            vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1")),
                            vog::Cond("PRIORITY", IntfOper_EQ, "9")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(S(rows[0]).status, 0);
  EXPECT_EQ(S(rows[0]).priority, 9);

  // A first-n or last-n beyond the cap keeps no more rows than the cap and
  // says so; the last-n rows are the newest.
  for (const char* parma : {"FIRST;ROWS;99999999", "LAST;ROWS;2147483647"}) {
    SCOPED_TRACE(parma);
    rows = Rows("QMMSG_SUM",
                {vog::Cond("QNAME", IntfOper_EQ, "APP.DEEP"), vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1")),
                 vog::Cond("PARMA", IntfOper_EQ, parma)},
                IntfSample_Situation);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(vyd_qmmsg_sum_agent::kRowCap) + 1);
    EXPECT_EQ(S(rows.back()).status, vyd_qmmsg_sum_agent::kRowCapReached);
    EXPECT_EQ(Text(S(rows[0]).msgid, 48) == firstOfDeep, parma[0] == 'F');
  }
  // The newest message fails the filter: the status row still reaches the
  // requester.
  rows = Rows("QMMSG_SUM",
              {vog::Cond("QNAME", IntfOper_EQ, "APP.DEEP"), vog::Cond("JYXUID", IntfOper_EQ, Scrambled("data1")),
               vog::Cond("PRIORITY", IntfOper_NE, "9"), vog::Cond("PARMA", IntfOper_EQ, "LAST;ROWS;2147483647")},
              IntfSample_Situation);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(vyd_qmmsg_sum_agent::kRowCap) + 1);
  EXPECT_EQ(S(rows.back()).status, vyd_qmmsg_sum_agent::kRowCapReached);
  EXPECT_NE(S(rows.back()).priority, 9);
}

TEST_F(MessageTables, detail_rows_follow_the_descriptor_and_each_header) {
  Run();
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "QM2.XMIT"), 0);
  ASSERT_EQ(zbm::DefineRemoteQueue(kQmgr, "TO.QM2", "IN", "QM2", "QM2.XMIT"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.FULL", 1), 0);

  Msg plain;
  plain.data = "plain";
  plain.report = 0x08000000 | 0x00000700;
  Put("APP.ONE", plain);
  Msg grouped;
  grouped.data = "seg";
  std::memcpy(grouped.groupId, "G1", 2);
  grouped.msgFlags = 0x2 | 0x8;
  grouped.sequence = 4;
  Put("APP.ONE", grouped);
  Msg dist;
  dist.format = ZBFMT_DIST_HEADER;
  dist.data = DistributionHeader(2, 2) + "payload";
  Put("APP.ONE", dist);
  Msg cut;  // claims five records, holds two
  cut.format = ZBFMT_DIST_HEADER;
  cut.data = DistributionHeader(5, 2);
  Put("APP.ONE", cut);
  ZBRMH rmh;
  std::memset(&rmh, 0, sizeof rmh);
  std::memcpy(rmh.StrucId, "RMH ", 4);
  rmh.Version = 1;
  rmh.StrucLength = sizeof rmh;
  rmh.Encoding = 546;
  rmh.CodedCharSetId = 1208;
  std::memcpy(rmh.Format, ZBFMT_STRING, 8);
  std::memcpy(rmh.ObjectType, "FILE    ", 8);
  rmh.DataLogicalLength = 77;
  Msg ref;
  ref.format = ZBFMT_REF_MSG_HEADER;
  ref.data = Bytes(rmh);
  Put("APP.ONE", ref);
  Msg shortDead;  // a header format whose header is not there
  shortDead.format = ZBFMT_DEAD_LETTER_HEADER;
  shortDead.data = "DLH \x01";
  Put("APP.ONE", shortDead);

  // One message through a remote queue (transmission header), one that
  // could not be delivered (dead-letter header).
  char name[48];
  zbm::SetField(name, 48, kQmgr);
  ZBHCONN hconn = 0;
  ZBLONG cc = 0, rc = 0;
  ZBCONN(name, &hconn, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "TO.QM2");
  ZBMD md = zbm::NewMD();
  std::memcpy(md.Format, ZBFMT_STRING, 8);
  ZBPMO pmo = zbm::NewPMO();
  ZBPUT1(hconn, &od, &md, &pmo, 6, "remote", &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  ZBDISC(&hconn, &cc, &rc);
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.FULL", md, "first"), 0);
  ASSERT_EQ(zbm::DeliverMessage(kQmgr, "APP.FULL", md, "late"), 2053);

  const auto list = Summary("APP.ONE");
  ASSERT_EQ(list.size(), 6u);
  const auto xmit = Summary("QM2.XMIT");
  ASSERT_EQ(xmit.size(), 1u);
  const auto dlq = Summary(kDlq);
  ASSERT_EQ(dlq.size(), 1u);

  const std::vector<std::int32_t> descriptor = Range(1, 22);
  const std::vector<std::int32_t> twoReports = Join({{1}, Range(1, 22)});
  const std::vector<std::int32_t> records2 = {63, 64, 65, 68, 63, 64, 65, 68};
  const struct {
    const char* what;
    const std::string* summaryRow;
    std::vector<std::int32_t> fields;
  } cases[] = {
      {"report options in two groups", &list[0], twoReports},
      {"descriptor extension, two flag bits", &list[1], Join({descriptor, Range(33, 40), {40, 41}})},
      {"distribution header, two records", &list[2], Join({descriptor, Range(55, 58), {59, 59}, Range(60, 62),
                                                           records2})},
      {"records claimed beyond the data", &list[3], Join({descriptor, Range(55, 58), {59, 59}, Range(60, 62),
                                                          records2})},
      {"reference-message header", &list[4], Join({descriptor, Range(70, 86)})},
      {"dead-letter format without the header", &list[5], descriptor},
      {"transmission-queue header", &xmit[0], Join({descriptor, Range(42, 54)})},
      {"dead-letter header", &dlq[0], Join({descriptor, Range(23, 32)})},
  };
  std::vector<std::vector<std::string>> answers;
  for (const auto& c : cases) {
    const auto rows = Rows("QMMSG_DET", IndexOf(S(*c.summaryRow)));
    EXPECT_EQ(FieldNumbers(rows), c.fields) << c.what;
    for (const std::string& r : rows) EXPECT_EQ(D(r).status, 0) << c.what;
    answers.push_back(rows);
  }

  const auto& first = answers[0];
  EXPECT_EQ(Value(first, 1, 0), "1792");
  EXPECT_EQ(Value(first, 1, 1), "134217728");
  EXPECT_EQ(std::string(D(first[0]).parm_type), "QMMSG_DET.PARM_1");
  for (const std::string& r : first) {
    if (D(r).parm_name == 8) {
      EXPECT_EQ(D(r).parm_type[0], '\0');
    }
    if (D(r).parm_name == 9) {
      EXPECT_EQ(std::string(D(r).parm_type), "QMMSG_DET.PARM_9");
    }
    EXPECT_EQ(D(r).parm_1, 0);
    EXPECT_EQ(D(r).parm_73, 0);
  }
  EXPECT_EQ(Value(first, 7), "ZBSTR");
  EXPECT_EQ(Value(first, 10), Text(S(list[0]).msgid, 48));
  EXPECT_EQ(Value(answers[1], 37), Hex(reinterpret_cast<const unsigned char*>("G1\0\0"), 4) + std::string(40, '0'));
  EXPECT_EQ(Value(answers[1], 38), "4");
  EXPECT_EQ(Value(answers[1], 40, 0), "2");
  EXPECT_EQ(Value(answers[1], 40, 1), "8");
  EXPECT_EQ(Value(answers[2], 63, 1), "DEST.Q2");
  EXPECT_EQ(Value(answers[2], 64, 0), "QM2");
  EXPECT_EQ(Value(answers[2], 65, 1), "A1" + std::string(46, '0'));
  EXPECT_EQ(Value(answers[2], 68, 1), "257");
  EXPECT_EQ(Value(answers[4], 74), "FILE");
  EXPECT_EQ(Value(answers[4], 84), "77");
  EXPECT_EQ(Value(answers[6], 42), "IN");
  EXPECT_EQ(Value(answers[6], 43), "QM2");
  EXPECT_EQ(Value(answers[7], 23), "2053");
  EXPECT_EQ(Value(answers[7], 24), "APP.FULL");
}

TEST_F(MessageTables, detail_refuses_an_incomplete_or_inexact_index_and_reports_a_gone_message) {
  Run();
  Msg m;
  m.data = "x";
  Put("APP.ONE", m);
  const auto list = Summary("APP.ONE");
  ASSERT_EQ(list.size(), 1u);
  const auto index = IndexOf(S(list[0]));

  auto without = [&](const char* attribute) {
    std::vector<RequestCondition> c;
    for (const auto& cond : index)
      if (cond.attribute != attribute) c.push_back(cond);
    return c;
  };
  auto with = [&](RequestCondition extra) {
    auto c = index;
    c.push_back(extra);
    return c;
  };
  auto replacing = [&](const char* attribute, const std::string& value) {
    auto c = without(attribute);
    c.push_back(vog::Cond(attribute, IntfOper_EQ, value));
    return c;
  };
  const std::string msgid = Text(S(list[0]).msgid, 48);
  const struct {
    const char* what;
    std::vector<RequestCondition> conditions;
  } refused[] = {
      {"no tag", without("ZBMD_CRC")},
      // Identifiers of zero bytes would match any message: the tag alone
      // would choose. One cut to its column would name another message.
      {"message id not hexadecimal", replacing("MSGID", std::string(48, 'Z'))},
      {"correlation id too short", replacing("CORRELID", "0")},
      {"message id longer than its column", replacing("MSGID", msgid + "00")},
      {"tag not hexadecimal", replacing("ZBMD_CRC", "XYZXYZXY")},
      {"two queue names", with(vog::OrCond("QNAME", IntfOper_EQ, "APP.TWO"))},
      {"message id not equal", with(vog::Cond("MSGID", IntfOper_NE, Text(S(list[0]).msgid, 48)))},
  };
  for (const char* table : {"QMMSG_DET", "QMMSG_DATA"}) {
    for (const auto& r : refused) {
      const int before = Count("VYDMI161E");
      EXPECT_TRUE(Rows(table, r.conditions).empty()) << table << ": " << r.what;
      EXPECT_EQ(Count("VYDMI161E"), before + 1) << table << ": " << r.what;
    }
  }
  // Gone since it was listed: one status row with the reason.
  ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.ONE"), 0);
  ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.ONE"), 0);
  const auto gone = Rows("QMMSG_DET", index);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(D(gone[0]).status, 2033);
  EXPECT_EQ(D(gone[0]).parm_name, 0);
  EXPECT_EQ(Text(D(gone[0]).zbmd_crc, 8), Text(S(list[0]).zbmd_crc, 8));
}

TEST_F(MessageTables, data_dump_steps_by_whole_characters_in_each_character_set) {
  Run();
  Msg latin;  // 40 bytes in Latin-1
  latin.ccsid = 819;
  latin.data = std::string("ABCDEFGHIJKLMNOP") + "0123456789abcdef" + std::string("\0\nxyz\xE9!?", 8);
  Put("APP.ONE", latin);
  Msg utf8;  // 15 one-byte characters, then a two-byte one
  utf8.data = "abcdefghijklmno\xC3\xA9z";
  Put("APP.ONE", utf8);
  Msg ebcdic;  // the second chunk holds only bytes below 0x80 in EBCDIC
  ebcdic.ccsid = 500;
  ebcdic.data = Ebcdic("HELLO WORLD 1234  <(+&*);-/,%_>?");
  Put("APP.ONE", ebcdic);
  Msg shifted;  // one- and two-byte characters behind shift bytes
  shifted.ccsid = 930;
  ASSERT_TRUE(zbm::ConvertCcsid(kShiftedText, 1208, 930, shifted.data));
  Put("APP.ONE", shifted);
  Msg unknown;  // a character set without a converter
  unknown.ccsid = 99999;
  unknown.data = "ABCDEFGHIJ";
  Put("APP.ONE", unknown);
  const auto list = Summary("APP.ONE");
  ASSERT_EQ(list.size(), 5u);

  auto dump = Rows("QMMSG_DATA", IndexOf(S(list[0])));
  ASSERT_EQ(dump.size(), 3u);
  const char* disps[] = {"0000", "0010", "0020"};
  for (int i = 0; i < 3; ++i) {
    const auto& r = C(dump[i]);
    EXPECT_EQ(std::string(r.disp, 4), disps[i]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.char_ccsid, 819);
    EXPECT_EQ(r.cnvr_ccsid, 1208);
    EXPECT_EQ(r.cnvrt_stat, 0);
    EXPECT_EQ(std::string(r.cnvrt_data, 20), std::string(20, ' '));
    EXPECT_EQ(std::string(r.jyxpwd, 16), std::string(16, ' '));
  }
  EXPECT_EQ(std::string(C(dump[0]).char_data, 20), "*ABCDEFGHIJKLMNOP*  ");
  EXPECT_EQ(std::string(C(dump[0]).hex_data, 36), "41424344 45464748 494A4B4C 4D4E4F50 ");
  EXPECT_EQ(std::string(C(dump[0]).uchar_data, 19), "*ABCDEFGHIJKLMNOP*\0"s);
  EXPECT_EQ(std::string(C(dump[2]).char_data, 20), "*..xyz.!?        *  ");
  EXPECT_EQ(std::string(C(dump[2]).hex_data, 36), "000A7879 7AE9213F" + std::string(19, ' '));
  EXPECT_EQ(std::string(C(dump[2]).uchar_data, 12), "* \nxyz\xC3\xA9!?*\0"s) << "zero byte as blank";
  EXPECT_EQ(std::string(C(dump[2]).ucnvr_data, 12), "* \nxyz\xC3\xA9!?*\0"s) << "the converted copy";

  dump = Rows("QMMSG_DATA", IndexOf(S(list[1])));
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(std::string(C(dump[0]).char_data, 20), "*abcdefghijklmno *  ") << "15 bytes, no split";
  EXPECT_EQ(std::string(C(dump[1]).disp, 4), "000F");
  EXPECT_EQ(std::string(C(dump[1]).uchar_data, 6), "*\xC3\xA9z*\0"s);

  dump = Rows("QMMSG_DATA", IndexOf(S(list[2])));
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(C(dump[0]).char_ccsid, 500);
  EXPECT_EQ(std::string(C(dump[0]).uchar_data, 19), "*HELLO WORLD 1234*\0"s);
  EXPECT_EQ(std::string(C(dump[1]).uchar_data, 19), "*  <(+&*);-/,%_>?*\0"s);
  EXPECT_EQ(std::string(C(dump[1]).ucnvr_data, 19), "*  <(+&*);-/,%_>?*\0"s);
  EXPECT_EQ(std::string(C(dump[1]).hex_data, 8), Hex(reinterpret_cast<const unsigned char*>(
                                                          Ebcdic("  <(").data()), 4));

  // Without a converter: hex only, four bytes a row.
  // Shift states carry from chunk to chunk: every character is decoded
  // once, in order, and no chunk splits one.
  dump = Rows("QMMSG_DATA", IndexOf(S(list[3])));
  ASSERT_GE(dump.size(), 2u);
  std::string stored, converted;
  for (const std::string& r : dump) {
    const std::string u(C(r).uchar_data, 64), v(C(r).ucnvr_data, 64);
    stored += u.substr(1, u.find('*', 1) - 1);
    converted += v.substr(1, v.find('*', 1) - 1);
  }
  EXPECT_EQ(stored, kShiftedText);
  EXPECT_EQ(converted, kShiftedText);
  EXPECT_EQ(C(dump[0]).cnvr_ccsid, 1208);

  dump = Rows("QMMSG_DATA", IndexOf(S(list[4])));
  ASSERT_EQ(dump.size(), 3u);
  EXPECT_EQ(std::string(C(dump[1]).disp, 4), "0004");
  EXPECT_EQ(std::string(C(dump[2]).hex_data, 36), "494A" + std::string(32, ' '));
  for (const std::string& r : dump) {
    EXPECT_EQ(std::string(C(r).char_data, 20), std::string(20, ' '));
    EXPECT_EQ(std::string(C(r).uchar_data, 64), std::string(64, ' '));
  }

  // Descriptors only: the data is refused with one status row.
  dump = Rows("QMMSG_DATA", IndexOf(S(list[0]), "desc1"));
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_EQ(C(dump[0]).status, 9008);
  EXPECT_EQ(C(dump[0]).cnvrt_stat, -1);
  EXPECT_EQ(std::string(C(dump[0]).disp, 4), "    ");

  // A long message is shown as far as the displacement can tell (64 KiB),
  // then a status row says the rest was left out; one that ends there is
  // shown whole.
  for (const std::size_t size : {std::size_t{vyd_qmmsg_data_agent::kDumpBytes},
                                 std::size_t{vyd_qmmsg_data_agent::kDumpBytes} + 1, std::size_t{1} << 20}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.TWO"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.TWO"), 0);
    Msg big;
    big.ccsid = 819;
    big.data = std::string(size, 'x');
    Put("APP.TWO", big);
    const auto bigList = Summary("APP.TWO");
    ASSERT_EQ(bigList.size(), 1u);
    dump = Rows("QMMSG_DATA", IndexOf(S(bigList[0])));
    const std::size_t chunks = vyd_qmmsg_data_agent::kDumpBytes / vyd_qmmsg_data_agent::kChunkBytes;
    const bool cut = size > std::size_t{vyd_qmmsg_data_agent::kDumpBytes};
    ASSERT_EQ(dump.size(), chunks + (cut ? 1 : 0));
    EXPECT_EQ(std::string(C(dump[chunks - 1]).disp, 4), "FFF0");
    EXPECT_EQ(C(dump.back()).status, cut ? kVYD_AnswerCut : 0);
  }
}

// A stateful EBCDIC text whose last characters are double-byte ones ends in
// a shift-in, and shift bytes may run on in front of a character for longer
// than a row holds: each is part of the message, so the dump shows every
// byte in order, no row holds more than 16, and the text reads whole.
TEST_F(MessageTables, data_dump_shows_every_shift_byte_of_a_stateful_text) {
  Run();
  auto in930 = [](const std::string& text) {
    std::string out;
    EXPECT_TRUE(zbm::ConvertCcsid(text, 1208, 930, out));
    return out;
  };
  std::string shifts;
  for (int i = 0; i < 20; ++i) shifts += "\x0E\x0F";
  struct Case {
    const char* what;
    std::string data;
    std::string text;  // what the stored copy's rows read as
  };
  const Case cases[] = {
      {"ends in a shift-in", in930("ABC\u65E5\u672C"), "ABC\u65E5\u672C"},
      {"a long shift run in front of a character", in930("AB") + shifts + in930("C\u65E5Z"), "ABC\u65E5Z"},
      {"a long shift run at the end", in930("ABC") + shifts, "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(zbm::DeleteObject(kQmgr, zbm::ObjectKind::Queue, "APP.TWO"), 0);
    ASSERT_EQ(zbm::DefineLocalQueue(kQmgr, "APP.TWO"), 0);
    Msg m;
    m.ccsid = 930;
    m.data = c.data;
    Put("APP.TWO", m);
    const auto list = Summary("APP.TWO");
    ASSERT_EQ(list.size(), 1u);
    const auto dump = Rows("QMMSG_DATA", IndexOf(S(list[0])));
    ASSERT_FALSE(dump.empty());
    std::string hex, text;
    std::size_t at = 0;
    for (const std::string& r : dump) {
      EXPECT_EQ(C(r).status, 0);
      char disp[8];
      std::snprintf(disp, sizeof disp, "%04zX", at);
      EXPECT_EQ(std::string(C(r).disp, 4), disp);
      std::string digits;
      for (char d : std::string(C(r).hex_data, 36))
        if (d != ' ') digits += d;
      EXPECT_LE(digits.size(), 32u);
      at += digits.size() / 2;
      hex += digits;
      const std::string u(C(r).uchar_data, 64);
      text += u.substr(1, u.find('*', 1) - 1);
    }
    EXPECT_EQ(hex, Hex(reinterpret_cast<const unsigned char*>(c.data.data()), c.data.size()));
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace cycletest
