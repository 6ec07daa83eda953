// The manager resource's queue statistics list: one GOZQueueStats per local
// or alias queue, fed once per collection pass.
#ifndef HISTORY_GOZQUEUESTATSQUEUE_H
#define HISTORY_GOZQUEUESTATSQUEUE_H

#include <cstdint>

#include "history/GOZQueueStats.h"
#include "history/GOZStatsQueue.h"

class QueueResource;
class ZBManagerResource;

class GOZQueueStatsQueue : public GOZStatsQueue {
 public:
  GOZQueueStatsQueue() = default;
  ~GOZQueueStatsQueue() override;

  // One collection pass of a monitored local (1) or alias (3) queue, under
  // the manager resource's lock: finds or creates the queue's entry and adds
  // the sample. `cycle` is the manager's cycle count of the pass; the
  // queue's manager (QueueResource::Manager) must be set.
  void CollectHistory(QueueResource& queue, std::int32_t cycle);

  // The queue's entry, or nil.
  GOZQueueStats* find(const char* queueName) {
    return static_cast<GOZQueueStats*>(GOZStatsQueue::find(queueName));
  }
  GOZQueueStats* at(std::int32_t index) const {
    return static_cast<GOZQueueStats*>(GOZStatsQueue::at(index));
  }

  // Removes and deletes the queue's monitored resource with the expiring
  // entry.
  void CleanupDefinitionQueue(GOZStats& entry, ZBManagerResource& manager) override;

 private:
  // Asks for the queues the pass reaches after `queue`, when it visits them
  // in the manager's order, as the collection does.
  void PrefetchNextQueues(QueueResource& queue, ZBManagerResource& manager);

  // Position of the queue last collected in the manager's queue list, -1
  // when unknown. Only a hint: it is checked before each use.
  std::int32_t resourceCursor_ = -1;
};

#endif  // HISTORY_GOZQUEUESTATSQUEUE_H
