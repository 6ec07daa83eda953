// Pruning of the accounting and statistics record lists.
#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "history/GOZASBaseList.h"
#include "history/GOZStatisticsContainer.h"

namespace {

// Records numbered by their start time 1..n, oldest first.
void Fill(GOZASBaseList& list, int n) {
  for (int i = 1; i <= n; ++i) list.Append(new GOZASRecord(164, nullptr, i));
}

std::vector<int> Starts(const GOZASBaseList& list) {
  std::vector<int> out;
  for (const GOZASRecord* r : list.Records()) out.push_back(static_cast<int>(r->StartTime()));
  return out;
}

TEST(RecordLists, without_history_readers_only_the_newest_keep_count_stay_in_order) {
  GOZASBaseList list;
  Fill(list, 7);
  list.check(3, 0, 0, 0);
  EXPECT_EQ(Starts(list), (std::vector<int>{5, 6, 7}));
  list.check(5, 0, 0, 0);
  EXPECT_EQ(Starts(list), (std::vector<int>{5, 6, 7}));
}

TEST(RecordLists, unread_records_wait_for_their_readers_until_overdue) {
  GOZASBaseList list;
  Fill(list, 6);
  auto it = list.Records().begin();
  GOZASRecord* first = *it++;   // read by main only
  GOZASRecord* second = *it++;  // read by both
  GOZASRecord* third = *it++;   // unread but overdue
  first->mainRead = 1;
  second->mainRead = 1;
  second->messageDetailRead = 1;
  third->SetArrivalTime(std::time(nullptr) - GOZASBaseList::kOverdueSeconds - 1);
  list.check(2, 1, 1, 0);
  EXPECT_EQ(Starts(list), (std::vector<int>{1, 4, 5, 6}));
  list.check(2, 1, 0, 0);
  EXPECT_EQ(Starts(list), (std::vector<int>{4, 5, 6}));
}

TEST(RecordLists, statistics_container_prunes_all_three_lists) {
  GOZStatisticsContainer container;
  EXPECT_EQ(container.KeepCount(), 5);
  container.SetKeepCount(1);
  Fill(container.ZBIStatistics(), 3);
  Fill(container.QueueStatistics(), 2);
  Fill(container.ChannelStatistics(), 4);
  container.CheckLists();
  EXPECT_EQ(Starts(container.ZBIStatistics()), (std::vector<int>{3}));
  EXPECT_EQ(Starts(container.QueueStatistics()), (std::vector<int>{2}));
  EXPECT_EQ(Starts(container.ChannelStatistics()), (std::vector<int>{4}));
}

}  // namespace
