/*
 * Asks for the queues that match the mask and keeps the collection in step with the replies.
 * ProcessSample probes the collection by name, adding the cluster names for a cluster queue. It
 * refreshes the resource found, or builds a new one when there is none or the queue has been made
 * again, and the new one must pass the mask before it is inserted.
 */
#include "engine/DisplayQueueCommand.h"

#include <cstring>

#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueMask.h"
#include "engine/QueueResource.h"
#include "engine/Sample.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

namespace {

constexpr std::int32_t kCmdInquireQueue = 13;
constexpr std::int32_t kQName = 2016;
constexpr std::int32_t kQType = 20;
constexpr std::int32_t kAllTypes = 1001;
constexpr std::int32_t kClusterInfo = 1083;
constexpr std::int32_t kQAttrs = 1002;
constexpr std::int32_t kAll = 1009;
constexpr std::int32_t kClusterName = 2029;
constexpr std::int32_t kClusQmgrName = 2031;
constexpr std::int32_t kTypeCluster = 7;
constexpr int kOomClassQueueResource = 1;

}  // namespace

DisplayQueueCommand::~DisplayQueueCommand() = default;

PCFMessage* DisplayQueueCommand::PCFCommand() {
  PCFMessage* message = NewCommandMessage(kCmdInquireQueue);
  if (message == nullptr) return nullptr;
  std::int32_t all = kAll;
  message->NewParameter2(kQName, mask_->MaskName());
  message->NewParameter1(kQType, kAllTypes);
  // Level 500 leaves the parameter out and level 510 sends it; without a manager the level is
  // unknown and it is left out too.
  if (manager_ != nullptr && manager_->CommandLevel() >= 510) message->NewParameter1(kClusterInfo, 0);
  message->NewParameterList1(kQAttrs, 1, &all);
  return FinishCommandMessage(message);
}

int DisplayQueueCommand::ProcessSample(Sample* sample) {
  char name[49];
  // Only a cluster queue fills these two, but the new resource below is given them for every type,
  // so they must start empty.
  char cluster[49] = {};
  char clusQmgr[49] = {};
  sample->ResourceName(name, sizeof name);
  QueueResource probe("", 0, 0, "", "", nullptr, 0);
  probe.SetQueueName(name);
  std::int32_t type = sample->QueueType();
  if (type == kTypeCluster) {
    sample->FindName(kClusterName, cluster);
    sample->FindName(kClusQmgrName, clusQmgr);
    probe.SetClusterName(cluster);
    probe.SetClusQmgrName(clusQmgr);
  }

  MonitoredResource* resource = collection_->find(probe);
  // A queue made again under a monitored name is a new queue: the mask
  // judges it afresh (a dynamic queue stays out of a mask of predefined
  // ones) and it takes a new resource with the mask's settings. While the
  // mask refuses it, the old resource is left unrefreshed, shown as gone
  // until the end-of-pass upkeep or its statistics' retention removes it.
  MonitoredResource* replaced = nullptr;
  if (resource != nullptr) {
    QueueIdentity before = QueueIdentity::Of(resource->CurrentSample());
    // Type and definition type are taken from the resource itself in place of those in its last
    // sample.
    before.type = resource->SubType();
    before.definitionType = resource->DefinitionType();
    if (QueueIdentity::Of(*sample).IsAnotherThan(before)) {
      replaced = resource;
      resource = nullptr;
    }
  }
  if (resource == nullptr) {
    std::int32_t defType = sample->QueueDefType();
    if (name[0] == '\0' || type == 0) return 0;
    QueueMask* queueMask = dynamic_cast<QueueMask*>(mask_);
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    // A mask that is not a QueueMask gives a null cast, and the queue then starts with a
    // statistics setting of 0.
    QueueResource* queue = new QueueResource(name, type, defType, cluster, clusQmgr, manager_,
                                             queueMask != nullptr ? queueMask->Statistics() : 0);
    if (queue == nullptr && handler->NoException()) handler->Create2(handler->OutOfMemory());
    if (!handler->NoException()) {
      if (handler->ExceptionType() == kZBNewExceptionType) handler->HandleAndRemove(kOomClassQueueResource);
      delete queue;
      return 0;
    }
    if (mask_->TestApply(queue) == 0) {
      delete queue;
      return 0;
    }
    // The old resource goes only now, after the new one was built and passed the mask. Any earlier
    // return leaves it in the collection.
    if (replaced != nullptr) {
      // Addresses are compared from the probe's position on, so only the resource found above is
      // deleted and not another one that matches the probe. A negative index skips the loop.
      for (std::int32_t i = collection_->index(probe); i >= 0 && i < collection_->entries(); ++i) {
        if (collection_->at(i) != replaced) continue;
        delete collection_->removeAt(i);
        break;
      }
    }
    collection_->insert(queue);
    resource = queue;
  }
  resource->ApplySample(*sample);
  return 1;
}
