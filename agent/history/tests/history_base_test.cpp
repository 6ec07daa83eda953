// The statistics-history base: ordered lookup with cursor and insert
// position, and the end-of-cycle pruning with an injected clock.
#include <gtest/gtest.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "history/GOZSTHQueueSample.h"
#include "history/GOZSTHSample.h"
#include "history/tests/history_fixture.h"

namespace {

using histtest::HistoryWorld;

struct Named : GOZStats {
  Named(const char* name, const GOZStatsSettings& s) : GOZStats(name, s) {}
};

std::vector<std::string> Names(GOZStatsQueue& list) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < list.entries(); ++i) names.push_back(list.at(i)->Name());
  return names;
}

TEST(StatsLookup, find_keeps_cursor_and_leaves_insert_position) {
  GOZStatsQueue list;
  for (const char* n : {"B", "D", "F"}) list.Append(new Named(n, list.Settings()));
  EXPECT_STREQ(list.find("D")->Name(), "D");
  EXPECT_EQ(list.Cursor(), 1);
  EXPECT_EQ(list.find("E"), nullptr);
  EXPECT_EQ(list.InsertPosition(), 2);
  // A name before the cursor is found by the second search.
  EXPECT_STREQ(list.find("B")->Name(), "B");
  EXPECT_EQ(list.Cursor(), 0);
  struct Case {
    const char* name;
    std::int32_t position;
  };
  for (Case c : {Case{"A", 0}, Case{"C", 1}, Case{"Z", 3}}) {
    EXPECT_EQ(list.find(c.name), nullptr) << c.name;
    EXPECT_EQ(list.InsertPosition(), c.position) << c.name;
  }
  list.find("C");
  list.Insert(new Named("C", list.Settings()));
  list.find("A");
  list.Insert(new Named("A", list.Settings()));
  list.find("Z");
  list.Insert(new Named("Z", list.Settings()));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C", "D", "F", "Z"}));
}

TEST(StatsLookup, find1_sets_insert_position_only_when_known) {
  GOZStatsQueue list;
  for (const char* n : {"B", "D"}) list.Append(new Named(n, list.Settings()));
  list.SetInsertPosition(-1);
  EXPECT_EQ(list.find1("C", 0, 1), nullptr);
  EXPECT_EQ(list.InsertPosition(), -1) << "the range ended before the list";
  EXPECT_EQ(list.find1("E", 0, 2), nullptr);
  EXPECT_EQ(list.InsertPosition(), 2);
}

class CleanUpTest : public ::testing::Test {
 protected:
  // `samples` passes of one queue, `step` seconds apart.
  QueueResource* Feed(const std::string& name, int samples, std::time_t step = 60) {
    QueueResource* q = w.AddQueue(name);
    for (int i = 0; i < samples; ++i) {
      w.NextPass(step);
      w.RefreshQueue(q, i);
      w.Collect(q);
      w.queues.CleanUp(w.manager);
    }
    return q;
  }
  HistoryWorld w;
};

TEST_F(CleanUpTest, history_no_trims_each_seen_entry_to_the_limit) {
  w.queues.Settings().aggrHist = 3;
  Feed("Q1", 6);
  ASSERT_EQ(w.queues.entries(), 1);
  EXPECT_EQ(w.queues.at(0)->SampleCount(), 3u);
}

TEST_F(CleanUpTest, untaken_samples_stay_up_to_an_hour_beyond_the_limit) {
  w.queues.Settings().aggrHist = 2;
  w.queues.Settings().history = 1;
  Feed("Q1", 5, 900);  // samples at 900 s steps, none taken by history
  GOZQueueStats* e = w.queues.at(0);
  // Ages 3600, 2700, 1800, 900, 0: all young enough.
  EXPECT_EQ(e->SampleCount(), 5u);
  w.now += 1;  // the oldest is now 3601 s old
  w.queues.CleanUp(w.manager);
  EXPECT_EQ(e->SampleCount(), 4u);
  w.queues.Settings().aggrHist = 0;
  w.now += 3600 * 2;
  w.queues.CleanUp(w.manager);
  EXPECT_EQ(e->SampleCount(), 0u) << "limit 0 drops everything older than an hour";
}

TEST_F(CleanUpTest, idle_entry_expires_after_the_retention_time_with_its_queue) {
  w.queues.Settings().retainHist = 2;
  Feed("A.Q", 1);
  Feed("B.Q", 1);
  ASSERT_EQ(w.queues.entries(), 2);
  ASSERT_EQ(w.manager.Queues().entries(), 2);
  // Neither queue is refreshed any more; B.Q's last sample is 0 s old.
  w.NextPass(60);  // A idle 2 min, B idle 1 min
  w.queues.CleanUp(w.manager);
  EXPECT_EQ(w.queues.entries(), 2) << "exactly the retention time stays";
  w.NextPass(60);  // A 3 min, B 2 min
  w.queues.CleanUp(w.manager);
  ASSERT_EQ(w.queues.entries(), 1);
  EXPECT_STREQ(w.queues.at(0)->Name(), "B.Q") << "the first entry expired, the next one was checked";
  EXPECT_EQ(w.manager.Queues().entries(), 1) << "the expired entry takes its monitored queue along";
  w.NextPass(60);
  w.queues.CleanUp(w.manager);
  EXPECT_EQ(w.queues.entries(), 0);
  EXPECT_EQ(w.manager.Queues().entries(), 0);
}

// A time service steps the clock back by a second, an administrator by a
// day: an entry not seen in the pass keeps its samples and its monitored
// queue; it expires once the clock has passed its last sample by more than
// the retention time.
TEST_F(CleanUpTest, clock_set_back_leaves_unseen_entries_their_retention_time) {
  for (std::time_t back : {std::time_t{1}, std::time_t{86400}}) {
    HistoryWorld world;
    world.queues.Settings().retainHist = 2;
    world.NextPass();
    QueueResource* q = world.AddQueue("Q1");
    world.RefreshQueue(q, 1);
    world.Collect(q);
    world.queues.CleanUp(world.manager);
    world.now -= back;
    world.NextPass(0);  // Q1 is not seen any more
    world.queues.CleanUp(world.manager);
    ASSERT_EQ(world.queues.entries(), 1) << back;
    EXPECT_EQ(world.queues.at(0)->SampleCount(), 1u) << back;
    EXPECT_EQ(world.manager.Queues().entries(), 1) << back << ": the monitored queue stays";
    world.now += back;  // the clock is back at the sample's time
    for (int pass = 0; pass < 3; ++pass) {
      world.NextPass();
      world.queues.CleanUp(world.manager);
    }
    EXPECT_EQ(world.queues.entries(), 0) << back << ": idle three minutes, longer than the retention";
  }
}

// Samples that history has not taken stay up to an hour beyond the limit;
// a clock set back does not make them look older than that.
TEST_F(CleanUpTest, clock_set_back_keeps_samples_history_has_not_taken) {
  w.queues.Settings().aggrHist = 2;
  w.queues.Settings().history = 1;
  QueueResource* q = Feed("Q1", 4);  // a minute apart
  w.now -= 3600;                      // set back behind all of them
  w.NextPass(0);
  w.RefreshQueue(q, 4);
  w.Collect(q);
  w.queues.CleanUp(w.manager);
  EXPECT_EQ(w.queues.at(0)->SampleCount(), 5u);
}

TEST_F(CleanUpTest, alias_entry_expires_in_the_first_pass_it_is_not_seen) {
  QueueResource* base = w.AddQueue("BASE");
  QueueResource* alias = w.AddQueue("ALIAS", 3);
  w.NextPass();
  w.RefreshQueue(base, 1);
  w.RefreshQueue(alias, 0, {}, {{2002, histtest::Pad("BASE", 48)}});
  w.Collect(alias);
  w.Collect(base);
  w.queues.CleanUp(w.manager);
  ASSERT_EQ(w.queues.entries(), 2);
  w.NextPass();
  w.RefreshQueue(base, 1);
  w.Collect(base);
  w.queues.CleanUp(w.manager);
  EXPECT_EQ(Names(w.queues), (std::vector<std::string>{"BASE"}));
}

// Samples join at the newest end and leave at the oldest across the
// storage's growth steps and wrap-arounds, in any mix.
TEST(StatsSamples, keep_their_order_through_growth_and_drops) {
  HistoryWorld w;
  Named entry("Q", w.queues.Settings());
  std::deque<std::time_t> expected;
  std::time_t stamp = HistoryWorld::kStart;
  auto append = [&](int n) {
    for (int i = 0; i < n; ++i) {
      w.now = ++stamp;
      entry.AppendSample(new GOZSTHSample(w.queues.Settings()));
      expected.push_back(stamp);
    }
  };
  auto drop = [&](int n) {
    for (int i = 0; i < n; ++i) {
      entry.RemoveOldestSample();
      if (!expected.empty()) expected.pop_front();
    }
  };
  auto matches = [&] {
    if (entry.SampleCount() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (entry.SampleAt(i)->SampleTime() != expected[i]) return false;
    return expected.empty() ? entry.NewestSample() == nullptr
                            : entry.NewestSample()->SampleTime() == expected.back();
  };
  struct Step {
    int add;
    int remove;
  };
  for (Step step : {Step{5, 3}, Step{20, 10}, Step{3, 0}, Step{0, 15}, Step{40, 1}, Step{0, 60}, Step{9, 2}}) {
    append(step.add);
    ASSERT_TRUE(matches()) << "after adding " << step.add;
    drop(step.remove);
    ASSERT_TRUE(matches()) << "after dropping " << step.remove;
  }
  entry.AppendSample(nullptr);
  EXPECT_TRUE(matches()) << "a null sample is not stored";
}

}  // namespace
