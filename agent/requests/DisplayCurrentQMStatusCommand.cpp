/*
 * Builds the queue-manager status inquiry and its fixed command text; only the time-out varies
 * between commands, so PCFCommand opens the message, adds the attribute list and returns what
 * FinishInquiry makes of it.
 */
#include "requests/DisplayCurrentQMStatusCommand.h"

#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayCurrentQMStatusCommand");

DisplayCurrentQMStatusCommand::DisplayCurrentQMStatusCommand(std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds) {}

DisplayCurrentQMStatusCommand::~DisplayCurrentQMStatusCommand() = default;

PCFMessage* DisplayCurrentQMStatusCommand::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Display QMStatus command.\n");
  PCFMessage* message = NewInquiry(161);  // inquire queue-manager status
  if (message == nullptr) return nullptr;
  // The list is passed by address, so the single code needs a variable; the count of 1 must match
  // it.
  const std::int32_t all = 1009;
  message->NewParameterList1(1229, 1, &all);  // status attributes: all
  return FinishInquiry(message);
}

char* DisplayCurrentQMStatusCommand::GetCommandDescription() { return NewText("DISPLAY QMSTATUS ALL"); }
