// One channel statistics record (PCF command 166): the traffic of each
// channel over one statistics interval, one group per channel. Gives one
// "QMCH_STAT" row per group; it has no detail rows.
#ifndef HISTORY_GOZCHANNELSTATISTICS_H
#define HISTORY_GOZCHANNELSTATISTICS_H

#include <vector>

#include "history/GOZAccountStatisticsBase.h"
#include "history/GOZChannelStatisticsGroupInfo.h"

class GOZChannelStatistics : public GOZAccountStatisticsBase {
 public:
  GOZChannelStatistics();
  // Deletes the groups.
  ~GOZChannelStatistics() override;
  void Print() override;
  std::size_t Footprint() const override;

  // One row per group whose channel name passes `channelFilter` (null or
  // empty passes all); 1 when a row was added or the history mark was
  // already set, else 0.
  int GetData(wygoz* agent, const char* templateRow, int history, const char* channelFilter);

  const std::vector<GOZChannelStatisticsGroupInfo*>& Groups() const { return groups_; }

 protected:
  bool ParseParameter(PCFMessageIterator& it) override;

 private:
  std::int32_t objectCount_ = 0;
  std::vector<GOZChannelStatisticsGroupInfo*> groups_;  // owned, in message order
};

#endif  // HISTORY_GOZCHANNELSTATISTICS_H
