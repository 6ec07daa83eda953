// One sample pass of the monitored queue manager and its end-of-pass upkeep.
#include <new>
#include <string>
#include <unordered_set>

#include "engine/ChannelResource.h"
#include "engine/DisplayZBManagerCommand.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/collection/GOZZBManagerResource.h"
#include "engine/collection/GOZZBManagerResourceStats.h"
#include "engine/QueueResource.h"
#include "engine/SystemCommandServer.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/CurrentEventProcessor.h"
#include "history/VYD_PureEvents.h"
#include "juv/ras1.h"

RAS1_UNIT("CollectSample");

void GOZZBManagerResource::CollectSample() {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  IncrementCycleCount();
  SetPartialCollection(0);
  if (SystemCommandServer* server = CommandServer()) {
    auto* inquiry = new DisplayZBManagerCommand(this, ManagerInquiryTimeout());
    if (!inquiry) {
      handler->TerminateOnNoMemory("DisplayZBManagerCommand");
      return;
    }
    const long unansweredBefore = server->Unanswered();
    const long failedBefore = server->FailedSubmits();
    if (server->Submit(inquiry, 1) == 0) delete inquiry;
    QueueMasks().Collect(Queues(), *this);
    ChannelMasks().Collect(Channels(), *this);
    server->ProcessSysCommandMessages(1);
    // A pass cut short (connection lost, a command never put or never
    // answered in time, replies that came but could not be read, each
    // ending its command without the rest of its answers) says nothing about
    // the resources it did not reach: judging them stale would drop their
    // rows and count the manager short, or show them as deleted. The last
    // complete pass stands, and the command server is tested before the
    // next one.
    if (!handler->NoException() || server->Unanswered() != unansweredBefore) {
      if (RAS1_FLAGS() & RAS1_ERROR)
        RAS1_PRINTF("Sample pass %d incomplete; resources kept as they were\n", CycleCount());
      // The count also moves outside a pass (a time-out): the stamps to
      // carry are those of the last complete pass.
      CarryStamp(LastCompletePass());
      for (MonitoredResourceQueue* resources : {&Queues(), &Channels()})
        for (std::int32_t i = 0; i < resources->entries(); ++i) resources->at(i)->CarryStamp(LastCompletePass());
      // Replies that came unreadable say the server answers; only a command
      // not put or an exception sends it to be tested again.
      if (!handler->NoException() || server->FailedSubmits() != failedBefore) SetCommandServerVerified(0);
      return;
    }
  }
  if (PartialCollection()) {
    SetStatus(7);
  } else if (Status() == 7) {
    SetStatus(1);
  }
  PassCompleted();
  ManagerData().Reset();
  MaintainQueues();
  statistics_->CleanUpQueues(*this, true);
  MaintainChannels();
  statistics_->CleanUpChannels(*this, true);
  ManagerData().Publish();
  if (g_pureEvents && g_pureEvents->CheckInitWaitTime()) g_pureEvents->PostInitSignalProcessor();
  if (eventQueueSet_ && currentEvents_) currentEvents_->ProcessQNotFullEvents();
}

void GOZZBManagerResource::MaintainQueues() {
  MonitoredResourceQueue& queues = Queues();
  std::int32_t counted = queues.entries();
  for (std::int32_t i = 0; i < queues.entries();) {
    auto* queue = static_cast<QueueResource*>(queues.at(i));
    const std::int32_t type = queue->CurrentSample().QueueType();
    if (queue->TestUpdated()) {
      ManagerData().PopulateQueueData(*queue);
    } else {
      --counted;
      if (type != 1) {
        if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Queue Definition entry for %s removed\n", queue->Name());
        delete queues.removeAt(i);
        continue;
      }
    }
    if (type == 1 || type == 3) statistics_->CollectQueue(*queue, CycleCount());
    ++i;
  }
  ManagerData().SetQueueCount(counted);
}

void GOZZBManagerResource::MaintainChannels() {
  MonitoredResourceQueue& channels = Channels();
  // A channel deleted and defined again as another type is answered under
  // the new type only: the old type's resource, which no pass refreshes any
  // more, would go on answering for the name and never leave.
  // Others of the same name and type (cluster channels to other queue
  // managers) keep to the retention as before.
  std::unordered_set<std::string> refreshed;       // names
  std::unordered_set<std::string> refreshedTyped;  // name and type
  const auto typed = [](const ChannelResource& channel) {
    return std::string(channel.ChannelName()) + '\0' + std::to_string(channel.SubType());
  };
  for (std::int32_t i = 0; i < channels.entries(); ++i) {
    auto* channel = static_cast<ChannelResource*>(channels.at(i));
    if (channel->TestUpdated() == 0 || channel->SubType() == kChannelTypeClusQmgr) continue;
    refreshed.insert(channel->ChannelName());
    refreshedTyped.insert(typed(*channel));
  }
  for (std::int32_t i = 0; i < channels.entries();) {
    auto* channel = static_cast<ChannelResource*>(channels.at(i));
    const bool updated = channel->TestUpdated() != 0;
    if (!updated && channel->SubType() != kChannelTypeClusQmgr && refreshed.count(channel->ChannelName()) != 0 &&
        refreshedTyped.count(typed(*channel)) == 0) {
      if (RAS1_FLAGS() & RAS1_DETAIL)
        RAS1_PRINTF("Channel Definition entry for %s type %d removed\n", channel->Name(), channel->SubType());
      delete channels.removeAt(i);
      continue;
    }
    // Counted before the history takes the pass's status samples off it.
    if (updated) ManagerData().PopulateChannelData(*channel);
    statistics_->CollectChannel(*channel, CycleCount());
    if (!updated && channel->SubType() == kChannelTypeClusQmgr) {
      if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Channel Definition entry for %s removed\n", channel->Name());
      delete channels.removeAt(i);
      continue;
    }
    ++i;
  }
}
