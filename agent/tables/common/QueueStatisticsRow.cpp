/*
 * Resolves an alias queue to its base queue through the statistics list, reading the entry only
 * while the manager's resource lock is held.
 */
#include "tables/common/QueueStatisticsRow.h"

#include <cstdio>

#include "engine/ZBManagerResource.h"
#include "foundation/PZLockGuard.h"
#include "history/GOZQueueStatsQueue.h"
#include "requests/VYD_StatisticsLists.h"

bool StatisticsQueueOf(const char* qname, char (&queue)[49], char (&aliasName)[48]) {
  // Set before any early return, so the caller can read qname's own history when no alias is
  // found.
  std::snprintf(queue, sizeof queue, "%s", qname);
  ZBManagerResource* manager = VYD_StatisticsManager();
  GOZQueueStatsQueue* list = VYD_QueueStatisticsList();
  if (manager == nullptr || list == nullptr) return false;
  PZLockGuard lock(manager->ResourceLock());
  GOZQueueStats* entry = lock.Held() ? list->find(queue) : nullptr;
  if (entry == nullptr || entry->QueueType() != 3) return false;
  std::snprintf(queue, sizeof queue, "%s", entry->BaseQueueName());
  std::memcpy(aliasName, entry->Record().queueName, sizeof aliasName);
  return true;
}
