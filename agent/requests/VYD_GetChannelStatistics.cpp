/*
 * Copies cached channel statistics entries into records for the caller, either as one complete
 * list or one entry per call. The call kind drives it: 0 builds the list, 1 creates an iterator
 * and returns the first match, 2 returns the next match, and 3 ends the walk. GetCStat makes or
 * reuses the record and has the entry fill it in. During a walk the caller holds the record and
 * the iterator between calls, and both come back null at its end.
 */
#include "requests/VYD_GetChannelStatistics.h"

#include <cstring>
#include <string_view>

#include "engine/ZBManagerResource.h"
#include "foundation/Log.h"
#include "foundation/PZLockGuard.h"
#include "foundation/TextHelpers.h"
#include "history/GOZChannelStatsQueue.h"
#include "requests/VYD_FreeData.h"
#include "requests/VYD_StatisticsLists.h"

namespace {

void NoStorage(const char* what) {
  if (g_log != nullptr) g_log->LogMessage(3, what);
}

// Nulling both pointers is how the caller learns that the walk is over, and it keeps a later call
// from using freed storage. The iterator argument itself may be null.
void EndWalk(VYD_GetChannelStatistics_Data** record, DataIterator** iterator) {
  if (iterator != nullptr) {
    delete *iterator;
    *iterator = nullptr;
  }
  VYD_FreeData5(*record);
  *record = nullptr;
}

}  // namespace

// The entry count is read afresh at each step, so the end is judged by the list's present length.
// A negative position means the end.
GOZChannelStats* VYD_ChannelStatisticsIterator::Next() {
  const std::int64_t position = Step(static_cast<std::uint32_t>(list_.entries()));
  return position < 0 ? nullptr : list_.at(static_cast<std::int32_t>(position));
}

void GetCStat(GOZChannelStats& entry, int statisticsKind, VYD_GetChannelStatistics_Data** record, int mode) {
  VYD_GetChannelStatistics_Data* target = nullptr;
  // Mode 2 reuses the walk's record, releasing its sample rows before Init prepares it for the
  // next entry. With no record yet it falls through to a new one.
  if (mode == 2 && *record != nullptr) {
    target = *record;
    VYD_FreeData7(target->rows);
    target->Init();
  } else {
    target = new VYD_GetChannelStatistics_Data;
    if (target == nullptr) {
      NoStorage("VYD_GetChannelStatistics_Data");
      return;
    }
    // Mode 0 appends behind the existing chain, while the other modes store the new record in
    // *record without freeing what was there; VYD_GetChannelStatistics nulls it beforehand for
    // kind 1.
    if (mode == 0) {
      VYD_GetChannelStatistics_Data** tail = record;
      while (*tail != nullptr) tail = &(*tail)->next;
      *tail = target;
    } else {
      *record = target;
    }
  }
  ZBManagerResource* manager = VYD_StatisticsManager();
  if (manager != nullptr) {
    switch (statisticsKind) {
      case 0: entry.GetChannelStatistics(*manager, *target); break;
      case 1: entry.GetChannelStatsAll(*manager, *target); break;
      case 2: entry.GetChannelStatsHistory(*manager, *target); break;
      default: break;
    }
  }
  // Set after the fill, so the record always ends its chain whatever the entry wrote.
  target->next = nullptr;
}

void VYD_GetChannelStatistics(const char* channelName, const char* connectionName, const char* /*qmName*/,
                              VYD_GetChannelStatistics_Data** record, int statisticsKind,
                              DataIterator** iterator, int callKind, void* /*reserved*/) {
  if (record == nullptr) return;
  ZBManagerResource* manager = VYD_StatisticsManager();
  GOZChannelStatsQueue* list = VYD_ChannelStatisticsList();
  switch (callKind) {
    case 0:
      *record = nullptr;
      break;
    // Falls through to the common part after the switch, so starting a walk also delivers its
    // first record.
    case 1:
      *record = nullptr;
      if (iterator == nullptr) return;
      if (list == nullptr) {
        *iterator = nullptr;
        return;
      }
      *iterator = new VYD_ChannelStatisticsIterator(*list);
      if (*iterator == nullptr) {
        NoStorage("Channel Statistics Iterator");
        return;
      }
      break;
    case 2:
    case 3:
      if (*record != nullptr) {
        VYD_FreeData7((*record)->rows);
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
    // Kind 0 has only its null list to return; a walk must give up its iterator and record.
    if (callKind != 0) EndWalk(record, iterator);
    return;
  }
  const bool named = channelName != nullptr && channelName[0] != '\0';
  if (callKind == 0) {
    // Held for the whole scan and all copies, up to the return.
    PZLockGuard lock(manager->ResourceLock());
    // Connection names compare without trailing blanks: entries keep theirs
    // blank-padded, filters arrive unpadded.
    const std::string_view conn = VYDTrimmed(connectionName, 264);
    // Where the next record is appended. A channel may run thousands of
    // instances: finding the end from the head for each one would cost the
    // square of their number, all of it under the resource lock.
    VYD_GetChannelStatistics_Data** tail = record;
    for (std::int32_t i = 0; i < list->entries(); ++i) {
      GOZChannelStats* entry = list->at(i);
      if (named) {
        if (std::strcmp(entry->Name(), channelName) != 0) continue;
        if (!conn.empty() && entry->ConnectionKey() != conn) continue;
      }
      // Since tail already points at the null end, GetCStat's own search stops at once; the loop
      // after it then steps over the new record.
      GetCStat(*entry, statisticsKind, tail, 0);
      while (*tail != nullptr) tail = &(*tail)->next;
    }
    return;
  }
  if (iterator == nullptr || *iterator == nullptr) return;
  // The cast is unchecked: the iterator must be one that kind 1 created here.
  auto* walker = static_cast<VYD_ChannelStatisticsIterator*>(*iterator);
  while (GOZChannelStats* entry = walker->Next()) {
    if (statisticsKind == 0 && entry->Visible() == 0) continue;
    if (named && std::strcmp(entry->Name(), channelName) != 0) continue;
    // The call kind doubles as the mode: 1 allocates the record, 2 overwrites it, so the caller
    // must finish with a record before asking for the next. Skipped entries never reach the
    // caller.
    GetCStat(*entry, statisticsKind, record, callKind);
    return;
  }
  EndWalk(record, iterator);
}
