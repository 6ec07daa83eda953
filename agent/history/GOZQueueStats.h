// The statistics entry of one local or alias queue: its samples and the
// prepared statistics record the data functions copy out. An alias entry has
// no samples; it answers with its base queue's.
#ifndef HISTORY_GOZQUEUESTATS_H
#define HISTORY_GOZQUEUESTATS_H

#include <cstdint>

#include "engine/QueueResource.h"
#include "history/GOZStats.h"
#include "history/VYD_GetQueueStatistics_Data.h"

class GOZQueueStatsQueue;
class ZBManagerResource;

class GOZQueueStats : public GOZStats {
 public:
  // From the queue's latest reply: queue type, for an alias its base queue
  // (2002) and definition type 999 when it does not resolve to a queue
  // (193 present and not 1). `list` owns the entry and must outlive it.
  GOZQueueStats(QueueResource& queue, GOZQueueStatsQueue& list);
  ~GOZQueueStats() override;

  bool IsVirtualResource() const override { return record_.queueType == 3; }
  // True when the queue's latest reply is of another object than the one
  // this entry began with: the name was deleted and defined again, of
  // another type or definition type or with another creation date and time.
  bool IsDefinedAgain(QueueResource& queue) const;

  // One collection pass of the queue (no effect unless it was refreshed in
  // this pass); an alias refreshes its base queue name only.
  void AddSample(QueueResource& queue, ZBManagerResource& manager);

  // The three answers of the statistics data functions, into the caller's
  // cleared record; rows are chained on record.rows and belong to the
  // record. Called with the manager resource's lock held.
  // Current: the record and the newest sample's row.
  void GetQueueStatistics(ZBManagerResource& manager, VYD_GetQueueStatistics_Data& record);
  // All: a summary row, then up to AGGRHIST rows newest first.
  void GetQueueStatsAll(ZBManagerResource& manager, VYD_GetQueueStatistics_Data& record);
  // History: one row summing the samples not yet taken (and marks them
  // taken), or no row; trims to AGGRHIST.
  void GetQueueStatsHistory(ZBManagerResource& manager, VYD_GetQueueStatistics_Data& record);
  // Folds `row` into `summary`: sums of interval, puts and gets, largest
  // high depth.
  static void CreateQueueSummary(VYD_QueueStats& summary, const VYD_QueueStats& row);

  std::int32_t QueueType() const { return record_.queueType; }
  const char* BaseQueueName() const { return baseQueueName_; }
  const VYD_GetQueueStatistics_Data& Record() const { return record_; }

 private:
  GOZQueueStatsQueue& list_;            // owning list
  // The newest sample's last put and get times, kept here so that a pass
  // carries them forward without reaching into that sample (one more
  // scattered object per queue); valid while the entry has samples.
  char newestPutTime_[16];
  char newestGetTime_[16];
  char baseQueueName_[49];              // alias only: what it resolves to
  QueueIdentity identity_;              // of the queue this entry began with
  VYD_GetQueueStatistics_Data record_;  // prepared record, no chains
};

#endif  // HISTORY_GOZQUEUESTATS_H
