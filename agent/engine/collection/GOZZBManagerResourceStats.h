// The two statistics lists of the monitored queue manager (queues and
// channels) as the collection thread feeds and prunes them. Read and changed
// under the manager resource's lock only.
#ifndef ENGINE_COLLECTION_GOZZBMANAGERRESOURCESTATS_H
#define ENGINE_COLLECTION_GOZZBMANAGERRESOURCESTATS_H

#include <cstdint>

#include "history/GOZChannelStatsQueue.h"
#include "history/GOZQueueStatsQueue.h"

class ChannelResource;
class QueueResource;
class ZBManagerResource;

class GOZZBManagerResourceStats {
 public:
  GOZZBManagerResourceStats() = default;
  GOZZBManagerResourceStats(const GOZZBManagerResourceStats&) = delete;
  GOZZBManagerResourceStats& operator=(const GOZZBManagerResourceStats&) = delete;

  // AGGRHIST (samples kept) and RETAINHIST (minutes) for both lists.
  void Configure(std::int32_t aggrHist, std::int32_t retainHist);
  // One statistics sample of a kept queue / of a channel (empties the
  // channel's connection entries).
  void CollectQueue(QueueResource& queue, std::int32_t cycle);
  void CollectChannel(ChannelResource& channel, std::int32_t cycle);
  // Pruning of each list: at the end of a completed pass, or with
  // `passCompleted` false where the cycle moves on without one (see
  // GOZStatsQueue::CleanUp).
  void CleanUpQueues(ZBManagerResource& manager, bool passCompleted);
  void CleanUpChannels(ZBManagerResource& manager, bool passCompleted);

  GOZQueueStatsQueue& Queues() { return queues_; }
  GOZChannelStatsQueue& Channels() { return channels_; }

 private:
  GOZQueueStatsQueue queues_;
  GOZChannelStatsQueue channels_;
};

#endif  // ENGINE_COLLECTION_GOZZBMANAGERRESOURCESTATS_H
