// One channel of a channel statistics record (group 8012): the channel's
// traffic over one statistics interval. Gives one "QMCH_STAT" row.
#ifndef HISTORY_GOZCHANNELSTATISTICSGROUPINFO_H
#define HISTORY_GOZCHANNELSTATISTICSGROUPINFO_H

#include <cstdint>

#include "history/GOZASInfoBase.h"

struct vyd_qmch_stat_asrow;

class GOZChannelStatisticsGroupInfo : public GOZASInfoBase {
 public:
  explicit GOZChannelStatisticsGroupInfo(std::int32_t index);
  ~GOZChannelStatisticsGroupInfo() override = default;

  // Walks the group's parameters under `it`; 1.
  int parseGroupPCF(const PCFMessageIterator& it);
  // The group's columns of a "QMCH_STAT" row; 1.
  int GetData(vyd_qmch_stat_asrow* row, std::int32_t interval) const;
  void Print() const;

  std::int32_t SampleHandle() const { return sampleHandle_; }
  std::int32_t Index() const { return index_; }
  const char* ChannelName() const { return channelName_; }
  std::int32_t Messages() const { return messages_; }
  std::int64_t Bytes() const { return bytes_; }

 private:
  bool ParseParameter(const PCFMessageIterator& it);

  std::int32_t sampleHandle_;
  std::int32_t index_;
  char channelName_[21] = {};
  std::int32_t channelType_ = -1;
  char remoteQmgr_[49] = {};
  char connectionName_[265] = {};
  std::int32_t messages_ = -1;
  std::int64_t bytes_ = -1;
  std::int32_t netTimeMin_ = -1;
  std::int32_t netTimeAverage_ = -1;
  std::int32_t netTimeMax_ = -1;
  std::int32_t exitTimeMin_ = -1;
  std::int32_t exitTimeAverage_ = -1;
  std::int32_t exitTimeMax_ = -1;
  std::int32_t fullBatches_ = -1;
  std::int32_t incompleteBatches_ = -1;
  std::int32_t averageBatchSize_ = -1;
  std::int32_t putRetries_ = -1;
};

#endif  // HISTORY_GOZCHANNELSTATISTICSGROUPINFO_H
