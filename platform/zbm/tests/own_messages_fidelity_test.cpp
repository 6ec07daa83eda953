// What the queue manager itself puts (events, accounting, statistics,
// channel deliveries) follows what really happened to it: refused by the
// queues that refuse puts, written when connections end however they end,
// counted in the interval a call happened in, and per channel instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.h"
#include "win/registry.h"
#include "zbm/admin.h"
#include "zbm/installation.h"
#include "zbm/internal.h"
#include "zbm/pcf.h"

namespace {

using zbm::ObjectKind;

std::vector<zbm::pcf::Message> Pcf(const std::string& qmgr, const std::string& queue) {
  std::vector<zbm::pcf::Message> out;
  auto contents = zbm::QueueContents(qmgr, queue);
  if (!contents) return out;
  for (const auto& m : *contents) {
    zbm::pcf::Message d;
    if (zbm::pcf::Decode(m.data.data(), m.data.size(), false, d)) out.push_back(d);
  }
  return out;
}

size_t Stored(const std::string& qmgr, const std::string& queue) {
  auto c = zbm::QueueContents(qmgr, queue);
  return c ? c->size() : 0;
}

const char* const kQmgrEvents = "SYSTEM.ADMIN.QMGR.EVENT";
const char* const kAccounting = "SYSTEM.ADMIN.ACCOUNTING.QUEUE";
const char* const kStatistics = "SYSTEM.ADMIN.STATISTICS.QUEUE";

// The message and byte counts of channel CLIENTS in the statistics records
// written since the last look.
std::vector<std::pair<int32_t, int64_t>> ClientChannelCounts(size_t& looked) {
  std::vector<std::pair<int32_t, int64_t>> out;
  auto stats = Pcf("QM1", kStatistics);
  for (size_t i = std::exchange(looked, stats.size()); i < stats.size(); ++i) {
    for (const auto& p : stats[i].params) {
      if (p.type != zbm::pcf::kGroup || p.id != 8012) continue;
      zbm::pcf::Message g;
      g.params = p.group;
      if (g.Find(3501)->text.rfind("CLIENTS ", 0) == 0) out.emplace_back(g.Find(728)->value, g.Find(746)->value64);
    }
  }
  return out;
}

class OwnMessages : public ZbmTest {
 public:
  void SetUp() override {
    ZbmTest::SetUp();
    for (const char* q : {kQmgrEvents, kAccounting, kStatistics}) ASSERT_EQ(zbm::DefineLocalQueue("QM1", q), 0);
    ASSERT_EQ(zbm::DefineLocalQueue("QM1", "Q.NOPUT"), 0);
    ASSERT_EQ(zbm::SetAttribute("QM1", ObjectKind::Queue, "Q.NOPUT", ZBIA_INHIBIT_PUT, 1), 0);
  }
  void QmgrAttr(int32_t id, int32_t v) { ASSERT_EQ(zbm::SetAttribute("QM1", ObjectKind::Queue, "", id, v), 0); }
  void InhibitPuts(const char* queue) {
    ASSERT_EQ(zbm::SetAttribute("QM1", ObjectKind::Queue, queue, ZBIA_INHIBIT_PUT, 1), 0);
  }
  // A put-one to the put-inhibited queue: refused, and an inhibit event.
  Result PutToInhibited() {
    ZBOD od = zbm::NewOD(ZBOT_Q, "Q.NOPUT");
    ZBMD md = zbm::NewMD();
    ZBPMO pmo = zbm::NewPMO();
    Result r;
    ZBPUT1(hc, &od, &md, &pmo, 1, "x", &r.cc, &r.rc);
    return r;
  }
};

// An event, an accounting record or a statistics record is lost when its
// queue refuses puts; the same queue takes them again once it allows puts.
TEST_F(OwnMessages, put_inhibited_queues_take_none_of_the_queue_managers_messages) {
  QmgrAttr(48, 1);   // inhibit events
  QmgrAttr(127, 1);  // API statistics
  QmgrAttr(133, 1);  // API accounting
  InhibitPuts(kQmgrEvents);
  InhibitPuts(kAccounting);
  InhibitPuts(kStatistics);
  EXPECT_EQ(PutToInhibited(), (Result{ZBCC_FAILED, ZBRC_PUT_INHIBITED}));
  ZBHCONN other = Connect();
  ZBLONG cc, rc;
  ZBDISC(&other, &cc, &rc);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  EXPECT_EQ(Stored("QM1", kQmgrEvents), 0u);
  EXPECT_EQ(Stored("QM1", kAccounting), 0u);
  EXPECT_EQ(Stored("QM1", kStatistics), 0u);
  zbm::pcf::Message ev;
  ev.header.type = zbm::pcf::kEvent;
  EXPECT_EQ(zbm::PutEventMessage("QM1", kQmgrEvents, ev), ZBRC_PUT_INHIBITED);

  ASSERT_EQ(zbm::SetAttribute("QM1", ObjectKind::Queue, kQmgrEvents, ZBIA_INHIBIT_PUT, 0), 0);
  PutToInhibited();
  ASSERT_EQ(Pcf("QM1", kQmgrEvents).size(), 1u);
  EXPECT_EQ(Pcf("QM1", kQmgrEvents)[0].header.reason, ZBRC_PUT_INHIBITED);
}

// A connection the queue manager ends (stop) or that goes without
// disconnecting (lost link) still has its accounting written, naming how it
// ended; its later disconnect writes nothing more. The stop also ends the
// statistics interval.
TEST_F(OwnMessages, connections_ended_without_disconnect_write_their_accounting) {
  QmgrAttr(133, 1);
  QmgrAttr(127, 1);
  ZBHCONN lost = Connect();
  ASSERT_NE(lost, 0);
  zbm::detail::BreakConnection(lost);
  auto acct = Pcf("QM1", kAccounting);
  ASSERT_EQ(acct.size(), 1u);
  ASSERT_NE(acct[0].Find(716), nullptr);
  EXPECT_EQ(acct[0].Find(716)->value, 1);  // implicit: the application never disconnected
  ZBLONG cc, rc;
  ZBDISC(&lost, &cc, &rc);
  EXPECT_EQ(Stored("QM1", kAccounting), 1u);

  const size_t statsBefore = Stored("QM1", kStatistics);
  ASSERT_EQ(zbm::SetQueueManagerState("QM1", zbm::QmgrState::Stopped), 0);
  acct = Pcf("QM1", kAccounting);
  ASSERT_EQ(acct.size(), 2u);  // the fixture's connection, ended by the queue manager
  EXPECT_EQ(acct[1].Find(716)->value, 2);
  auto stats = Pcf("QM1", kStatistics);
  ASSERT_EQ(stats.size(), statsBefore + 1);
  const auto* disconnects = stats.back().Find(714);
  ASSERT_NE(disconnects, nullptr);
  EXPECT_EQ(disconnects->ints, (std::vector<int32_t>{0, 1, 1}));
  ZBDISC(&hc, &cc, &rc);
  hc = 0;
  EXPECT_EQ(Stored("QM1", kAccounting), 2u);
}

// A call made after the statistics interval ended belongs to the next one.
TEST_F(OwnMessages, a_call_after_the_interval_end_counts_in_the_next_interval) {
  QmgrAttr(127, 1);
  QmgrAttr(131, 1);  // one-second interval
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);  // a fresh interval starts now
  const size_t first = Stored("QM1", kStatistics);
  ZBHOBJ h = Open("Q1", ZBOO_OUTPUT);
  ASSERT_NE(h, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  ASSERT_EQ(Put(h, "late"), (Result{0, 0}));
  auto stats = Pcf("QM1", kStatistics);
  ASSERT_EQ(stats.size(), first + 1);  // the interval with the open, written by the put
  EXPECT_EQ(stats.back().Find(735)->ints, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(stats.back().Find(733)->ints[0], 1);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  stats = Pcf("QM1", kStatistics);
  EXPECT_EQ(stats.back().Find(735)->ints, (std::vector<int32_t>{1, 0}));
  Close(h);
}

// Channel statistics report each instance's own traffic since the last
// statistics, whatever instances came or went in between.
TEST_F(OwnMessages, channel_statistics_follow_instances_not_positions) {
  QmgrAttr(129, 1);
  auto instance = [](const char* name, int32_t messages) {
    zbm::AttrMap a = zbm::detail::ChannelStatusDefaults();
    a[3501] = std::string(name);
    a[1534] = messages;
    a[1535] = messages * 10;
    return a;
  };
  ASSERT_EQ(zbm::AddChannelStatus("QM1", instance("CH.A", 10)), 0);
  ASSERT_EQ(zbm::AddChannelStatus("QM1", instance("CH.B", 3)), 0);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  ASSERT_EQ(zbm::ClearChannelStatus("QM1", "CH.A"), 0);
  ASSERT_EQ(zbm::AddChannelStatus("QM1", instance("CH.C", 2)), 0);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  auto stats = Pcf("QM1", kStatistics);
  ASSERT_FALSE(stats.empty());
  std::map<std::string, std::pair<int32_t, int64_t>> seen;
  for (const auto& p : stats.back().params) {
    if (p.type != zbm::pcf::kGroup || p.id != 8012) continue;
    zbm::pcf::Message g;
    g.params = p.group;
    std::string name = g.Find(3501)->text;
    name.erase(name.find_last_not_of(' ') + 1);
    seen[name] = {g.Find(728)->value, g.Find(746)->value64};
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen["CH.B"], (std::pair<int32_t, int64_t>{0, 0}));
  EXPECT_EQ(seen["CH.C"], (std::pair<int32_t, int64_t>{2, 20}));
}

// A channel's message count goes as the 32 bits a queue manager sends,
// read unsigned: past 2^31 it is not cut to the largest signed number, and
// all ones (which says "not available") is stepped over.
TEST_F(OwnMessages, channel_statistics_send_message_counts_as_their_32_bits) {
  QmgrAttr(129, 1);
  const struct {
    const char* channel;
    uint32_t messages;
    uint32_t sent;
  } cases[] = {{"CH.SMALL", 5, 5}, {"CH.BIG", 3000000000u, 3000000000u}, {"CH.ALL.ONES", 0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    zbm::AttrMap a = zbm::detail::ChannelStatusDefaults();
    a[3501] = std::string(c.channel);
    a[1534] = static_cast<int32_t>(c.messages);
    ASSERT_EQ(zbm::AddChannelStatus("QM1", a), 0);
  }
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  auto stats = Pcf("QM1", kStatistics);
  ASSERT_FALSE(stats.empty());
  std::map<std::string, uint32_t> sent;
  for (const auto& p : stats.back().params) {
    if (p.type != zbm::pcf::kGroup || p.id != 8012) continue;
    zbm::pcf::Message g;
    g.params = p.group;
    std::string name = g.Find(3501)->text;
    name.erase(name.find_last_not_of(' ') + 1);
    sent[name] = static_cast<uint32_t>(g.Find(728)->value);
  }
  for (const auto& c : cases) EXPECT_EQ(sent[c.channel], c.sent) << c.channel;
}

// A client instance ends with its last conversation; what it did since the
// last statistics is still in the next record, and only there.
TEST_F(OwnMessages, channel_statistics_report_a_client_instance_that_ended) {
  QmgrAttr(129, 1);
  ASSERT_EQ(zbm::DefineObject("QM1", ObjectKind::Channel, "CLIENTS", {{1511, 7}}), 0);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  size_t looked = Stored("QM1", kStatistics);
  auto clientGroups = [&looked] { return ClientChannelCounts(looked); };
  ZBHCONN client = Connect();
  ASSERT_EQ(zbm::ConnectAsClient(client, "CLIENTS", "10.1.1.1"), 0);
  ZBHOBJ q = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED, nullptr, client);
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
  ZBLONG cc, rc;
  ZBPUT(client, q, &md, &pmo, 10, "0123456789", &cc, &rc);
  ASSERT_EQ(cc, 0);
  md = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT, 0);
  char buffer[16];
  ZBLONG length = 0;
  ZBGET(client, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBDISC(&client, &cc, &rc);
  ASSERT_EQ(cc, 0);

  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  EXPECT_EQ(clientGroups(), (std::vector<std::pair<int32_t, int64_t>>{{2, 20}})) << "two calls, ten bytes each way";
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  EXPECT_TRUE(clientGroups().empty()) << "an ended instance is reported once";
}

// Two instances from one partner: when the first ends, the second's counts
// are still measured from its own counters at the last statistics.
TEST_F(OwnMessages, channel_statistics_keep_each_instance_after_a_sibling_ended) {
  QmgrAttr(129, 1);
  ASSERT_EQ(zbm::DefineObject("QM1", ObjectKind::Channel, "CLIENTS", {{1511, 7}, {1615, 1}}), 0);
  ZBHCONN first = Connect(), second = Connect();
  ASSERT_EQ(zbm::ConnectAsClient(first, "CLIENTS", "10.1.1.1"), 0);
  ASSERT_EQ(zbm::ConnectAsClient(second, "CLIENTS", "10.1.1.1"), 0);  // one conversation each
  ZBHOBJ q = Open("Q1", ZBOO_OUTPUT | ZBOO_INPUT_SHARED, nullptr, second);
  ZBLONG cc, rc;
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
  ZBPUT(second, q, &md, &pmo, 10, "0123456789", &cc, &rc);
  ASSERT_EQ(cc, 0);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  size_t looked = Stored("QM1", kStatistics);
  md = zbm::NewMD();
  ZBGMO gmo = zbm::NewGMO(ZBGMO_NO_SYNCPOINT, 0);
  char buffer[16];
  ZBLONG length = 0;
  ZBGET(second, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBDISC(&first, &cc, &rc);
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  auto counts = ClientChannelCounts(looked);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::pair<int32_t, int64_t>>{{0, 0}, {1, 10}}))
      << "the ended instance did nothing; the other made one call of ten bytes";
  ZBDISC(&second, &cc, &rc);
}

// Each instance's statistics name the connection it serves: two instances
// of one receiver from two partners are told apart; an instance that names
// none takes its definition's.
TEST_F(OwnMessages, channel_statistics_name_each_instances_connection) {
  QmgrAttr(129, 1);
  ASSERT_EQ(zbm::DefineObject("QM1", ObjectKind::Channel, "RCV.A", {{1511, 3}}), 0);
  ASSERT_EQ(zbm::DefineObject("QM1", ObjectKind::Channel, "SND.B",
                              {{1511, 1}, {3506, std::string("hostb(1414)")}}),
            0);
  const struct {
    const char* channel;
    const char* instanceConname;
    const char* reported;
  } cases[] = {{"RCV.A", "10.0.0.1", "10.0.0.1"}, {"RCV.A", "10.0.0.2", "10.0.0.2"}, {"SND.B", "", "hostb(1414)"}};
  for (const auto& c : cases) {
    zbm::AttrMap a = zbm::detail::ChannelStatusDefaults();
    a[3501] = std::string(c.channel);
    a[3506] = std::string(c.instanceConname);
    ASSERT_EQ(zbm::AddChannelStatus("QM1", a), 0);
  }
  ASSERT_EQ(zbm::WriteAccountingStatistics("QM1"), 0);
  auto stats = Pcf("QM1", kStatistics);
  ASSERT_FALSE(stats.empty());
  std::vector<std::string> reported;
  for (const auto& p : stats.back().params) {
    if (p.type != zbm::pcf::kGroup || p.id != 8012) continue;
    zbm::pcf::Message g;
    g.params = p.group;
    std::string conname = g.Find(3506)->text;
    conname.erase(conname.find_last_not_of(' ') + 1);
    reported.push_back(conname);
  }
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.reported);
  std::sort(reported.begin(), reported.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reported, expected);
}

// A message a channel brings for a queue that refuses it reaches the
// dead-letter queue behind a header that says why, as any arriving message.
TEST(OwnMessagesChannels, channel_delivery_to_a_put_inhibited_queue_is_dead_lettered_with_its_reason) {
  zbm::Reset();
  win::registry_reset();
  std::string err;
  ASSERT_EQ(zbm::StartInstallation(&err), 0) << err;
  ASSERT_EQ(zbm::SetAttribute("QM2", ObjectKind::Queue, "APP.IN", ZBIA_INHIBIT_PUT, 1), 0);
  const size_t dlqBefore = Stored("QM2", "SYSTEM.DEAD.LETTER.QUEUE");
  ZBHCONN h = 0;
  ZBLONG cc, rc;
  char qm[48];
  zbm::SetField(qm, "SAMPLE.QM");
  ZBCONN(qm, &h, &cc, &rc);
  ASSERT_EQ(cc, 0);
  ZBOD od = zbm::NewOD(ZBOT_Q, "QM2.APP.IN");
  ZBMD md = zbm::NewMD();
  ZBPMO pmo = zbm::NewPMO(ZBPMO_NO_SYNCPOINT);
  ZBPUT1(h, &od, &md, &pmo, 5, "hello", &cc, &rc);
  ASSERT_EQ(cc, 0) << rc;
  ASSERT_EQ(zbm::RunChannels("SAMPLE.QM"), 0);
  auto dlq = zbm::QueueContents("QM2", "SYSTEM.DEAD.LETTER.QUEUE");
  ASSERT_TRUE(dlq);
  ASSERT_EQ(dlq->size(), dlqBefore + 1);
  const auto& dead = dlq->back();
  EXPECT_EQ(std::string(dead.md.Format, 8), std::string(ZBFMT_DEAD_LETTER_HEADER, 8));
  ASSERT_GE(dead.data.size(), sizeof(ZBDLH) + 5);
  ZBDLH dlh;
  std::memcpy(&dlh, dead.data.data(), sizeof dlh);
  EXPECT_EQ(dlh.Reason, ZBRC_PUT_INHIBITED);
  EXPECT_EQ(zbm::FieldText(dlh.DestQName), "APP.IN");
  EXPECT_EQ(std::string(dead.data.end() - 5, dead.data.end()), "hello");
  ZBDISC(&h, &cc, &rc);
  zbm::Reset();
}

}  // namespace
