/*
 * Asks for the cluster queue managers whose channel name matches the mask, and files each reply in
 * the collection. ProcessSample looks the reply up with a probe that carries its channel, cluster
 * and cluster queue manager names. A miss creates a ChannelResource and inserts it, so that a
 * found and a new resource alike end by taking the sample.
 */
#include "engine/DisplayClusQmgrCommand.h"

#include "engine/ChannelResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/ResourceMask.h"
#include "engine/Sample.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

namespace {
constexpr std::int32_t kCmdInquireClusQmgr = 70;
constexpr std::int32_t kClusterName = 2029;
constexpr std::int32_t kClusQmgrName = 2031;
constexpr std::int32_t kChannelName = 3501;
constexpr std::int32_t kClusQmgrAttrs = 1093;
constexpr std::int32_t kAll = 1009;
constexpr int kOomClassChannelResource = 8;

}  // namespace

DisplayClusQmgrCommand::~DisplayClusQmgrCommand() = default;

PCFMessage* DisplayClusQmgrCommand::PCFCommand() {
  PCFMessage* message = NewCommandMessage(kCmdInquireClusQmgr);
  if (message == nullptr) return nullptr;
  std::int32_t all = kAll;
  message->NewParameter2(kClusQmgrName, "*");
  message->NewParameter2(kChannelName, mask_->MaskName());
  message->NewParameterList1(kClusQmgrAttrs, 1, &all);
  return FinishCommandMessage(message);
}

int DisplayClusQmgrCommand::ProcessSample(Sample* sample) {
  char name[21];
  char cluster[49];
  char clusQmgr[49];
  sample->ResourceName(name, sizeof name);
  sample->FindName(kClusterName, cluster);
  sample->FindName(kClusQmgrName, clusQmgr);
  ChannelResource probe("", 0, "", "", nullptr);
  probe.SetChannelName(name);
  probe.SetClusterName(cluster);
  probe.SetClusQmgrName(clusQmgr);
  probe.SetChannelType(kChannelTypeClusQmgr);

  MonitoredResource* resource = collection_->find(probe);
  if (resource == nullptr) {
    // Without a channel name there is nothing to file the reply under, so it is dropped and 0
    // returned.
    if (name[0] == '\0') return 0;
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    ChannelResource* channel = new ChannelResource(name, kChannelTypeClusQmgr, cluster, clusQmgr, manager_);
    if (channel == nullptr && handler->NoException()) handler->Create2(handler->OutOfMemory());
    // The constructor can register an exception even though the pointer is not null, so the
    // handler decides. The channel is deleted before it reaches the collection, and an exception
    // other than out-of-memory stays registered for the caller.
    if (!handler->NoException()) {
      if (handler->ExceptionType() == kZBNewExceptionType) handler->HandleAndRemove(kOomClassChannelResource);
      delete channel;
      return 0;
    }
    collection_->insert(channel);
    resource = channel;
  }
  resource->ApplySample(*sample);
  return 1;
}
