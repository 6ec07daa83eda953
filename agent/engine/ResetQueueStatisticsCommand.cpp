/*
 * Requests a reset for the mask's name and adds each reply's counts to the queue the collection
 * already holds under the replied name; nothing is inserted here.
 */
#include "engine/ResetQueueStatisticsCommand.h"

#include "engine/MonitoredResourceQueue.h"
#include "engine/QueueResource.h"
#include "engine/ResourceMask.h"
#include "engine/Sample.h"
#include "zbaccess/PCFMessage.h"

namespace {
constexpr std::int32_t kCmdResetQueueStatistics = 17;
constexpr std::int32_t kQName = 2016;
}  // namespace

ResetQueueStatisticsCommand::~ResetQueueStatisticsCommand() = default;

PCFMessage* ResetQueueStatisticsCommand::PCFCommand() {
  PCFMessage* message = NewCommandMessage(kCmdResetQueueStatistics);
  if (message == nullptr) return nullptr;
  message->NewParameter2(kQName, mask_->MaskName());
  return FinishCommandMessage(message);
}

int ResetQueueStatisticsCommand::ProcessSample(Sample* sample) {
  char name[49];
  sample->ResourceName(name, sizeof name);
  QueueResource probe("", 0, 0, "", "", nullptr, 0);
  probe.SetQueueName(name);
  // For a name the collection lacks, the cast passes the null on, so counts for an unknown queue
  // are dropped.
  if (QueueResource* queue = dynamic_cast<QueueResource*>(collection_->find(probe)))
    queue->ApplyQueueStatistics(sample->Message());
  return 1;
}
