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
  std::int32_t type = sample->ChannelType();
  // Client and server connections of one name are two resources; every
  // other status goes to the first resource of that name.
  if (type != kServerConnection && type != kClientConnection) type = 0;
  MonitoredResource* channel = collection_->Find(padded, 20, type);
  if (channel == nullptr) return 0;
  channel->ApplyStatusSample(*sample);
  return 1;
}
