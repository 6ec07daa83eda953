// Pruning of the accounting and statistics record lists.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "history/GOZASBaseList.h"
#include "history/GOZChannelStatistics.h"
#include "history/GOZStatisticsContainer.h"
#include "history/GOZZBIStatistics.h"

namespace {

// Arrival times count from one moment, about 100 s ago, for every test: a
// second passing between filling a list and reading it back changes nothing.
const std::time_t kBase = std::time(nullptr) - 100;

// Records told apart by their arrival time 1..n, oldest first.
template <class Record = GOZZBIStatistics>
void Fill(GOZASBaseList& list, int n) {
  for (int i = 1; i <= n; ++i) {
    auto* r = new Record();
    r->SetArrivalTime(kBase + i);
    list.Append(r);
  }
}

std::vector<int> Ages(const GOZASBaseList& list) {
  std::vector<int> out;
  for (const GOZAccountStatisticsBase* r : list.Records()) out.push_back(static_cast<int>(r->ArrivalTime() - kBase));
  return out;
}

TEST(RecordLists, without_history_readers_only_the_newest_keep_count_stay_in_order) {
  GOZASBaseList list;
  Fill(list, 7);
  list.check(3, 0, 0, 0);
  EXPECT_EQ(Ages(list), (std::vector<int>{5, 6, 7}));
  list.check(5, 0, 0, 0);
  EXPECT_EQ(Ages(list), (std::vector<int>{5, 6, 7}));
}

TEST(RecordLists, unread_records_wait_for_their_readers_until_overdue) {
  GOZASBaseList list;
  Fill(list, 6);
  auto it = list.Records().begin();
  GOZAccountStatisticsBase* first = *it++;   // read by main only
  GOZAccountStatisticsBase* second = *it++;  // read by both
  GOZAccountStatisticsBase* third = *it++;   // unread
  first->mainRead = 1;
  second->mainRead = 1;
  second->messageDetailRead = 1;
  list.check(2, 1, 1, 0);
  EXPECT_EQ(Ages(list), (std::vector<int>{1, 3, 4, 5, 6}));
  // An unread record is kept for exactly 1,800 s after its arrival and
  // dropped one second later (record 1 arrived two seconds before record 3).
  list.check(2, 1, 1, 0, third->ArrivalTime() + GOZAccountStatisticsBase::kOverdueSeconds);
  EXPECT_EQ(Ages(list), (std::vector<int>{3, 4, 5, 6}));
  list.check(2, 1, 1, 0, third->ArrivalTime() + GOZAccountStatisticsBase::kOverdueSeconds + 1);
  EXPECT_EQ(Ages(list), (std::vector<int>{4, 5, 6}));
}

TEST(RecordLists, statistics_container_prunes_all_three_lists_with_their_own_readers) {
  GOZStatisticsContainer container;
  EXPECT_EQ(container.KeepCount(), 5);
  container.SetKeepCount(1);
  Fill(container.ZBIStatistics(), 3);
  Fill(container.QueueStatistics(), 2);
  Fill<GOZChannelStatistics>(container.ChannelStatistics(), 4);
  // A message-detail consumer holds back ZB API statistics, not channel
  // records, which have no detail rows.
  container.messageDetailReader = 1;
  container.CheckLists();
  EXPECT_EQ(Ages(container.ZBIStatistics()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Ages(container.ChannelStatistics()), (std::vector<int>{4}));
  container.messageDetailReader = 0;
  container.CheckLists();
  EXPECT_EQ(Ages(container.ZBIStatistics()), (std::vector<int>{3}));
  EXPECT_EQ(Ages(container.QueueStatistics()), (std::vector<int>{2}));
}

}  // namespace
