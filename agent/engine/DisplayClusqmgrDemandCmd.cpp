/*
 * Builds a single inquiry about the cluster queue managers known for a channel name, together with
 * the command text that describes it. Both are made from the held name when they are called, so
 * the caller's string must still be there for either.
 */
#include "engine/DisplayClusqmgrDemandCmd.h"

#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayClusqmgrDemandCmd");

DisplayClusqmgrDemandCmd::DisplayClusqmgrDemandCmd(const char* name, std::int32_t type, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), name_(name), type_(type) {}

DisplayClusqmgrDemandCmd::~DisplayClusqmgrDemandCmd() = default;

PCFMessage* DisplayClusqmgrDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display Channel command generated for channel=%s, type=%d\n", name_ != nullptr ? name_ : "", type_);
  PCFMessage* message = NewInquiry(70);  // inquire cluster queue manager
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;  // every attribute
  // With any queue manager accepted, the channel name alone narrows the replies.
  message->NewParameter2(2031, "*");  // cluster queue-manager name: any
  message->NewParameter2(3501, name_ != nullptr ? name_ : "");  // channel name
  message->NewParameterList1(1093, 1, &all);  // cluster queue-manager attributes: all
  return FinishInquiry(message);
}

char* DisplayClusqmgrDemandCmd::GetCommandDescription() {
  return Describe("DISPLAY CLUSQMGR(*) CHANNEL(", name_, ") ALL");
}
