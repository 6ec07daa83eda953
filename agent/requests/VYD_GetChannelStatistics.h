// The cached channel statistics list: copies of the channel statistics
// entries, one record per channel instance with its sample rows, for the
// channel statistics tables. Call kinds and statistics kinds as for
// VYD_GetQueueStatistics; a one-shot list is freed with VYD_FreeData5.
#ifndef REQUESTS_VYD_GETCHANNELSTATISTICS_H
#define REQUESTS_VYD_GETCHANNELSTATISTICS_H

#include "requests/DataIterator.h"
#include "history/VYD_GetChannelStatistics_Data.h"

class GOZChannelStats;
class GOZChannelStatsQueue;

// Walks the channel statistics entries in list order.
class VYD_ChannelStatisticsIterator : public DataIterator {
 public:
  explicit VYD_ChannelStatisticsIterator(GOZChannelStatsQueue& list) : list_(list) {}
  // The next entry, or nil at the end.
  GOZChannelStats* Next();

 private:
  GOZChannelStatsQueue& list_;  // not owned
};

// Kind 0 selects every instance of `channelName` (all when empty) whose
// connection name, trailing blanks ignored, equals `connectionName` (any
// when empty). Kinds 1 and 2 walk the visible instances (any instance when
// the statistics kind is not 0) of `channelName` (all when empty).
// `qmName` and `reserved` are not consulted.
void VYD_GetChannelStatistics(const char* channelName, const char* connectionName, const char* qmName,
                              VYD_GetChannelStatistics_Data** record, int statisticsKind,
                              DataIterator** iterator, int callKind, void* reserved);

// One record for `entry` (modes as GetQStat).
void GetCStat(GOZChannelStats& entry, int statisticsKind, VYD_GetChannelStatistics_Data** record,
              int mode);

#endif  // REQUESTS_VYD_GETCHANNELSTATISTICS_H
