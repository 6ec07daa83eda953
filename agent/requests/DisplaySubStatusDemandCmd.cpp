#include "requests/DisplaySubStatusDemandCmd.h"

#include "engine/DemandRequest.h"
#include "foundation/Conversions.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplaySubStatusDemandCmd");

namespace {
constexpr std::int32_t kNoSubscription = 2428;  // reason of an id no subscription has
}  // namespace

DisplaySubStatusDemandCmd::DisplaySubStatusDemandCmd(const char* subName, const char* subId,
                                                     std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds),
      subName_(subName != nullptr ? subName : ""),
      subId_(subId != nullptr ? subId : "") {}

DisplaySubStatusDemandCmd::~DisplaySubStatusDemandCmd() = default;

PCFMessage* DisplaySubStatusDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display subscription status command generated for subname=%s, subid=%s.\n", subName_.c_str(),
                subId_.c_str());
  if (!subId_.empty() && !VYD_IsHexText(subId_.c_str(), 48)) {
    // A text that is no id names no subscription; read anyway it would name
    // another one. The queue manager is not asked, and the request ends as
    // it ends for an id the queue manager does not know.
    return EndUnasked(nullptr, kNoSubscription);
  }
  PCFMessage* message = NewInquiry(182);  // inquire subscription status
  if (message == nullptr) return nullptr;
  if (!subId_.empty()) {
    unsigned char id[24];
    VYD_CharsToHex(id, subId_.c_str(), 24, 48);
    message->NewCFBSParameter(7016, id, 24);  // subscription id
  } else {
    message->NewParameter3(3152, subName_.c_str(), static_cast<std::int32_t>(subName_.size()), 1208);
  }
  const std::int32_t all = 1009;
  message->NewParameterList1(1294, 1, &all);  // subscription status attributes: all
  if ((RAS1_FLAGS() & RAS1_DETAIL) && message->Data() != nullptr)
    RAS1_DUMP(message->Data(), message->DataLength(), "PCF command is:");
  return FinishInquiry(message);
}

char* DisplaySubStatusDemandCmd::GetCommandDescription() {
  if (!subId_.empty()) return Describe("DISPLAY SBSTATUS SUBID(", subId_.c_str(), ") ALL");
  return Describe("DISPLAY SBSTATUS(", subName_.c_str(), ") ALL");
}
