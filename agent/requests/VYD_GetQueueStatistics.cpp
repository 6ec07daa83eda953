/*
 * Copies cached queue statistics entries into records, either in one call or as a walk driven by
 * an iterator. VYD_GetQueueStatistics selects the entry, by name or through the iterator, and
 * GetQStat provides the record and has the entry fill it. A walk refills one record, releasing its
 * old rows first. The iterator refers to the live list, so the lock has to stay held between the
 * calls of a walk.
 */
#include "requests/VYD_GetQueueStatistics.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/MonitoredResourceQueue.h"
#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "history/GOZQueueStatsQueue.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_StatisticsLists.h"

namespace {

void NoStorage(const char* what) {
  if (g_log != nullptr) g_log->LogMessage(3, what);
}

bool IsMonitoredQueue(ZBManagerResource* manager, const char* name) {
  if (manager == nullptr) return false;
  char padded[49];
  // The lookup key is blank-padded to 48 characters: a name of 10 gets 38 blanks, and a longer one
  // is cut at 48.
  std::memset(padded, ' ', 48);
  padded[48] = '\0';
  std::memcpy(padded, name, std::min<std::size_t>(48, std::strlen(name)));
  return manager->Queues().Find(padded, 48, 0) != nullptr;
}

// Ends a walk: iterator and record released, both pointers nil.
void EndWalk(VYD_GetQueueStatistics_Data** record, DataIterator** iterator) {
  if (iterator != nullptr) {
    delete *iterator;
    *iterator = nullptr;
  }
  VYD_FreeData4(*record);
  *record = nullptr;
}

}  // namespace

GOZQueueStats* VYD_QueueStatisticsIterator::Next() {
  for (;;) {
    const std::int64_t position = Step(static_cast<std::uint32_t>(list_.entries()));
    if (position < 0) return nullptr;
    GOZQueueStats* entry = list_.at(static_cast<std::int32_t>(position));
    if (entry->QueueType() != 3) return entry;
    // An alias is worth handing out only when its answer is not its base
    // queue's own row under another name, nor nothing at all.
    const char* base = entry->BaseQueueName();
    if (base[0] == '\0' || std::strcmp(base, entry->Name()) == 0) continue;
    GOZQueueStats* baseEntry = list_.find(base);
    if (baseEntry != nullptr) {
      // The base has an entry but is itself virtual, as when an alias points to another alias.
      if (baseEntry->IsVirtualResource()) continue;
      return entry;
    }
    // With no entry for the base, the alias is passed over if the base is monitored and handed out
    // if it is not.
    if (IsMonitoredQueue(VYD_StatisticsManager(), base)) continue;
    return entry;
  }
}

void GetQStat(GOZQueueStats& entry, int statisticsKind, VYD_GetQueueStatistics_Data** record, int mode) {
  VYD_GetQueueStatistics_Data* target = nullptr;
  // Mode 2 without a record falls through to allocation, and the new record then becomes the list
  // as in mode 1.
  if (mode == 2 && *record != nullptr) {
    target = *record;
    // The rows go first, while the record still points to them; Init then prepares it for
    // refilling.
    VYD_FreeData6(target->rows);
    target->Init();
  } else {
    target = new VYD_GetQueueStatistics_Data;
    if (target == nullptr) {
      NoStorage("VYD_GetQueueStatistics_Data");
      return;
    }
    if (mode == 0) {
      VYD_GetQueueStatistics_Data** tail = record;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = target;
    } else {
      *record = target;
    }
  }
  ZBManagerResource* manager = VYD_StatisticsManager();
  if (manager != nullptr) {
    switch (statisticsKind) {
      case 0: entry.GetQueueStatistics(*manager, *target); break;
      case 1: entry.GetQueueStatsAll(*manager, *target); break;
      case 2: entry.GetQueueStatsHistory(*manager, *target); break;
      default: break;
    }
  }
  // Set after the fill, so the record ends the list whatever the entry left there.
  target->next = nullptr;
}

void VYD_GetQueueStatistics(const char* queueName, const char* /*qmName*/,
                            VYD_GetQueueStatistics_Data** record, int statisticsKind,
                            DataIterator** iterator, int callKind, void* /*reserved*/) {
  if (record == nullptr) return;
  ZBManagerResource* manager = VYD_StatisticsManager();
  GOZQueueStatsQueue* list = VYD_QueueStatisticsList();
  switch (callKind) {
    // Kinds 0 and 1 overwrite the pointer without freeing it, so the caller must not pass in a
    // record it still owns.
    case 0:
      *record = nullptr;
      break;
    case 1:
      *record = nullptr;
      if (iterator == nullptr) return;
      if (list == nullptr) {
        *iterator = nullptr;
        return;
      }
      *iterator = new VYD_QueueStatisticsIterator(*list);
      if (*iterator == nullptr) {
        NoStorage("Queue Statistics Iterator");
        return;
      }
      break;
    case 2:
    case 3:
      // The pointer is nulled once the rows are freed, because GetQStat or EndWalk handles the
      // same record again afterwards.
      if (*record != nullptr) {
        VYD_FreeData6((*record)->rows);
        (*record)->rows = nullptr;
      }
      if (callKind == 3) {
        EndWalk(record, iterator);
        return;
      }
      break;
    default:
      return;
  }
  if (manager == nullptr || list == nullptr) {
    if (callKind != 0) EndWalk(record, iterator);
    return;
  }
  // A one-shot call takes the lock itself; a walk's caller holds it.
  std::optional<PZLockGuard> lock;
  // The optional holds the lock until the function returns, so it covers both the search and the
  // copying.
  if (callKind == 0) lock.emplace(manager->ResourceLock());
  const bool named = queueName != nullptr && queueName[0] != '\0';
  if (named) {
    if (callKind == 0 || callKind == 1) {
      // Mode 0 suits a first call too: *record was just cleared, so appending gives a list of one.
      if (GOZQueueStats* entry = list->find(queueName)) GetQStat(*entry, statisticsKind, record, 0);
    } else {
      // A named walk hands out its one record once.
      EndWalk(record, iterator);
    }
  } else if (callKind != 0 && iterator != nullptr && *iterator != nullptr) {
    auto* walker = static_cast<VYD_QueueStatisticsIterator*>(*iterator);
    if (GOZQueueStats* entry = walker->Next()) {
      // Only kinds 1 and 2 get here, and they double as the modes: 1 makes the record, 2 refills
      // it.
      GetQStat(*entry, statisticsKind, record, callKind);
    } else {
      EndWalk(record, iterator);
    }
  }
}
