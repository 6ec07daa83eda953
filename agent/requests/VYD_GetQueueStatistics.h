// The cached queue statistics list: copies of the queue statistics entries,
// one record per queue with its sample rows, for the queue statistics
// tables.
//
// Call kinds: 0 one-shot (takes the manager's lock itself; the list in
// *record belongs to the caller, who frees it with VYD_FreeData4); 1 first,
// 2 next (the caller holds the manager's lock for the whole walk; one record
// is reused, and a nil *record after a call ends the walk, iterator and
// record already released); 3 close (a walk stopped early).
//
// Statistics kinds: 0 current row, 1 summary and rows, 2 history row.
#ifndef REQUESTS_VYD_GETQUEUESTATISTICS_H
#define REQUESTS_VYD_GETQUEUESTATISTICS_H

#include "requests/DataIterator.h"
#include "history/VYD_GetQueueStatistics_Data.h"

class GOZQueueStats;
class GOZQueueStatsQueue;

// Walks the queue statistics entries in list order, passing over alias
// entries that would answer nothing useful (alias of itself, of an alias, or
// of a monitored queue without an entry).
class VYD_QueueStatisticsIterator : public DataIterator {
 public:
  explicit VYD_QueueStatisticsIterator(GOZQueueStatsQueue& list) : list_(list) {}
  // The next entry to hand out, or nil at the end.
  GOZQueueStats* Next();

 private:
  GOZQueueStatsQueue& list_;  // not owned; lives as long as the manager
};

// `queueName`: empty for every queue; `qmName` and `reserved` are not
// consulted; `iterator` may be nil for kind 0.
void VYD_GetQueueStatistics(const char* queueName, const char* qmName,
                            VYD_GetQueueStatistics_Data** record, int statisticsKind,
                            DataIterator** iterator, int callKind, void* reserved);

// One record for `entry`: mode 0 appends a new record to the list at
// *record, 1 makes a new record the list, 2 clears and refills the record
// held. Filled by the entry for `statisticsKind`; next := nil. Logs message
// 3 and produces nothing when a record cannot be allocated.
void GetQStat(GOZQueueStats& entry, int statisticsKind, VYD_GetQueueStatistics_Data** record, int mode);

#endif  // REQUESTS_VYD_GETQUEUESTATISTICS_H
