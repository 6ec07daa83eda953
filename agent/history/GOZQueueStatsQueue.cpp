#include "history/GOZQueueStatsQueue.h"

#include <cstdint>
#include <cstring>

#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"
#include "history/GOZSTHQueueSample.h"
#include "history/GOZStatsSettings.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("GOZQueueStatsQueue");

namespace {

constexpr std::int32_t kAliasQueue = 3;

}  // namespace

GOZQueueStatsQueue::~GOZQueueStatsQueue() = default;

void GOZQueueStatsQueue::PrefetchNextQueues(QueueResource& queue, ZBManagerResource& manager) {
  MonitoredResourceQueue& queues = manager.Queues();
  // The pass goes on a little after the last queue (it passes over queues
  // of other types and the list loses the ones it removes), or starts over.
  std::int32_t at = -1;
  for (std::int32_t step = 0; step <= 4 && at < 0 && resourceCursor_ >= 0; ++step) {
    if (queues.at(resourceCursor_ + step) == &queue) at = resourceCursor_ + step;
  }
  if (at < 0 && queues.at(0) == &queue) at = 0;
  resourceCursor_ = at;
  if (at < 0) return;
  // Each queue's reply was stored by the refresh and lies anywhere in the
  // heap, behind two pointers: the resource three queues ahead, the reply
  // object of the one two ahead (its resource asked for a queue ago), and
  // the reply data of the next one.
  if (MonitoredResource* third = queues.at(at + 3)) GOZPrefetchLines(third, sizeof(QueueResource));
  if (MonitoredResource* second = queues.at(at + 2)) {
    if (const PCFMessage* message = second->CurrentSample().Message()) GOZPrefetchLines(message, sizeof(PCFMessage));
  }
  if (MonitoredResource* next = queues.at(at + 1)) {
    const PCFMessage* message = next->CurrentSample().Message();
    if (message != nullptr && message->Data() != nullptr)
      GOZPrefetchLines(message->Data(), GOZReplyBytesRead(message->DataLength()));
  }
}

void GOZQueueStatsQueue::CollectHistory(QueueResource& queue, std::int32_t cycle) {
  ZBManagerResource* manager = queue.Manager();
  if (manager == nullptr) return;
  PrefetchNextQueues(queue, *manager);
  char name[49];
  queue.CurrentSample().ResourceName(name, sizeof name);
  if (name[0] == '\0') return;  // never answered: nothing to key an entry by

  GOZQueueStats* entry = nullptr;
  // The first pass visits the queues in name order into a growing list:
  // names beyond the last entry are appended without a search.
  if (cycle <= 1 && (entries() == 0 || std::strcmp(name, at(entries() - 1)->Name()) > 0)) {
    SetInsertPosition(-1);
  } else {
    entry = find(name);
    if (entry != nullptr && queue.CycleStamp() == manager->CycleCount() && entry->IsDefinedAgain(queue)) {
      // The queue was deleted and defined again under its name: the old
      // entry would go on showing the old queue's kind, samples and last
      // put and get times as the new one's (and an alias entry would never
      // take a new local queue's samples). It goes, and a new one starts in
      // its place.
      if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Entry for %s replaced: queue defined again\n", entry->Name());
      const std::int32_t at = Cursor();
      RemoveAt(at);
      SetInsertPosition(at);
      entry = nullptr;
    }
    if (entry != nullptr) {
      // The pass goes on with the next queues in name order: their entries,
      // while this one is worked on.
      const std::int32_t at = Cursor();
      PrefetchEntry(at + 2, sizeof(GOZQueueStats));
      if (GOZStats* next = GOZStatsQueue::at(at + 1)) next->PrefetchSlots(sizeof(GOZSTHQueueSample));
    }
  }
  if (entry == nullptr) {
    const bool alias = queue.SubType() == kAliasQueue || queue.CurrentSample().QueueType() == kAliasQueue;
    if (!alias && queue.CycleStamp() != manager->CycleCount()) return;
    entry = new GOZQueueStats(queue, *this);
    if (entry == nullptr) {
      GOZStatsNoStorage("GOZQueueStats");
      return;
    }
    Insert(entry);
  }
  entry->AddSample(queue, *manager);
}

void GOZQueueStatsQueue::CleanupDefinitionQueue(GOZStats& entry, ZBManagerResource& manager) {
  QueueResource probe(entry.Name(), 0, 0, "", "", nullptr, 0);
  MonitoredResourceQueue& queues = manager.Queues();
  const std::int32_t index = queues.index(probe);
  if (index < 0) return;
  MonitoredResource* removed = queues.removeAt(index);
  if (removed == nullptr) return;
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Queue Definition entry for %s removed\n", entry.Name());
  delete removed;
}
