/*
 * Builds the channel-status inquiry for one name and spells the same command as text for the
 * trace. Sending, reply gathering and completion come from DemandCommand.
 */
#include "engine/DisplayChStatusCommand.h"

#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayChStatusCommand");

DisplayChStatusCommand::DisplayChStatusCommand(const char* name, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), name_(name) {}

DisplayChStatusCommand::~DisplayChStatusCommand() = default;

PCFMessage* DisplayChStatusCommand::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display ChStatus command generated for channel=%s\n", name_ != nullptr ? name_ : "");
  PCFMessage* message = NewInquiry(42);  // inquire channel status
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;  // every attribute
  // Neither parameter call is checked on its own; FinishInquiry drops the message if an exception
  // was registered.
  message->NewParameter2(3501, name_ != nullptr ? name_ : "");  // channel name
  message->NewParameterList1(1524, 1, &all);  // channel instance attributes: all
  return FinishInquiry(message);
}

// Reads the caller's name again, so that text must still be valid when the completion is logged.
char* DisplayChStatusCommand::GetCommandDescription() { return Describe("DISPLAY CHSTATUS(", name_, ") ALL"); }
