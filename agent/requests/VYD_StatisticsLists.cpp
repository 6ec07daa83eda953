/*
 * Readers get the registered manager and lists while a manager is registered, and the monitored
 * manager's own otherwise; the manager pointer alone decides which.
 */
#include "requests/VYD_StatisticsLists.h"

#include <atomic>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/collection/GOZZBManagerResourceStats.h"

namespace {

// Registered together; read by framework threads.
std::atomic<ZBManagerResource*> g_manager{nullptr};
std::atomic<GOZQueueStatsQueue*> g_queues{nullptr};
std::atomic<GOZChannelStatsQueue*> g_channels{nullptr};

}  // namespace

void VYD_SetStatisticsLists(ZBManagerResource* manager, GOZQueueStatsQueue* queues,
                            GOZChannelStatsQueue* channels) {
  // The manager is stored last because readers test it first: on a first registration, whoever
  // sees it also finds the lists.
  g_queues.store(queues);
  g_channels.store(channels);
  g_manager.store(manager);
}

// Without a registration the lists are those of the monitored manager.
ZBManagerResource* VYD_StatisticsManager() {
  if (ZBManagerResource* m = g_manager.load()) return m;
  return g_GOZZBManagerResource;
}

GOZQueueStatsQueue* VYD_QueueStatisticsList() {
  // A registered manager with a null list answers null; there is no fallback to the monitored
  // manager's list.
  if (g_manager.load() != nullptr) return g_queues.load();
  return g_GOZZBManagerResource != nullptr ? &g_GOZZBManagerResource->Statistics().Queues() : nullptr;
}

GOZChannelStatsQueue* VYD_ChannelStatisticsList() {
  if (g_manager.load() != nullptr) return g_channels.load();
  return g_GOZZBManagerResource != nullptr ? &g_GOZZBManagerResource->Statistics().Channels() : nullptr;
}
