// The cached statistics lists: one-shot and walking calls over the queue
// and channel statistics entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/PZMemoryManager.h"
#include "history/tests/history_fixture.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_GetChannelStatistics.h"
#include "requests/VYD_GetQueueStatistics.h"
#include "requests/VYD_StatisticsLists.h"

namespace {

using histtest::HistoryWorld;

// Exercises lookups in the cached queue and channel statistics, both in one shot and as walks.
// SetUp hands the world's manager and lists to the request code, then fills them with two local
// queues, an alias, an alias of that alias, and two channels with three instances together. The
// calls take a mode: 0 answers at once, 1 opens a walk, 2 steps it and 3 closes it. One-shot
// records are freed by the test, whereas a walk must release its own record and iterator.
class StatsLists : public ::testing::Test {
 protected:
  void SetUp() override {
    VYD_SetStatisticsLists(&w.manager, &w.queues, &w.channels);
    w.NextPass();
    for (const char* name : {"A.LOCAL", "B.LOCAL"}) {
      QueueResource* q = w.AddQueue(name);
      w.RefreshQueue(q, 3);
    }
    QueueResource* alias = w.AddQueue("C.ALIAS", 3);
    // Attribute 2002 names the alias's target, padded to 48 characters: C.ALIAS points to A.LOCAL,
    // and D.ALIAS below points to C.ALIAS.
    w.RefreshQueue(alias, 0, {}, {{2002, histtest::Pad("A.LOCAL", 48)}});
    QueueResource* aliasOfAlias = w.AddQueue("D.ALIAS", 3);
    w.RefreshQueue(aliasOfAlias, 0, {}, {{2002, histtest::Pad("C.ALIAS", 48)}});
    // Collecting waits until all four queues are refreshed, so both alias targets already have
    // their attributes.
    for (std::int32_t i = 0; i < w.manager.Queues().entries(); ++i)
      w.Collect(static_cast<QueueResource*>(w.manager.Queues().at(i)));

    receiver_ = w.AddChannel("FROM.P", 3);
    w.RefreshChannel(receiver_);
    // Two instances here and one on TO.Q make the three records that an empty channel name selects
    // later.
    HistoryWorld::Status(receiver_, "alpha", "J1", {{1534, 1}});
    HistoryWorld::Status(receiver_, "beta", "J2", {{1534, 1}});
    w.Collect(receiver_);
    ChannelResource* sender = w.AddChannel("TO.Q", 1);
    w.RefreshChannel(sender);
    HistoryWorld::Status(sender, "qmb", "", {{1534, 1}});
    w.Collect(sender);
  }
  // Takes the pointers back before the world they refer to is destroyed with the fixture.
  void TearDown() override { VYD_SetStatisticsLists(nullptr, nullptr, nullptr); }

  std::vector<std::string> WalkQueues(const char* name, int kind) {
    std::vector<std::string> names;
    VYD_GetQueueStatistics_Data* record = nullptr;
    DataIterator* iterator = nullptr;
    // Held from opening to the last step, so the lists cannot change under the iterator.
    w.manager.ResourceLock().get(1, 0);
    VYD_GetQueueStatistics(name, "QM1", &record, kind, &iterator, 1, nullptr);
    while (record != nullptr) {
      names.emplace_back(record->queueName, 48);
      // Cuts the blank padding: "A.LOCAL" ends at index 6, so erasing starts at 7. For an
      // all-blank name npos + 1 wraps to 0 and everything goes.
      names.back().erase(names.back().find_last_not_of(' ') + 1);
      VYD_GetQueueStatistics(name, "QM1", &record, kind, &iterator, 2, nullptr);
    }
    w.manager.ResourceLock().release(1);
    // Closes the walk if the last step left the iterator open; either way both pointers must end
    // up null.
    if (iterator != nullptr) VYD_GetQueueStatistics(name, "QM1", &record, kind, &iterator, 3, nullptr);
    EXPECT_EQ(iterator, nullptr);
    EXPECT_EQ(record, nullptr);
    return names;
  }

  HistoryWorld w;
  ChannelResource* receiver_ = nullptr;
};

TEST_F(StatsLists, one_shot_queue_record_carries_summary_and_samples) {
  VYD_GetQueueStatistics_Data* record = nullptr;
  VYD_GetQueueStatistics("A.LOCAL", "QM1", &record, 1, nullptr, 0, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->next, nullptr);
  ASSERT_NE(record->rows, nullptr);
  EXPECT_EQ(std::string(record->rows->timestamp, 16), std::string(16, '0')) << "summary first";
  ASSERT_NE(record->rows->next, nullptr);
  VYD_FreeData4(record);

  // A non-null dummy pointer shows that the call itself writes null when it finds nothing.
  record = reinterpret_cast<VYD_GetQueueStatistics_Data*>(1);
  VYD_GetQueueStatistics("", "QM1", &record, 1, nullptr, 0, nullptr);
  EXPECT_EQ(record, nullptr) << "an empty name names nothing";
  VYD_GetQueueStatistics("NO.SUCH", "QM1", &record, 1, nullptr, 0, nullptr);
  EXPECT_EQ(record, nullptr);
}

TEST_F(StatsLists, queue_walk_skips_aliases_that_answer_nothing_new) {
  // Read after SetUp, so the comparison at the end covers just what the walks allocate.
  const std::uint32_t before = PZMemoryManager::inUse();
  EXPECT_EQ(WalkQueues("", 0), (std::vector<std::string>{"A.LOCAL", "B.LOCAL", "C.ALIAS"}))
      << "an alias of an alias is passed over";
  EXPECT_EQ(WalkQueues("B.LOCAL", 0), (std::vector<std::string>{"B.LOCAL"})) << "a named walk answers once";
  EXPECT_EQ(PZMemoryManager::inUse(), before) << "walks release their iterator and record";
}

TEST_F(StatsLists, queue_walk_closed_early_releases_everything) {
  const std::uint32_t before = PZMemoryManager::inUse();
  VYD_GetQueueStatistics_Data* record = nullptr;
  DataIterator* iterator = nullptr;
  VYD_GetQueueStatistics("", "QM1", &record, 1, &iterator, 1, nullptr);
  ASSERT_NE(record, nullptr);
  // Closing with a record still in hand must free that record as well as the iterator.
  VYD_GetQueueStatistics("", "QM1", &record, 1, &iterator, 3, nullptr);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(iterator, nullptr);
  EXPECT_EQ(PZMemoryManager::inUse(), before);
}

TEST_F(StatsLists, channel_one_shot_selects_by_connection_without_trailing_blanks) {
  struct Case {
    const char* channel;
    const char* connection;
    std::size_t records;
  };
  // Trailing blanks are ignored, so "beta   " finds the same instance as "beta". An empty
  // connection selects every instance, and an empty channel selects all channels (2 + 1 = 3),
  // unlike the queue one-shot, where an empty name finds nothing.
  for (Case c : {Case{"FROM.P", "", 2}, Case{"FROM.P", "beta", 1}, Case{"FROM.P", "beta   ", 1},
                 Case{"FROM.P", "gamma", 0}, Case{"", "", 3}, Case{"NONE", "", 0}}) {
    VYD_GetChannelStatistics_Data* records = nullptr;
    VYD_GetChannelStatistics(c.channel, c.connection, "QM1", &records, 1, nullptr, 0, nullptr);
    std::size_t n = 0;
    for (auto* r = records; r != nullptr; r = r->next) {
      ++n;
      if (c.connection[0] != '\0') {
        // The fixed name is enough, because "beta" is the one filter in the table that yields
        // records.
        EXPECT_EQ(std::string(r->connectionName, 4), "beta");
      }
    }
    EXPECT_EQ(n, c.records) << c.channel << "/" << c.connection;
    // Releases the whole chain with one call; in the cases without records the pointer is null.
    VYD_FreeData5(records);
  }
}

TEST_F(StatsLists, channel_walk_of_current_rows_skips_hidden_instances) {
  // Hides one of the two FROM.P instances, so kind 0 should count 1 and kind 1 should count 2.
  w.channels.find1("FROM.P", "alpha")->SetVisible(0);
  auto walk = [&](int kind) {
    std::size_t n = 0;
    VYD_GetChannelStatistics_Data* record = nullptr;
    DataIterator* iterator = nullptr;
    w.manager.ResourceLock().get(1, 0);
    VYD_GetChannelStatistics("FROM.P", "", "QM1", &record, kind, &iterator, 1, nullptr);
    while (record != nullptr) {
      ++n;
      VYD_GetChannelStatistics("FROM.P", "", "QM1", &record, kind, &iterator, 2, nullptr);
    }
    w.manager.ResourceLock().release(1);
    // No closing call is made here: a walk that runs to its end must release the iterator by
    // itself.
    EXPECT_EQ(iterator, nullptr);
    return n;
  };
  EXPECT_EQ(walk(0), 1u);
  EXPECT_EQ(walk(1), 2u) << "other statistics kinds see every instance";
}

}  // namespace
