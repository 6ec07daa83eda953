// One queue accounting record (PCF command 168): one connection's use of
// each queue it opened, one group per queue. Gives one "QMQ_ACCT" row and
// sixteen "QMZBIMDET" rows per group; it has no call-detail rows.
#ifndef HISTORY_GOZQUEUEACCOUNTING_H
#define HISTORY_GOZQUEUEACCOUNTING_H

#include <vector>

#include "history/GOZAccountStatisticsBase.h"
#include "history/GOZQueueAccountingGroupInfo.h"

class GOZQueueAccounting : public GOZAccountStatisticsBase {
 public:
  GOZQueueAccounting();
  // Deletes the groups.
  ~GOZQueueAccounting() override;
  void Print() override;
  std::size_t Footprint() const override;

  // One row per group whose queue name passes `queueFilter` (null or empty
  // passes all); 1 when a row was added or the history mark was already
  // set, else 0.
  int GetData(wygoz* agent, const char* templateRow, const char* queueFilter, int history);
  // History 1: every group's rows once; history 0: the rows of the group
  // with that sample handle (0 when none has it).
  int GetMessageData(wygoz* agent, const char* templateRow, std::int32_t sampleHandle, int history);
  // The sixteen metric rows of one group; 0 without a group.
  int GetMessageDetailData(wygoz* agent, const char* templateRow, const GOZQueueAccountingGroupInfo* group);

  const char* ApplicationName() const { return appName_; }
  const std::vector<GOZQueueAccountingGroupInfo*>& Groups() const { return groups_; }

 protected:
  bool ParseParameter(PCFMessageIterator& it) override;
  void Parsed() override;

 private:
  char connectionId_[49] = {};
  std::int32_t sequence_ = -1;
  char appName_[29] = {};
  std::int32_t pid_ = -1;
  std::int32_t tid_ = -1;
  char userId_[13] = {};
  std::int32_t objectCount_ = 0;
  std::vector<GOZQueueAccountingGroupInfo*> groups_;  // owned, in message order
};

#endif  // HISTORY_GOZQUEUEACCOUNTING_H
