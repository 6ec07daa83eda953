/*
 * Builds the channel-definition inquiry for one name on behalf of a waiting request and gives its
 * text form for the trace. DemandCommand does the rest.
 */
#include "engine/DisplayChannelDemandCmd.h"

#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayChannelDemandCmd");

DisplayChannelDemandCmd::DisplayChannelDemandCmd(const char* name, std::int32_t type, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), name_(name), type_(type) {}

DisplayChannelDemandCmd::~DisplayChannelDemandCmd() = default;

PCFMessage* DisplayChannelDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display Channel command generated for channel=%s, type=%d\n", name_ != nullptr ? name_ : "", type_);
  PCFMessage* message = NewInquiry(25);  // inquire channel
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;  // every attribute
  message->NewParameter2(3501, name_ != nullptr ? name_ : "");  // channel name
  // The type passed to the constructor does not narrow the inquiry, so definitions of several
  // types may come back for one name.
  message->NewParameter1(1511, 5);  // channel type: all
  message->NewParameterList1(1015, 1, &all);  // channel attributes: all
  return FinishInquiry(message);
}

// The result is a new array that the caller releases with delete[].
char* DisplayChannelDemandCmd::GetCommandDescription() { return Describe("DISPLAY CHANNEL(", name_, ") ALL"); }
