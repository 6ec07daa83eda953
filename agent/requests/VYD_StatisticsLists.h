// Where the statistics data functions and the short-history tables find the
// statistics lists: those registered here (tests, tools), else those of the
// monitored manager resource (g_GOZZBManagerResource). Readers take the
// manager's ResourceLock() before they touch a list.
#ifndef REQUESTS_VYD_STATISTICSLISTS_H
#define REQUESTS_VYD_STATISTICSLISTS_H

class GOZChannelStatsQueue;
class GOZQueueStatsQueue;
class ZBManagerResource;

// Registers a manager and its lists; a nil manager returns to the monitored
// manager's.
void VYD_SetStatisticsLists(ZBManagerResource* manager, GOZQueueStatsQueue* queues,
                            GOZChannelStatsQueue* channels);
// Nil when there is neither a registration nor a monitored manager.
ZBManagerResource* VYD_StatisticsManager();
GOZQueueStatsQueue* VYD_QueueStatisticsList();
GOZChannelStatsQueue* VYD_ChannelStatisticsList();

#endif  // REQUESTS_VYD_STATISTICSLISTS_H
