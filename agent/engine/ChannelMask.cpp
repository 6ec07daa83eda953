/*
 * Tests resources by name and runs the channel inquiries of one pass for a mask. Collect creates
 * its commands up front, then submits them one at a time, all filling the same collection.
 */
#include "engine/ChannelMask.h"

#include "engine/DisplayChannelCommand.h"
#include "engine/DisplayChannelStatusCommand.h"
#include "engine/DisplayClusQmgrCommand.h"
#include "engine/MonitoredResource.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBNewException.h"

namespace {

// Cluster queue managers can be inquired from this command level on.
constexpr std::int32_t kClusQmgrLevel = 510;

}  // namespace

ChannelMask::ChannelMask(const char* text) : ResourceMask(0, 0, 0), text_{} {
  CopyMaskText(text_, text, kTextWidth);
}

ChannelMask::~ChannelMask() = default;

int ChannelMask::TestApply(MonitoredResource* resource) {
  return resource != nullptr ? TestApply(resource->Name()) : 0;
}

void ChannelMask::Collect(MonitoredResourceQueue& collection, ZBManagerResource& manager) {
  // A superseded mask sends nothing, and neither does a manager without a command server.
  if (Superseded() != 0) return;
  SystemCommandServer* server = manager.CommandServer();
  if (server == nullptr) return;
  std::int32_t timeout = manager.ManagerInquiryTimeout();
  SystemCommand* channels = new DisplayChannelCommand(this, &collection, &manager, timeout);
  SystemCommand* status = new DisplayChannelStatusCommand(this, &collection, &manager, timeout);
  SystemCommand* clusQmgrs = nullptr;
  if (manager.CommandLevel() >= kClusQmgrLevel) {
    clusQmgrs = new DisplayClusQmgrCommand(this, &collection, &manager, timeout);
  }
  // clusQmgrs is not tested here, as the pass can go on without that inquiry.
  if (channels == nullptr || status == nullptr) {
    // Status replies only refresh channels the definition inquiry made, so
    // without both there is nothing worth asking this pass.
    TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
    // An exception already pending is left as it is. If both commands are missing, the channel
    // command's code is reported.
    if (handler->NoException()) {
      handler->Create2(handler->OutOfMemory());
      handler->HandleAndRemove(channels == nullptr ? kOomDisplayChannelCommand : kOomDisplayChannelStatusCommand);
    }
    // Nothing has been submitted yet, so the commands are still owned here; deleting a null one
    // does nothing.
    delete channels;
    delete status;
    delete clusQmgrs;
    return;
  }
  SubmitAndWait(*server, channels, kOomDisplayChannelCommand);
  if (clusQmgrs != nullptr) SubmitAndWait(*server, clusQmgrs, kOomUnknown);
  // Status goes last, once the definition inquiry has been submitted and waited for.
  SubmitAndWait(*server, status, kOomDisplayChannelStatusCommand);
}
