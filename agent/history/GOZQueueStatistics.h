// One queue statistics record (PCF command 165): the use of each queue over
// one statistics interval, one group per queue. Gives one "QMQ_STAT" row and
// eight "QMZBIMDET" rows per group; it has no call-detail rows.
#ifndef HISTORY_GOZQUEUESTATISTICS_H
#define HISTORY_GOZQUEUESTATISTICS_H

#include <vector>

#include "history/GOZAccountStatisticsBase.h"
#include "history/GOZQueueStatisticsGroupInfo.h"

class GOZQueueStatistics : public GOZAccountStatisticsBase {
 public:
  GOZQueueStatistics();
  // Deletes the groups.
  ~GOZQueueStatistics() override;
  void Print() override;
  std::size_t Footprint() const override;

  // One row per group whose queue name passes `queueFilter` (null or empty
  // passes all); 1 when a row was added or the history mark was already
  // set, else 0.
  int GetData(wygoz* agent, const char* templateRow, int history, const char* queueFilter);
  // History 1: every group's rows once; history 0: the rows of the group
  // with that sample handle (0 when none has it).
  int GetMessageData(wygoz* agent, const char* templateRow, std::int32_t sampleHandle, int history);
  // The metric rows of one group; 0 without a group.
  int GetMessageDetailData(wygoz* agent, const char* templateRow, const GOZQueueStatisticsGroupInfo* group);

  const std::vector<GOZQueueStatisticsGroupInfo*>& Groups() const { return groups_; }

 protected:
  bool ParseParameter(PCFMessageIterator& it) override;
  void Parsed() override;

 private:
  std::int32_t objectCount_ = 0;
  std::vector<GOZQueueStatisticsGroupInfo*> groups_;  // owned, in message order
};

#endif  // HISTORY_GOZQUEUESTATISTICS_H
