#include "engine/DisplayChannelStatusCommand.h"

#include <cstring>

#include "engine/MonitoredResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/ResourceMask.h"
#include "engine/Sample.h"
#include "zbaccess/PCFMessage.h"

namespace {
constexpr std::int32_t kCmdInquireChannelStatus = 42;
constexpr std::int32_t kChannelName = 3501;
constexpr std::int32_t kChannelInstanceAttrs = 1524;
constexpr std::int32_t kAll = 1009;
constexpr std::int32_t kClientConnection = 6;
constexpr std::int32_t kServerConnection = 7;
}  // namespace

DisplayChannelStatusCommand::~DisplayChannelStatusCommand() = default;

PCFMessage* DisplayChannelStatusCommand::PCFCommand() {
  PCFMessage* message = NewCommandMessage(kCmdInquireChannelStatus);
  if (message == nullptr) return nullptr;
  std::int32_t all = kAll;
  message->NewParameter2(kChannelName, mask_->MaskName());
  message->NewParameterList1(kChannelInstanceAttrs, 1, &all);
  return FinishCommandMessage(message);
}

int DisplayChannelStatusCommand::ProcessSample(Sample* sample) {
  char name[21];
  char padded[21];
  sample->ResourceName(name, sizeof name);
  std::memset(padded, ' ', 20);
  std::memcpy(padded, name, std::strlen(name));
  padded[20] = '\0';
  const std::int32_t type = sample->ChannelType();
  // The status belongs to the definition of its own type: a channel deleted
  // and defined again as another type keeps the old type's resource until
  // the pass ends, and that one would take the status and drop it with
  // itself. Client and server connections of one name are two resources;
  // any other status with no definition of its type (a cluster channel
  // known only by its cluster entry) goes to the first resource of that name.
  MonitoredResource* channel = type != 0 ? collection_->Find(padded, 20, type) : nullptr;
  if (channel == nullptr && type != kServerConnection && type != kClientConnection)
    channel = collection_->Find(padded, 20, 0);
  if (channel == nullptr) return 0;
  channel->ApplyStatusSample(*sample);
  return 1;
}
