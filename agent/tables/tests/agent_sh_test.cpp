// QMQ_SH and QMCH_SH through the framework stand-in: summary and samples,
// the history limit, alias resolution, instance selection and the name
// conditions that cannot narrow the fetch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/PZMemoryManager.h"
#include "history/VYD_ChanStats.h"
#include "history/VYD_GetChannelStatistics_Data.h"
#include "history/tests/history_fixture.h"
#include "engine/VYD_FindOriginNode.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmch_sh_agent.h"
#include "tables/agents/vyd_qmq_sh_agent.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;
using histtest::Pad;

// Row columns are fixed in width and padded with blanks, so the trailing blanks are cut off here.
// An all-blank field gives an empty string: find_last_not_of returns npos, and npos + 1 wraps to
// 0.
std::string Text(const char* field, std::size_t width) {
  std::string s(field, width);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The reference points into the string's own bytes, so the sampled rows must outlive it. Keep them
// in a variable, or read the column within the same expression.
const vyd_qmq_sh_row& Q(const std::string& bytes) { return *reinterpret_cast<const vyd_qmq_sh_row*>(bytes.data()); }
const vyd_qmch_sh_row& C(const std::string& bytes) { return *reinterpret_cast<const vyd_qmch_sh_row*>(bytes.data()); }

// Points the agent's global lists and origin node at objects of this fixture, registers both
// tables and adds three queues and two channels. No samples exist until a test calls Pass.
class ShTables : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    // The lists belong to w, a member of this fixture, so TearDown has to clear these pointers
    // before w is destroyed.
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    ASSERT_EQ(vyd_qmq_sh_init(), 0u);
    ASSERT_EQ(vyd_qmch_sh_init(), 0u);
    base_ = w.AddQueue("PAY.IN");
    other_ = w.AddQueue("PAY.OUT");
    alias_ = w.AddQueue("PAY.ALIAS", 3);
    sender_ = w.AddChannel("TO.QMB", 1);
    receiver_ = w.AddChannel("FROM.P", 3);
  }
  // The framework is reset first, then the globals are cleared, and the origin node is deleted
  // last, so that its global does not point at freed memory.
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin_;
  }
  // One collection pass: queue depths and counts, and channel traffic.
  void Pass(std::int32_t depth, std::int32_t put, std::int32_t got, std::int32_t messages,
            std::time_t seconds = 60) {
    // The clock moves before anything is refreshed, so every sample of the pass belongs to the new
    // interval. A negative number of seconds turns the clock back.
    w.NextPass(seconds);
    // The put and got counts are those of this pass alone, whereas the channel status below gives
    // running totals, from which the table takes differences.
    HistoryWorld::Count(base_, put, got, depth);
    w.RefreshQueue(base_, depth, {{10, 0}, {9, 0}, {40, 80}});
    w.RefreshQueue(other_, 1);
    // The padded name under 2002 ties the alias to PAY.IN. Its own depth stays 0, so a depth taken
    // from the alias itself would show.
    w.RefreshQueue(alias_, 0, {{10, 1}, {9, 0}}, {{2002, Pad("PAY.IN", 48)}});
    for (QueueResource* q : {alias_, base_, other_}) w.Collect(q);
    w.RefreshChannel(sender_);
    HistoryWorld::Status(sender_, "qmb(1414)", "", {{1534, messages}, {1535, messages * 1024}});
    w.RefreshChannel(receiver_);
    HistoryWorld::Status(receiver_, "alpha(1)", "J1", {{1534, messages}});
    // A second instance of the same channel reports twice the first one's count, so a mix-up of
    // the two shows in the totals.
    HistoryWorld::Status(receiver_, "beta(2)", "J2", {{1534, 2 * messages}});
    w.Collect(receiver_);
    w.Collect(sender_);
    w.queues.CleanUp(w.manager);
    w.channels.CleanUp(w.manager);
  }
  static std::vector<std::string> Sample(const char* table, std::vector<RequestCondition> conditions) {
    vog::TestRequest::Options options;
    options.conditions = std::move(conditions);
    vog::TestRequest request(table, options);
    // EXPECT and not ASSERT: a fatal gtest assertion returns without a value, which a function
    // with a result cannot do.
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }

  HistoryWorld w;
  VYD_Originnode_Data* origin_ = nullptr;
  QueueResource* base_ = nullptr;
  QueueResource* other_ = nullptr;
  QueueResource* alias_ = nullptr;
  ChannelResource* sender_ = nullptr;
  ChannelResource* receiver_ = nullptr;
};

TEST_F(ShTables, qmq_sh_summary_first_then_samples_newest_first) {
  // The first pass only sets the starting point. Its sample has no interval, so the summary covers
  // two minutes and not three.
  Pass(100, 0, 0, 1);
  Pass(100, 300, 0, 2);
  Pass(50, 0, 150, 3);
  auto rows = Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Text(Q(rows[0]).originnode, 128), "QM1::ZB");
  EXPECT_EQ(Text(Q(rows[0]).qmname, 48), "QM1");
  EXPECT_EQ(Text(Q(rows[0]).host_name, 48), "host01");
  EXPECT_EQ(Text(Q(rows[0]).qname, 48), "PAY.IN");
  EXPECT_EQ(std::string(Q(rows[0]).sdate_time, 16), std::string(16, '0'));
  // Intervals are in hundredths of a second: 2 x 60 s gives 12000.
  EXPECT_EQ(Q(rows[0]).int_time, 12000);
  EXPECT_EQ(Q(rows[0]).msgsput, 300);
  EXPECT_EQ(Q(rows[0]).msgsread, 150);
  EXPECT_EQ(Q(rows[1]).qcurdep, 50);
  EXPECT_EQ(Q(rows[1]).qreadrate, 25) << "150 got in a minute: 2.5 a second";
  EXPECT_EQ(Q(rows[1]).qtimezero, 2000) << "50 messages at 2.5 a second: 20 s";
  // 50 messages of a possible 5000 are 1 percent, shown in tenths as 10. The 80 refreshed in Pass
  // shows as 800 in the same way.
  EXPECT_EQ(Q(rows[1]).qpctfull, 10);
  EXPECT_EQ(Q(rows[1]).qdepthrpct, 800);
  // 300 put in 60 s are 5 a second, or 50 in tenths.
  EXPECT_EQ(Q(rows[2]).qputrate, 50);
  // Nothing was got in this interval, so there is no time to empty, and a negative code takes its
  // place.
  EXPECT_EQ(Q(rows[2]).qtimezero, -3);
  // 4900 free places filling at 300 messages per 6000 hundredths take 98000 hundredths, or 980 s.
  EXPECT_EQ(Q(rows[2]).qtimefull, (5000 - 100) * 6000 / 300);
  // The oldest sample has no earlier one to measure from. Without an interval neither time can be
  // worked out, and both show -4.
  EXPECT_EQ(Q(rows[3]).int_time, 0);
  EXPECT_EQ(Q(rows[3]).qtimezero, -4);
  EXPECT_EQ(Q(rows[3]).qtimefull, -4);
  EXPECT_EQ(std::string(Q(rows[0]).pageset_id, 4), "00  ");
}

TEST_F(ShTables, qmq_sh_caps_at_the_history_limit) {
  w.queues.Settings().aggrHist = 3;
  w.queues.Settings().history = 1;
  // The depth numbers the passes from 0 to 4, so the three samples kept must show 4, 3 and 2.
  for (int i = 0; i < 5; ++i) Pass(i, 1, 0, 1);
  auto rows = Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Q(rows[1]).qcurdep, 4);
  EXPECT_EQ(Q(rows[3]).qcurdep, 2);
}

TEST_F(ShTables, qmq_sh_alias_answers_with_its_base_queue) {
  Pass(7, 1, 0, 1);
  Pass(9, 1, 0, 1);
  vog::TestRequest::Options options;
  options.conditions = {vog::Cond("QNAME", IntfOper_EQ, "PAY.ALIAS")};
  vog::TestRequest request("QMQ_SH", options);
  // One open request is sampled twice, so resolving the alias for the first sample must leave the
  // request able to resolve it again.
  for (int sample = 0; sample < 2; ++sample) {
    auto rows = request.Sample();
    ASSERT_EQ(rows.size(), 3u) << "sample " << sample;
    // The row keeps the name that was asked for, while its values come from PAY.IN: depth 9, not
    // the alias's 0.
    EXPECT_EQ(Text(Q(rows[1]).qname, 48), "PAY.ALIAS");
    EXPECT_EQ(Q(rows[1]).qcurdep, 9);
    EXPECT_EQ(Q(rows[1]).qtype, 1) << "the base queue's record";
  }
}

TEST_F(ShTables, qmq_sh_name_conditions) {
  Pass(1, 0, 0, 1);
  EXPECT_TRUE(Sample("QMQ_SH", {}).empty()) << "no QNAME: no rows";
  EXPECT_TRUE(Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "NO.SUCH")}).empty());
  // Conditions that cannot name one queue fetch all; the filter selects.
  auto ne = Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_NE, "PAY.IN")});
  std::set<std::string> names;
  for (const auto& r : ne) names.insert(Text(Q(r).qname, 48));
  // PAY.ALIAS satisfies the NE condition too, yet it adds no rows of its own when all queues are
  // fetched.
  EXPECT_EQ(names, (std::set<std::string>{"PAY.OUT"}));
  auto either = Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN"),
                                  vog::OrCond("QNAME", IntfOper_EQ, "PAY.OUT")});
  names.clear();
  for (const auto& r : either) names.insert(Text(Q(r).qname, 48));
  EXPECT_EQ(names, (std::set<std::string>{"PAY.IN", "PAY.OUT"}));
  RequestCondition scan = vog::Cond("QNAME", IntfOper_EQ, "PAY.IN");
  scan.functionCode = 6;
  EXPECT_FALSE(Sample("QMQ_SH", {scan}).empty()) << "a function code does not pre-filter";
}

TEST_F(ShTables, qmch_sh_instances_and_conditions) {
  Pass(1, 0, 0, 10);
  Pass(1, 0, 0, 25);
  Pass(1, 0, 0, 45);
  auto all = Sample("QMCH_SH", {});
  // One sender and two receiver instances, each with a summary and three samples.
  EXPECT_EQ(all.size(), 3u * 4u) << "every instance without CHNAME";
  auto receivers = Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_EQ, "FROM.P")});
  ASSERT_EQ(receivers.size(), 8u);
  auto beta = Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_EQ, "FROM.P"),
                                 vog::Cond("CHCONNAM", IntfOper_EQ, "beta(2)")});
  ASSERT_EQ(beta.size(), 4u);
  EXPECT_EQ(Text(C(beta[0]).chconnam, 264), "beta(2)");
  EXPECT_EQ(Text(C(beta[0]).chname, 20), "FROM.P");
  EXPECT_EQ(Text(C(beta[0]).host_name, 48), "host01");
  EXPECT_EQ(Text(C(beta[0]).qmname, 48), "QM1");
  EXPECT_EQ(std::string(C(beta[0]).sdate_time, 16), std::string(16, '0'));
  // The running totals of beta are 20, 50 and 90. The first is the starting point and counts as no
  // traffic, so the samples hold 0, 30 and 40, and the summary 70.
  EXPECT_EQ(C(beta[0]).chmsgs, 2 * (15 + 20)) << "summary of the listed rows";
  EXPECT_EQ(C(beta[1]).chmsgs, 40);
  auto sender = Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_EQ, "TO.QMB")});
  ASSERT_EQ(sender.size(), 4u);
  EXPECT_EQ(C(sender[1]).int_time, 6000);
  // Rates are in hundredths of a kB a second: 20 kB in 60 s is 0.33, shown as 33.
  EXPECT_EQ(C(sender[1]).chrate, 20 * 1024 * 10000 / (6000 * 1024)) << "20 kB in a minute";
  EXPECT_EQ(C(sender[1]).stcomprate, -1);
  // A condition that cannot narrow the fetch lets the filter choose.
  auto ne = Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_NE, "FROM.P")});
  ASSERT_EQ(ne.size(), 4u);
  EXPECT_EQ(Text(C(ne[0]).chname, 20), "TO.QMB");
}

// Counts near 2^31 and 2^32 add up in 64 bits: the summary row shows them
// capped, its rates come from the whole sums, and a clock set back gives no
// negative interval or time.
TEST_F(ShTables, summaries_and_rates_hold_counts_past_32_bits) {
  Pass(100, 0, 0, 1);
  Pass(100, 2000000000, 0, 1);
  Pass(100, 2000000000, 0, 1);
  auto queue = Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")});
  ASSERT_EQ(queue.size(), 4u);
  EXPECT_EQ(Q(queue[0]).msgsput, 2147483647) << "4e9 put, capped rather than wrapped";
  EXPECT_EQ(Q(queue[0]).int_time, 12000);
  // Worked out from the capped 2147483647, this rate would be 178956970 instead.
  EXPECT_EQ(Q(queue[0]).qputrate, 333333333) << "4e9 in two minutes, in tenths a second";
  EXPECT_EQ(Q(queue[1]).msgsput, 2000000000);
  EXPECT_EQ(Q(queue[1]).qputrate, 333333333);
  Pass(100, 2147483647, 0, 1);
  // 2147483647 x 10 / 60 is 357913941, and the product needs more than 32 bits. The temporary rows
  // live until the end of the full expression, so the reference holds while the column is read.
  EXPECT_EQ(Q(Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")})[1]).qputrate, 357913941);
  Pass(100, 0, 5, 1, -60);  // the clock set back a minute
  auto back = Sample("QMQ_SH", {vog::Cond("QNAME", IntfOper_EQ, "PAY.IN")});
  EXPECT_EQ(Q(back[1]).int_time, 0);
  EXPECT_EQ(Q(back[1]).qtimezero, -4);
  // Five messages were got, but an interval of 0 gives a rate of 0 and not a division by zero.
  EXPECT_EQ(Q(back[1]).qreadrate, 0);

  // A sender whose raw byte counter passes 2^31 and 2^32: 1.5e9 bytes a pass.
  ChannelResource* big = w.AddChannel("TO.BIG", 1);
  const std::int64_t raw[] = {0, 1500000000, 3000000000, 4500000000};
  for (std::int64_t bytes : raw) {
    w.NextPass();
    w.RefreshChannel(big);
    // The cast through 32 unsigned bits makes the counter wrap: 3000000000 is stored as
    // -1294967296 and 4500000000 as 205032704. Their difference modulo 2^32 is still 1500000000.
    HistoryWorld::Status(big, "big(1414)", "", {{1535, static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes))}});
    w.Collect(big);
    w.channels.CleanUp(w.manager);
  }
  auto sender = Sample("QMCH_SH", {vog::Cond("CHNAME", IntfOper_EQ, "TO.BIG")});
  ASSERT_EQ(sender.size(), 5u);
  EXPECT_EQ(C(sender[1]).chabysnt, 1500000000);
  EXPECT_EQ(C(sender[2]).chabysnt, 1500000000) << "a counter that wrapped still grew";
  EXPECT_NEAR(C(sender[1]).chrate, 2441406, 2) << "1.5e9 bytes in a minute";
  EXPECT_EQ(C(sender[0]).chabysnt, 2147483647) << "4.5e9 bytes, capped rather than wrapped";
  // Here the first sample counts a minute too, though it carries no bytes. The rate is therefore
  // 4.5e9 x 10000 / (24000 x 1024), about 1831054.
  EXPECT_EQ(C(sender[0]).int_time, 4 * 6000);
  EXPECT_NEAR(C(sender[0]).chrate, 1831054, 2) << "rate of the whole 4.5e9 bytes";
}

// Many channel instances: a request without a channel name answers every
// instance's history, in list order, while holding one instance's copy at a
// time, not a copy of every instance's history at once.
TEST_F(ShTables, qmch_sh_answers_many_instances_in_turn_without_a_copy_of_all_at_once) {
  w.channels.Settings().sampleInterval = 60;
  constexpr int kInstances = 300;
  constexpr int kSamples = 2;
  std::vector<ChannelResource*> channels;
  for (int i = 0; i < kInstances; ++i) channels.push_back(w.AddChannel("TO.C" + std::to_string(i), 1));
  for (int pass = 1; pass <= kSamples; ++pass) {
    w.NextPass();
    for (ChannelResource* c : channels) {
      w.RefreshChannel(c);
      HistoryWorld::Status(c, "qmb(1414)", "", {{1534, 10 * pass}});
      w.Collect(c);
    }
    w.channels.CleanUp(w.manager);
  }

  // The counters are reset once the 300 histories exist, so the high-water mark covers only
  // opening and sampling the request. It is read before the request closes.
  PZMemoryManager::resetCounters();
  vog::TestRequest request("QMCH_SH", {});
  ASSERT_TRUE(request.ok());
  const std::vector<std::string> rows = request.Sample();
  const std::uint32_t peak = PZMemoryManager::highWater();

  // The rows are what a copy of the whole list gave: each instance in list
  // order, its summary row first, then its samples newest first.
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kInstances) * (kSamples + 1));
  std::set<std::string> names;
  for (int i = 0; i < kInstances; ++i) {
    const vyd_qmch_sh_row& first = C(rows[static_cast<std::size_t>(i) * (kSamples + 1)]);
    const std::string name = Text(first.chname, sizeof first.chname);
    // Together with the exact row count of 900, names that never repeat prove that each of the 300
    // instances answered once.
    EXPECT_TRUE(names.insert(name).second) << name << " answered twice";
    for (int k = 0; k <= kSamples; ++k) {
      const vyd_qmch_sh_row& r = C(rows[static_cast<std::size_t>(i) * (kSamples + 1) + k]);
      ASSERT_EQ(Text(r.chname, sizeof r.chname), name);
      // Sixteen '0' characters mark a summary row. The comparison works both ways: the first row
      // of a block must have them, and a sample must not.
      EXPECT_EQ(std::string(r.sdate_time, 16) == std::string(16, '0'), k == 0);
    }
  }
  // One instance's copy (its record and entries) at a time, with room to
  // spare, and nowhere near every instance's.
  const std::size_t oneInstance =
      sizeof(VYD_GetChannelStatistics_Data) + (kSamples + 1) * sizeof(VYD_ChanStats);
  EXPECT_LT(peak, 8 * oneInstance) << "peak " << peak << " bytes, one instance " << oneInstance;
}

}  // namespace
