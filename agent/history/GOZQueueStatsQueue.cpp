#include "history/GOZQueueStatsQueue.h"

#include <cstring>

#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"
#include "history/GOZSTHQueueSample.h"
#include "history/GOZStatsSettings.h"
#include "juv/ras1.h"

RAS1_UNIT("GOZQueueStatsQueue");

GOZQueueStatsQueue::~GOZQueueStatsQueue() = default;

void GOZQueueStatsQueue::CollectHistory(QueueResource& queue, std::int32_t cycle) {
  ZBManagerResource* manager = queue.Manager();
  if (manager == nullptr) return;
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
    if (entry != nullptr) {
      // The pass goes on with the next queues in name order: their entries,
      // while this one is worked on.
      const std::int32_t at = Cursor();
      PrefetchEntry(at + 2, sizeof(GOZQueueStats));
      if (GOZStats* next = GOZStatsQueue::at(at + 1)) next->PrefetchSlots(sizeof(GOZSTHQueueSample));
    }
  }
  if (entry == nullptr) {
    const bool alias = queue.SubType() == 3 || queue.CurrentSample().QueueType() == 3;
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
