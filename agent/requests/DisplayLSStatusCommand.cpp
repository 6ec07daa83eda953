/*
 * Builds the listener status inquiry for the name kept by the constructor; the name goes into the
 * message only, since the command text is fixed.
 */
#include "requests/DisplayLSStatusCommand.h"

#include <cstring>

#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayLSStatusCommand");

DisplayLSStatusCommand::DisplayLSStatusCommand(const char* name, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds) {
  // Copies no terminator: the zeroed last byte of name_ ends a name that was cut to 48 characters.
  if (name != nullptr) std::memcpy(name_, name, strnlen(name, 48));
}

DisplayLSStatusCommand::~DisplayLSStatusCommand() = default;

PCFMessage* DisplayLSStatusCommand::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Display LSStatus command.\n");
  PCFMessage* message = NewInquiry(98);  // inquire listener status
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;
  message->NewParameter2(3554, name_);        // listener name
  message->NewParameterList1(1223, 1, &all);  // listener status attributes: all
  return FinishInquiry(message);
}

char* DisplayLSStatusCommand::GetCommandDescription() { return NewText("DISPLAY LSSTATUS(*) ALL"); }
