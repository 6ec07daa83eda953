#include "engine/DisplayZBManagerCommand.h"

#include "engine/Sample.h"
#include "engine/VYD_GetManager_Data.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

namespace {

constexpr std::int32_t kCmdInquireQMgr = 2;
constexpr std::int32_t kQMgrAttrs = 1001;
constexpr std::int32_t kAll = 1009;
// Parameters the agent adds to the queue manager's own answer.
constexpr std::int32_t kSystemName = -506;
constexpr std::int32_t kVersion = -507;
constexpr std::int32_t kStartTime = -514;
constexpr std::int32_t kStartDate = -515;
constexpr std::int32_t kPlatform = -516;

}  // namespace

DisplayZBManagerCommand::DisplayZBManagerCommand(ZBManagerResource* manager, std::int32_t timeoutSeconds)
    : SystemCommand(timeoutSeconds), manager_(manager) {}

DisplayZBManagerCommand::~DisplayZBManagerCommand() = default;

int DisplayZBManagerCommand::ProcessSample(Sample* sample) {
  if (manager_ == nullptr || sample == nullptr || sample->Message() == nullptr) return 0;
  PCFMessage* reply = sample->Message();
  reply->NewParameter2(kSystemName, manager_->SystemName());
  reply->NewParameter2(kVersion, manager_->VersionId());
  reply->NewParameter2(kStartDate, manager_->StartDate());
  reply->NewParameter2(kStartTime, manager_->StartTime());
  reply->NewParameter1(kPlatform, manager_->Platform());
  manager_->ApplySample(*sample);
  // The pass runs under the resource lock: the record takes the queue
  // manager's attributes as this pass found them, so the manager row shows
  // an altered queue manager from the next pass on rather than only after
  // something else asked for a fresh parse.
  manager_->ManagerData().Parse_Mgr_Data(reply);
  return 1;
}

PCFMessage* DisplayZBManagerCommand::PCFCommand() {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* message = new PCFMessage(PCFMessage::kCommandSize, PCFMessage::kMaximumSize);
  if (message == nullptr) {
    handler->Create2(handler->OutOfMemory());
    handler->HandleAndKeep(2);
    return nullptr;
  }
  message->SetCommand(kCmdInquireQMgr);
  std::int32_t all = kAll;
  message->NewParameterList1(kQMgrAttrs, 1, &all);
  if (!handler->NoException()) {
    delete message;
    return nullptr;
  }
  return message;
}
