/*
 * Asks for channel definitions and turns each reply into a channel resource in the collection. A
 * reply first looks for a resource with the same name and type; if there is none, a new one is
 * inserted, and in both cases the sample is applied to it.
 */
#include "engine/DisplayChannelCommand.h"

#include "engine/ChannelResource.h"
#include "engine/MonitoredResourceQueue.h"
#include "engine/ResourceMask.h"
#include "engine/Sample.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

namespace {
constexpr std::int32_t kCmdInquireChannel = 25;
constexpr std::int32_t kChannelName = 3501;
constexpr std::int32_t kChannelType = 1511;
constexpr std::int32_t kAllTypes = 5;
constexpr std::int32_t kChannelAttrs = 1015;
constexpr std::int32_t kAll = 1009;
constexpr int kOomClassChannelResource = 8;
}  // namespace

DisplayChannelCommand::~DisplayChannelCommand() = default;

PCFMessage* DisplayChannelCommand::PCFCommand() {
  PCFMessage* message = NewCommandMessage(kCmdInquireChannel);
  if (message == nullptr) return nullptr;
  std::int32_t all = kAll;
  message->NewParameter2(kChannelName, mask_->MaskName());
  message->NewParameter1(kChannelType, kAllTypes);
  message->NewParameterList1(kChannelAttrs, 1, &all);
  return FinishCommandMessage(message);
}

int DisplayChannelCommand::ProcessSample(Sample* sample) {
  // Room for 20 characters and the NUL.
  char name[21];
  sample->ResourceName(name, sizeof name);
  std::int32_t type = sample->ChannelType();
  // A stack object used only as the search key; setting its name also builds the padded key.
  ChannelResource probe("", 0, "", "", nullptr);
  probe.SetChannelName(name);
  probe.SetChannelType(type);

  MonitoredResource* resource = collection_->find(probe);
  if (resource == nullptr) {
    // Type 0 matches any type in the lookup, so such a reply can refresh an existing channel but
    // never create one.
    if (name[0] == '\0' || type == 0) return 0;
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    ChannelResource* channel = new ChannelResource(probe.ChannelName(), type, "", "", manager_);
    if (channel == nullptr && handler->NoException()) handler->Create2(handler->OutOfMemory());
    if (!handler->NoException()) {
      if (handler->ExceptionType() == kZBNewExceptionType) handler->HandleAndRemove(kOomClassChannelResource);
      delete channel;
      return 0;
    }
    // Reached only with no exception registered, so a channel that failed to build is deleted
    // rather than inserted.
    collection_->insert(channel);
    resource = channel;
  }
  resource->ApplySample(*sample);
  return 1;
}
