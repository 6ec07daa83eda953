// Counters a queue manager sends in ordinary misbehaviour, read back through
// QMCH_SH and QMQ_SH: channel counters that fall between two samples
// (a batch completes, counts start over without a new start time), wrap
// past 2^32 or are not available (-1), and reset-statistics counts past
// 2^31 or of -1. No count or rate becomes huge or negative.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/VYD_FindOriginNode.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_StatisticsLists.h"
#include "tables/agents/vyd_qmch_sh_agent.h"
#include "tables/agents/vyd_qmq_sh_agent.h"
#include "vog/harness.h"

namespace {

using histtest::HistoryWorld;

const vyd_qmq_sh_row& Q(const std::string& bytes) { return *reinterpret_cast<const vyd_qmq_sh_row*>(bytes.data()); }
const vyd_qmch_sh_row& C(const std::string& bytes) { return *reinterpret_cast<const vyd_qmch_sh_row*>(bytes.data()); }

// A raw 32-bit counter as the queue manager sends it.
constexpr std::int32_t Raw(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

class CounterTables : public ::testing::Test {
 protected:
  void SetUp() override {
    vog::ResetForTest();
    origin_ = new VYD_Originnode_Data("QM1", "host01", 11, 1, 437);
    VYD_SetOriginNode(origin_);
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    ASSERT_EQ(vyd_qmq_sh_init(), 0u);
    ASSERT_EQ(vyd_qmch_sh_init(), 0u);
    w.channels.Settings().sampleInterval = 60;
  }
  void TearDown() override {
    vog::ResetForTest();
    VYD_SetStatisticsLists(nullptr, nullptr, nullptr);
    VYD_SetOriginNode(nullptr);
    delete origin_;
  }
  // One pass in which the sender reports these raw counters.
  void SenderPass(ChannelResource* c, histtest::Ints counters) {
    w.NextPass();
    w.RefreshChannel(c);
    HistoryWorld::Status(c, "qmb(1414)", "", counters);
    w.Collect(c);
    w.channels.CleanUp(w.manager);
  }
  static std::vector<std::string> Sample(const char* table, const char* column, const std::string& name) {
    vog::TestRequest::Options options;
    options.conditions = {vog::Cond(column, IntfOper_EQ, name.c_str())};
    vog::TestRequest request(table, options);
    EXPECT_TRUE(request.ok());
    return request.Sample();
  }

  HistoryWorld w;
  VYD_Originnode_Data* origin_ = nullptr;
};

// Two samples of one running sender (same start date and time) and what the
// newest row shows for each counter.
TEST_F(CounterTables, channel_counters_that_fall_or_are_missing_give_no_huge_growth) {
  struct Case {
    const char* name;
    std::int32_t parameter;  // the counter's reply parameter
    std::int32_t before;
    std::int32_t after;
    std::int32_t shown;
    std::int32_t vyd_qmch_sh_row::*column;
  } cases[] = {
      // The stand-in, like a queue manager, sets the current batch's count
      // back to 0 when the batch completes.
      {"batch_completed", 1531, 5, 0, 0, &vyd_qmch_sh_row::chcurmsgs},
      {"counts_started_over", 1534, 150, 20, 20, &vyd_qmch_sh_row::chmsgs},
      {"bytes_started_over", 1535, 2000000000, 3000, 3000, &vyd_qmch_sh_row::chabysnt},
      {"grew", 1534, 150, 180, 30, &vyd_qmch_sh_row::chmsgs},
      {"wrapped_past_2_32", 1535, Raw(4294967000LL), 200, 496, &vyd_qmch_sh_row::chabysnt},
      {"grew_past_2_31", 1535, 2147483000, Raw(2147484000LL), 1000, &vyd_qmch_sh_row::chabysnt},
      {"became_not_available", 1534, 150, -1, 0, &vyd_qmch_sh_row::chmsgs},
      {"was_not_available", 1534, -1, 100, 0, &vyd_qmch_sh_row::chmsgs},
  };
  w.NextPass();  // the agent's first pass is behind it
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "TO.C" + std::to_string(++n);
    ChannelResource* channel = w.AddChannel(name, 1);
    SenderPass(channel, {{c.parameter, c.before}});
    SenderPass(channel, {{c.parameter, c.after}});
    auto rows = Sample("QMCH_SH", "CHNAME", name);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(C(rows[1]).*c.column, c.shown);
    EXPECT_EQ(C(rows[1]).int_time, 6000);
    EXPECT_GE(C(rows[1]).chrate, 0);
  }
}

// A channel first seen after the agent's first pass shows its whole count,
// but a counter that is not available counts nothing.
TEST_F(CounterTables, first_sample_of_a_late_channel_shows_no_missing_count) {
  w.NextPass();
  ChannelResource* late = w.AddChannel("TO.LATE", 1);
  SenderPass(late, {{1534, -1}, {1535, Raw(3000000000LL)}});
  auto rows = Sample("QMCH_SH", "CHNAME", "TO.LATE");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(C(rows[1]).chmsgs, 0);
  EXPECT_EQ(C(rows[1]).chabysnt, 2147483647) << "3e9 bytes, capped";
}

// Reset Queue Statistics counts in 32 bits: one past 2^31 arrives negative
// and is a count all the same; -1 counts nothing and takes nothing away.
TEST_F(CounterTables, reset_statistics_counts_past_2_31_or_missing_keep_the_queue_sums) {
  QueueResource* q = w.AddQueue("PAY.IN");
  auto pass = [&](std::initializer_list<std::pair<std::int32_t, std::int32_t>> counts) {
    w.NextPass();
    for (const auto& [put, got] : counts) HistoryWorld::Count(q, put, got, 10);
    w.RefreshQueue(q, 10);
    w.Collect(q);
    w.queues.CleanUp(w.manager);
  };
  pass({{0, 0}});
  pass({{Raw(3000000000LL), 7}});
  pass({{5, 9}, {-1, -1}});
  auto rows = Sample("QMQ_SH", "QNAME", "PAY.IN");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Q(rows[1]).msgsput, 5);
  EXPECT_EQ(Q(rows[1]).msgsread, 9);
  EXPECT_EQ(Q(rows[2]).msgsput, 2147483647) << "3e9 put, capped";
  EXPECT_EQ(Q(rows[2]).qputrate, 500000000) << "3e9 in a minute, in tenths a second";
  EXPECT_EQ(Q(rows[2]).msgsread, 7);
  EXPECT_EQ(Q(rows[0]).msgsput, 2147483647) << "the summary holds the whole 3e9";
  EXPECT_EQ(Q(rows[0]).qputrate, 250000000) << "3000000005 in two minutes";
}

}  // namespace
