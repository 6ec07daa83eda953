// The statistics records of the monitored queue manager (ZB API statistics,
// PCF command 164, queue statistics, 165, channel statistics, 166). Lives as
// long as the manager resource; callers hold the resource's statistics lock.
#ifndef HISTORY_GOZSTATISTICSCONTAINER_H
#define HISTORY_GOZSTATISTICSCONTAINER_H

#include "history/GOZASBaseList.h"

class GOZStatisticsContainer {
 public:
  int KeepCount() const { return keepCount_; }
  void SetKeepCount(int keep) { keepCount_ = keep; }
  // Prunes the three lists to the keep count and the unread history records.
  void CheckLists();

  GOZASBaseList& ZBIStatistics() { return zbiStatistics_; }
  GOZASBaseList& QueueStatistics() { return queueStatistics_; }
  GOZASBaseList& ChannelStatistics() { return channelStatistics_; }
  // History consumers (0/1).
  int zbiStatisticsReader = 0;
  int queueStatisticsReader = 0;
  int callDetailReader = 0;
  int messageDetailReader = 0;
  int channelStatisticsReader = 0;

 private:
  int keepCount_ = 5;
  GOZASBaseList zbiStatistics_;
  GOZASBaseList queueStatistics_;
  GOZASBaseList channelStatistics_;
};

#endif  // HISTORY_GOZSTATISTICSCONTAINER_H
