// The statistics records of the monitored queue manager (ZB API statistics,
// PCF command 164, queue statistics, 165, channel statistics, 166) with the
// getters the table agents call. Lives as long as the manager resource;
// every call, getters included, runs with the resource's statistics lock
// held.
#ifndef HISTORY_GOZSTATISTICSCONTAINER_H
#define HISTORY_GOZSTATISTICSCONTAINER_H

#include <cstdint>

#include "history/GOZASBaseList.h"
#include "history/GOZASSeenMessages.h"

class wygoz;

class GOZStatisticsContainer {
 public:
  int KeepCount() const { return keepCount_; }
  void SetKeepCount(int keep) { keepCount_ = keep; }
  // Prunes the three lists to the keep count and the unread history records.
  void CheckLists();

  // Getters as those of the accounting container, for QMZBISTAT, QMQ_STAT,
  // QMCH_STAT, QMZBIMDET and QMZBICDET.
  int GetZBIStatistics(wygoz* agent, char* templateRow, int type);
  int GetQueueStatistics(wygoz* agent, char* templateRow, int type, const char* queueFilter);
  int GetData_Channel(wygoz* agent, char* templateRow, int type, const char* channelFilter);
  int GetZBIDetail(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history);
  int GetZBIDetail_Call(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history);
  int GetQueueDetail_Message(wygoz* agent, char* templateRow, std::int32_t sampleHandle, int history);

  GOZASBaseList& ZBIStatistics() { return zbiStatistics_; }
  GOZASBaseList& QueueStatistics() { return queueStatistics_; }
  GOZASBaseList& ChannelStatistics() { return channelStatistics_; }
  // Messages a browsing reader has already recorded.
  GOZASSeenMessages& SeenMessages() { return seen_; }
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
  GOZASSeenMessages seen_;
};

#endif  // HISTORY_GOZSTATISTICSCONTAINER_H
