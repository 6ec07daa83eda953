// The walk of a whole statistics list that QMQ_SH and QMCH_SH answer a
// request without an object name with: one record at a time through the
// list's iterator, never a copy of every entry's history at once.
#pragma once

#include "engine/ZBManagerResource.h"
#include "foundation/PZLockGuard.h"
#include "requests/DataIterator.h"
#include "requests/VYD_StatisticsLists.h"

// Hands each record of the list to `take`. `fetch(record**, iterator**,
// mode)` calls the list's getter with mode 1 (first record), 2 (next) or 3
// (end of the walk). The walk's cursor is good only while the collection
// thread cannot change the list, so the records are taken under the
// resource lock and the walk ends outside it.
template <typename Record, typename Fetch, typename Take>
void VYD_WalkStatistics(Fetch fetch, Take take) {
  ZBManagerResource* manager = VYD_StatisticsManager();
  if (manager == nullptr) return;
  PZLockGuard lock(manager->ResourceLock());
  if (!lock.Held()) return;
  Record* record = nullptr;
  DataIterator* iterator = nullptr;
  fetch(&record, &iterator, 1);
  while (record != nullptr) {
    take(*record);
    fetch(&record, &iterator, 2);
  }
  lock.Release();
  if (iterator != nullptr) fetch(&record, &iterator, 3);
}
