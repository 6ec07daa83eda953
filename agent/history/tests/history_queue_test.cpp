// Queue statistics history: samples, the three answers, summaries and alias
// resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/GOZSTHQueueSample.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_FreeData.h"

namespace {

using histtest::HistoryWorld;
using histtest::Pad;

// Drives a queue through simulated passes and checks the rows that its history entry returns. Each
// pass becomes one sample, and the three answers present those samples differently: as a summary
// plus a list, as one sum of what is new, or as the current state. Aliases are answered through
// the queue they point to. The tests share one record, so rows are freed and the record
// initialised again between answers. This constant is how a row shows a time that is not set.
const std::string kZero(16, '0');

// Collects the linked list into a vector for indexing. The pointers still belong to the record and
// dangle once its rows are freed.
std::vector<VYD_QueueStats*> Rows(const VYD_GetQueueStatistics_Data& record) {
  std::vector<VYD_QueueStats*> rows;
  for (VYD_QueueStats* r = record.rows; r != nullptr; r = r->next) rows.push_back(r);
  return rows;
}

class QueueHistory : public ::testing::Test {
 protected:
  // Runs one whole pass in the order the history relies on: counts go in before the refresh and
  // collection, so they land in this pass's sample. Put is always inhibited and get never, which
  // lets a test tell the two flags apart.
  void Pass(QueueResource* q, std::int32_t depth, std::int32_t put, std::int32_t got, std::int32_t high = 0) {
    w.NextPass();
    HistoryWorld::Count(q, put, got, high);
    w.RefreshQueue(q, depth, {{10, 1}, {9, 0}}, {{2004, "2025-12-31"}, {2005, "23.59.00"}});
    w.Collect(q);
    w.queues.CleanUp(w.manager);
  }
  // Runs even when an ASSERT has ended the test early. Some tests finish with no rows, so the call
  // must accept null.
  void TearDown() override { VYD_FreeRows(record.rows); }

  HistoryWorld w;
  VYD_GetQueueStatistics_Data record;
};

TEST_F(QueueHistory, all_rows_are_a_summary_then_samples_newest_first) {
  QueueResource* q = w.AddQueue("PAY.IN");
  Pass(q, 5, 10, 2, 7);
  Pass(q, 8, 5, 2, 9);
  Pass(q, 3, 0, 5, 4);
  GOZQueueStats* e = w.queues.find("PAY.IN");
  ASSERT_NE(e, nullptr);
  e->GetQueueStatsAll(w.manager, record);
  auto rows = Rows(record);
  // Three samples and the summary in front; the rows are indexed below, so a wrong count has to
  // stop the test here.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(std::string(rows[0]->timestamp, 16), kZero);
  // Passes are 60 seconds apart and the interval counts hundredths of a second, hence 6000. The
  // first sample has no predecessor to measure from.
  EXPECT_EQ(rows[1]->interval, 6000);
  EXPECT_EQ(rows[2]->interval, 6000);
  EXPECT_EQ(rows[3]->interval, 0) << "an entry's first sample";
  EXPECT_EQ(rows[1]->currentDepth, 3);
  EXPECT_EQ(rows[3]->currentDepth, 5);
  // The summary sums exactly the listed rows and keeps the newest values.
  int interval = 0, put = 0, got = 0, high = 0;
  // Starts at 1 to leave the summary out of its own check. The rows add up to an interval of
  // 12000, 15 puts and 9 gets, with a highest depth of 9.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    interval += rows[i]->interval;
    put += rows[i]->enqueueCount;
    got += rows[i]->dequeueCount;
    high = std::max(high, rows[i]->highDepth);
  }
  EXPECT_EQ(rows[0]->interval, interval);
  EXPECT_EQ(rows[0]->enqueueCount, put);
  EXPECT_EQ(rows[0]->dequeueCount, got);
  EXPECT_EQ(rows[0]->highDepth, high);
  EXPECT_EQ(rows[0]->currentDepth, 3);
  EXPECT_EQ(rows[0]->inhibitPut, 1);
  EXPECT_EQ(std::string(rows[0]->creationDate, 10), "2025-12-31");
  EXPECT_EQ(put, 15) << "each sample carries what was counted since the previous one";
}

TEST_F(QueueHistory, summary_and_samples_stop_at_the_history_limit) {
  w.queues.Settings().aggrHist = 15;
  w.queues.Settings().history = 1;  // nothing taken: CleanUp keeps all 20
  QueueResource* q = w.AddQueue("Q");
  // The loop index doubles as the depth, so a row's depth tells which pass it came from.
  for (int i = 0; i < 20; ++i) Pass(q, i, 1, 0);
  GOZQueueStats* e = w.queues.find("Q");
  ASSERT_EQ(e->SampleCount(), 20u);
  e->GetQueueStatsAll(w.manager, record);
  auto rows = Rows(record);
  // Fifteen samples plus the summary. The newest has depth 19 and the fifteenth back has 19 - 14 =
  // 5; with one put per pass the summary shows 15 puts, not 20.
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[1]->currentDepth, 19);
  EXPECT_EQ(rows[15]->currentDepth, 5);
  EXPECT_EQ(rows[0]->enqueueCount, 15);
}

TEST_F(QueueHistory, last_put_and_get_times_follow_the_statistics_flag) {
  QueueResource* on = w.AddQueue("ON", 1, 1);
  QueueResource* off = w.AddQueue("OFF", 1, 0);
  Pass(on, 1, 3, 0);
  Pass(on, 1, 0, 2);
  Pass(off, 1, 3, 3);
  auto* e = w.queues.find("ON");
  // SampleAt counts from the oldest sample, the reverse of the order in which the rows are
  // answered.
  auto* first = static_cast<GOZSTHQueueSample*>(e->SampleAt(0));
  auto* second = static_cast<GOZSTHQueueSample*>(e->SampleAt(1));
  EXPECT_EQ(std::string(first->Row().lastPutTime, 16), std::string(first->Row().timestamp, 16));
  EXPECT_EQ(std::string(first->Row().lastGetTime, 16), kZero);
  EXPECT_EQ(std::string(second->Row().lastPutTime, 16), std::string(first->Row().timestamp, 16))
      << "a sample without puts repeats the previous last put time";
  EXPECT_EQ(std::string(second->Row().lastGetTime, 16), std::string(second->Row().timestamp, 16));
  // This queue had 3 puts and 3 gets, so the zero times come from its statistics flag and not from
  // a lack of traffic.
  auto* plain = static_cast<GOZSTHQueueSample*>(w.queues.find("OFF")->NewestSample());
  EXPECT_EQ(std::string(plain->Row().lastPutTime, 16), kZero);
  EXPECT_EQ(std::string(plain->Row().lastGetTime, 16), kZero);
}

TEST_F(QueueHistory, history_answer_sums_new_samples_once) {
  w.queues.Settings().history = 1;
  QueueResource* q = w.AddQueue("Q");
  Pass(q, 1, 4, 1, 2);
  Pass(q, 2, 6, 1, 5);
  GOZQueueStats* e = w.queues.find("Q");
  e->GetQueueStatsHistory(w.manager, record);
  auto rows = Rows(record);
  ASSERT_EQ(rows.size(), 1u);
  // The sum covers both samples: intervals 0 + 6000, puts 4 + 6 = 10, and the higher of the depths
  // 2 and 5. Unlike the summary of the full list, this row carries a real timestamp.
  EXPECT_EQ(rows[0]->interval, 6000);
  EXPECT_EQ(rows[0]->enqueueCount, 10);
  EXPECT_EQ(rows[0]->highDepth, 5);
  EXPECT_NE(std::string(rows[0]->timestamp, 16), kZero);
  EXPECT_EQ(e->NewSinceHistory(), 0);
  VYD_FreeRows(record.rows);
  record.Init();
  // The first answer consumed both samples and no pass has run since, so there is nothing left to
  // sum.
  e->GetQueueStatsHistory(w.manager, record);
  EXPECT_EQ(record.rows, nullptr) << "nothing new";
  EXPECT_EQ(record.queueType, 1) << "the record itself is still answered";
}

TEST_F(QueueHistory, current_row_marks_a_queue_not_seen_this_cycle) {
  QueueResource* q = w.AddQueue("Q");
  Pass(q, 4, 0, 0);
  GOZQueueStats* e = w.queues.find("Q");
  e->GetQueueStatistics(w.manager, record);
  EXPECT_EQ(record.current, 1);
  ASSERT_EQ(Rows(record).size(), 1u);
  EXPECT_EQ(record.rows->currentDepth, 4);
  VYD_FreeRows(record.rows);
  record.Init();
  // The count moves on without a completed pass (a pass cut short, a
  // time-out): nothing has looked at the queue again, so it stays current.
  w.NextPass();
  e->GetQueueStatistics(w.manager, record);
  EXPECT_EQ(record.current, 1);
  VYD_FreeRows(record.rows);
  record.Init();
  // A completed pass that did not find it.
  w.NextPass();
  // Completion is reported after the count has moved on, so the finished pass is later than the
  // one that last refreshed the queue.
  w.manager.PassCompleted();
  e->GetQueueStatistics(w.manager, record);
  EXPECT_EQ(record.current, 0);
}

TEST_F(QueueHistory, queue_first_seen_unrefreshed_gets_no_entry) {
  QueueResource* q = w.AddQueue("Q");
  w.NextPass();
  w.RefreshQueue(q, 1);
  w.NextPass();  // the reply is from the previous pass
  w.Collect(q);
  // A stale reply is not enough to start an entry; the refresh must fall in the pass being
  // collected.
  EXPECT_EQ(w.queues.entries(), 0);
}

TEST_F(QueueHistory, alias_answers_depend_on_its_base_queue) {
  QueueResource* base = w.AddQueue("BASE");
  QueueResource* toBase = w.AddQueue("A.BASE", 3);
  QueueResource* toMonitored = w.AddQueue("A.MON", 3);
  QueueResource* toNothing = w.AddQueue("A.NONE", 3);
  QueueResource* toTopic = w.AddQueue("A.TOPIC", 3);
  QueueResource* monitored = w.AddQueue("MON");  // monitored, never refreshed: no entry
  (void)monitored;
  w.NextPass();
  HistoryWorld::Count(base, 7, 0, 0);
  // The base differs from its alias in depth and in both inhibit flags, so each value checked
  // below shows which of the two queues it came from.
  w.RefreshQueue(base, 9, {{10, 0}, {9, 0}, {40, 80}});
  w.RefreshQueue(toBase, 0, {{10, 1}, {9, 1}}, {{2002, Pad("BASE", 48)}});
  w.RefreshQueue(toMonitored, 0, {}, {{2002, Pad("MON", 48)}});
  w.RefreshQueue(toNothing, 0, {}, {{2002, Pad("ELSEWHERE", 48)}});
  // Parameter 193 is what separates this alias from A.NONE; neither target name is a queue the
  // manager knows.
  w.RefreshQueue(toTopic, 0, {{193, 8}}, {{2002, Pad("SOME.TOPIC", 48)}});
  // MON is left out on purpose, so the manager knows it but the history has no entry for it.
  for (QueueResource* q : {base, toBase, toMonitored, toNothing, toTopic}) w.Collect(q);

  w.queues.find("A.BASE")->GetQueueStatistics(w.manager, record);
  EXPECT_EQ(std::string(record.queueName, 48), Pad("A.BASE", 48));
  EXPECT_EQ(record.queueType, 3);
  EXPECT_EQ(record.depthHighLimit, 80) << "the base queue's definition values";
  ASSERT_NE(record.rows, nullptr);
  EXPECT_EQ(record.rows->currentDepth, 9);
  EXPECT_EQ(record.rows->enqueueCount, 7);
  EXPECT_EQ(record.rows->inhibitPut, 1) << "the alias's own inhibition";
  EXPECT_EQ(record.rows->inhibitGet, 1);
  VYD_FreeRows(record.rows);

  record.Init();
  w.queues.find("A.MON")->GetQueueStatistics(w.manager, record);
  // The base exists but has no history yet, so no row is given, in contrast to the unknown base
  // below, which yields a row with depth 0.
  EXPECT_EQ(record.rows, nullptr);

  record.Init();
  w.queues.find("A.NONE")->GetQueueStatistics(w.manager, record);
  EXPECT_EQ(record.definitionType, 9999);
  ASSERT_EQ(Rows(record).size(), 1u);
  EXPECT_EQ(record.rows->currentDepth, 0);
  VYD_FreeRows(record.rows);

  record.Init();
  w.queues.find("A.TOPIC")->GetQueueStatistics(w.manager, record);
  EXPECT_EQ(record.definitionType, 999);
  VYD_FreeRows(record.rows);

  record.Init();
  // Starting from null makes the checks below prove that neither answer added a row.
  record.rows = nullptr;
  w.queues.find("A.BASE")->GetQueueStatsAll(w.manager, record);
  EXPECT_EQ(record.rows, nullptr) << "aliases never answer all rows";
  w.queues.find("A.BASE")->GetQueueStatsHistory(w.manager, record);
  EXPECT_EQ(record.rows, nullptr);
}

}  // namespace
