/*
 * Passes settings, samples and pruning on to two separate lists, one for queues and one for
 * channels.
 */
#include "engine/collection/GOZZBManagerResourceStats.h"

#include "config/GOZBaseContainer.h"
#include "engine/ChannelResource.h"
#include "engine/QueueResource.h"
#include "engine/ZBManagerResource.h"

void GOZZBManagerResourceStats::Configure(std::int32_t aggrHist, std::int32_t retainHist) {
  // Pointers, since a braced list of the settings themselves would hold copies and leave both
  // lists unchanged.
  for (GOZStatsSettings* s : {&queues_.Settings(), &channels_.Settings()}) {
    s->aggrHist = aggrHist;
    s->retainHist = retainHist;
    // Without a base container, svrConn keeps its earlier value.
    if (pGOZBaseContainer) s->svrConn = pGOZBaseContainer->iSvrConn;
  }
}

void GOZZBManagerResourceStats::CollectQueue(QueueResource& queue, std::int32_t cycle) {
  queues_.CollectHistory(queue, cycle);
}

void GOZZBManagerResourceStats::CollectChannel(ChannelResource& channel, std::int32_t cycle) {
  channels_.CollectHistory(channel, channel.SubType(), cycle);
}

void GOZZBManagerResourceStats::CleanUpQueues(ZBManagerResource& manager, bool passCompleted) {
  queues_.CleanUp(manager, passCompleted);
}

// Prunes channels only; queues need their own call.
void GOZZBManagerResourceStats::CleanUpChannels(ZBManagerResource& manager, bool passCompleted) {
  channels_.CleanUp(manager, passCompleted);
}
