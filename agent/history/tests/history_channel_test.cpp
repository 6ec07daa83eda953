// Channel statistics history: deltas, restarts, stops, receiver instances
// and the summary of all rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/GOZSTHChannelSample.h"
#include "history/tests/history_fixture.h"

namespace {

using histtest::HistoryWorld;
using histtest::Pad;

// The cast is unchecked: it relies on the entry coming from the channel list. An entry without
// samples gives null, so a pass must have stored one first.
GOZSTHChannelSample* Newest(GOZChannelStats* e) { return static_cast<GOZSTHChannelSample*>(e->NewestSample()); }

class ChannelHistory : public ::testing::Test {
 protected:
  // Rows give the interval in hundredths of a second, so these 60 s are the 6000 the tests expect.
  void SetUp() override { w.channels.Settings().sampleInterval = 60; }
  // One pass of a sender with `messages` and `bytes` sent so far.
  void SenderPass(ChannelResource* c, std::int32_t messages, std::int32_t bytes, std::int32_t seq,
                  const std::string& startTime = "00.00.00") {
    w.NextPass();
    w.RefreshChannel(c);
    // The start date is the same in each call, so a test shows a restart by passing another start
    // time. The three numbers are running totals; the history works out the deltas.
    HistoryWorld::Status(c, "qmb(1414)", "", {{1534, messages}, {1535, bytes}, {1532, seq}}, "2026-01-01", startTime);
    w.Collect(c);
  }
  // A pass in which the channel is refreshed but reports no status, which is how a channel that
  // does not run looks to the history.
  void Idle(ChannelResource* c) {
    w.NextPass();
    w.RefreshChannel(c);
    w.Collect(c);
  }
  HistoryWorld w;
};

TEST_F(ChannelHistory, deltas_on_first_and_later_passes) {
  ChannelResource* c = w.AddChannel("TO.QMB", 1);
  SenderPass(c, 100, 5000, 100);
  GOZChannelStats* e = w.channels.find3("TO.QMB");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Newest(e)->Row().messages, 0) << "the agent's first pass cannot tell old traffic apart";
  EXPECT_EQ(Newest(e)->Row().interval, 6000) << "one sample interval";
  SenderPass(c, 130, 8000, 130);
  EXPECT_EQ(Newest(e)->Row().messages, 30);
  EXPECT_EQ(Newest(e)->Row().bytesSent, 3000);
  EXPECT_EQ(Newest(e)->Row().interval, 6000);

  // A channel first seen after the first pass keeps its whole traffic.
  ChannelResource* late = w.AddChannel("TO.QMC", 1);
  // The entry is new, but the agent was already watching, so all 40 messages count, unlike the 100
  // of the very first pass.
  SenderPass(late, 40, 400, 40);
  EXPECT_EQ(Newest(w.channels.find3("TO.QMC"))->Row().messages, 40);
}

TEST_F(ChannelHistory, restart_counts_from_zero_and_honours_the_sequence_number) {
  ChannelResource* c = w.AddChannel("TO.QMB", 1);
  SenderPass(c, 100, 5000, 100);
  SenderPass(c, 150, 6000, 150);
  // Restarted: counters restart, the sequence number grew by 70.
  SenderPass(c, 20, 700, 220, "01.00.00");
  GOZChannelStats* e = w.channels.find3("TO.QMB");
  // Bytes are the new counter as it stands, not 700 - 6000. Messages follow the sequence number,
  // 220 - 150 = 70, since the restarted counter's 20 would miss 50 of them.
  EXPECT_EQ(Newest(e)->Row().bytesSent, 700);
  EXPECT_EQ(Newest(e)->Row().messages, 70);
}

TEST_F(ChannelHistory, stopped_channel_records_one_stopped_sample) {
  ChannelResource* c = w.AddChannel("TO.QMB", 1);
  SenderPass(c, 10, 100, 10);
  SenderPass(c, 20, 200, 20);
  GOZChannelStats* e = w.channels.find3("TO.QMB");
  Idle(c);
  ASSERT_EQ(e->SampleCount(), 3u);
  EXPECT_EQ(Newest(e)->Row().channelStatus, 101);
  EXPECT_EQ(Newest(e)->Row().messages, 0);
  EXPECT_EQ(Newest(e)->Row().bytesSent, 0);
  EXPECT_EQ(Newest(e)->Row().interval, 0);
  EXPECT_FALSE(e->Running());
  Idle(c);
  w.channels.CleanUp(w.manager);
  EXPECT_EQ(e->SampleCount(), 3u) << "nothing more while it stays stopped";
}

TEST_F(ChannelHistory, receiver_instances_are_kept_apart_by_connection_and_job) {
  ChannelResource* c = w.AddChannel("FROM.PARTNERS", 3);
  w.NextPass();
  w.RefreshChannel(c);
  HistoryWorld::Status(c, "alpha(1414)", "JOB1", {{1534, 5}});
  HistoryWorld::Status(c, "beta(1414)", "JOB2", {{1534, 7}});
  w.Collect(c);
  ASSERT_EQ(w.channels.entries(), 2);
  EXPECT_EQ(c->ConnectionCount(), 0) << "the status entries are consumed";
  w.NextPass();
  w.RefreshChannel(c);
  // The statuses now come in the opposite order. Matched by position, alpha's entry would get 9 -
  // 5 = 4 and beta's 8 - 7 = 1; matched by partner they get 8 - 5 = 3 and 9 - 7 = 2.
  HistoryWorld::Status(c, "beta(1414)", "JOB2", {{1534, 9}});
  HistoryWorld::Status(c, "alpha(1414)", "JOB1", {{1534, 8}});
  w.Collect(c);
  ASSERT_EQ(w.channels.entries(), 2) << "the same partners continue their entries";
  GOZChannelStats* alpha = w.channels.find1("FROM.PARTNERS", "alpha(1414)");
  // Trailing blanks in the requested connection make no difference to the lookup.
  GOZChannelStats* beta = w.channels.find1("FROM.PARTNERS", "beta(1414)   ");
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(Newest(alpha)->Row().messages, 3);
  EXPECT_EQ(Newest(beta)->Row().messages, 2);
  EXPECT_EQ(alpha->SampleCount(), 2u);
}

TEST_F(ChannelHistory, receiver_statuses_in_any_order_continue_their_own_instances) {
  ChannelResource* c = w.AddChannel("FROM.PARTNERS", 3);
  // The last two partners share a connection and differ in their job alone, so the connection
  // cannot tell them apart.
  const char* partners[] = {"alpha(1414)", "beta(1414)", "gamma(1414)", "gamma(1414)"};
  const char* jobs[] = {"JOB1", "JOB2", "JOB3", "JOB4"};
  // Each pass, partner i has sent (pass + 1) * (i + 1) messages in all.
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 0, 2, 1}, {0, 1, 2, 3}, {2, 3, 1, 0}, {1, 0, 3, 2}};
  for (std::size_t pass = 0; pass < orders.size(); ++pass) {
    w.NextPass();
    w.RefreshChannel(c);
    for (int i : orders[pass])
      HistoryWorld::Status(c, partners[i], jobs[i], {{1534, static_cast<int>(pass + 1) * (i + 1)}});
    w.Collect(c);
    ASSERT_EQ(w.channels.entries(), 4) << "pass " << pass;
    // The agent's first pass records no traffic, so deltas are checked from the second on. The
    // last partner's totals run 4, 8, 12, 16, 20, which is 4 more each time.
    if (pass == 0) continue;
    for (int i = 0; i < 4; ++i) {
      GOZChannelStats* e = nullptr;
      // A lookup by connection could return either gamma entry, so the entry is searched by job.
      // Comparing just the start of the name lets padding behind it pass.
      for (std::int32_t k = 0; k < w.channels.entries(); ++k)
        if (std::string(w.channels.at(k)->JobName()).rfind(jobs[i], 0) == 0) e = w.channels.at(k);
      ASSERT_NE(e, nullptr) << jobs[i];
      EXPECT_EQ(Newest(e)->Row().messages, i + 1) << "pass " << pass << ", " << jobs[i];
      EXPECT_EQ(e->SampleCount(), pass + 1) << jobs[i];
    }
  }
}

TEST_F(ChannelHistory, stopped_duplicate_instance_is_hidden) {
  ChannelResource* c = w.AddChannel("FROM.PARTNERS", 3);
  w.NextPass();
  w.RefreshChannel(c);
  HistoryWorld::Status(c, "alpha(1414)", "JOB1", {{1534, 5}});
  w.Collect(c);
  w.channels.CleanUp(w.manager);
  // The partner reconnects under a new job: a second instance of the same
  // connection; the old one no longer runs.
  w.NextPass();
  w.RefreshChannel(c);
  HistoryWorld::Status(c, "alpha(1414)", "JOB9", {{1534, 1}});
  w.Collect(c);
  ASSERT_EQ(w.channels.entries(), 2);
  GOZChannelStats* first = w.channels.at(0);
  GOZChannelStats* second = w.channels.at(1);
  // Which of the two comes first in the list is left open; Running() tells them apart.
  const GOZChannelStats* running = first->Running() ? first : second;
  const GOZChannelStats* stopped = first->Running() ? second : first;
  EXPECT_EQ(running->Visible(), 1);
  EXPECT_EQ(stopped->Visible(), 0);
}

TEST_F(ChannelHistory, svrconn_off_gives_an_entry_without_samples) {
  // Switching this off drops the samples but not the entry, so code that walks the list must
  // expect NewestSample() to be null.
  w.channels.Settings().svrConn = 0;
  ChannelResource* c = w.AddChannel("APP.CONN", 7);
  w.NextPass();
  w.RefreshChannel(c);
  w.Collect(c);
  ASSERT_EQ(w.channels.entries(), 1);
  EXPECT_EQ(w.channels.at(0)->SampleCount(), 0u);
}

TEST_F(ChannelHistory, cluster_sender_without_status_shows_the_cluster_transmission_queue) {
  QueueResource* xmitq = w.AddQueue("SYSTEM.CLUSTER.TRANSMIT.QUEUE");
  ChannelResource* c = w.AddChannel("TO.CL1", 9);
  w.NextPass();
  // Idle() starts another pass, so the depth reported later is that of the queue's last refresh,
  // not one taken in the same pass.
  w.RefreshQueue(xmitq, 42);
  Idle(c);
  VYD_GetChannelStatistics_Data record;
  w.channels.find3("TO.CL1")->GetChannelStatistics(w.manager, record);
  EXPECT_EQ(record.xmitQueueDepth, 42);
  EXPECT_EQ(record.running, 2);
}

TEST_F(ChannelHistory, pair_lists_need_exactly_two_values) {
  ChannelResource* c = w.AddChannel("TO.QMB", 1);
  w.NextPass();
  w.RefreshChannel(c);
  PCFMessage* m = histtest::Reply(42, {}, {{3501, Pad("TO.QMB", 20)}, {3506, Pad("qmb", 264)}});
  const std::int32_t one[] = {55};
  const std::int32_t two[] = {3, 4};
  m->NewParameterList1(1611, 1, one);
  m->NewParameterList1(1605, 2, two);
  Sample s(m);
  c->ApplyStatusSample(s);
  w.Collect(c);
  // A list of one value is dropped whole: its 55 does not reach element 0, and both elements stay
  // -1.
  const VYD_ChanStats& row = Newest(w.channels.find3("TO.QMB"))->Row();
  EXPECT_EQ(row.compressionRate[0], -1);
  EXPECT_EQ(row.compressionRate[1], -1);
  EXPECT_EQ(row.networkTime[0], 3);
  EXPECT_EQ(row.networkTime[1], 4);
  EXPECT_EQ(row.exitTime[0], -1) << "absent lists keep the row's -1";
  EXPECT_EQ(std::string(row.lastMsgDate, 12), std::string(12, '0'));
}

TEST_F(ChannelHistory, summary_sums_the_listed_rows) {
  w.channels.Settings().aggrHist = 2;
  w.channels.Settings().history = 1;
  ChannelResource* c = w.AddChannel("TO.QMB", 1);
  SenderPass(c, 10, 100, 10);
  SenderPass(c, 25, 300, 25);
  SenderPass(c, 45, 600, 45);
  VYD_GetChannelStatistics_Data record;
  w.channels.find3("TO.QMB")->GetChannelStatsAll(w.manager, record);
  std::vector<VYD_ChanStats*> rows;
  for (VYD_ChanStats* r = record.rows; r != nullptr; r = r->next) rows.push_back(r);
  // The summary comes first, followed by the two newest samples, as many as the limit of 2 lists.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(std::string(rows[0]->timestamp, 16), std::string(16, '0'));
  EXPECT_EQ(rows[0]->messages, 20 + 15);
  EXPECT_EQ(rows[0]->bytesSent, 300 + 200);
  // Two intervals of 6000. The first sample has 0 messages, so adding it too would not show in the
  // message sum, but here it would make 18000.
  EXPECT_EQ(rows[0]->interval, 12000);
  VYD_FreeRows(record.rows);
}

}  // namespace
