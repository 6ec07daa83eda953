/*
 * Builds a single queue status inquiry and the command text that describes it, with the type
 * choosing between queue and handle status in both.
 */
#include "engine/DisplayQStatusCommand.h"

#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayQStatusCommand");

DisplayQStatusCommand::DisplayQStatusCommand(const char* name, std::int32_t type, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), name_(name), type_(type) {}

DisplayQStatusCommand::~DisplayQStatusCommand() = default;

PCFMessage* DisplayQStatusCommand::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display QStatus command generated for queue=%s, type=%d\n", name_ != nullptr ? name_ : "", type_);
  PCFMessage* message = NewInquiry(41);  // inquire queue status
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;  // every attribute
  message->NewParameter2(2016, name_ != nullptr ? name_ : "");  // queue name
  // Type 1 sends 1105; type 0, 2 or any other value sends 1104. GetCommandDescription makes the
  // same test, so change both together or the text will describe another request.
  message->NewParameter1(1103, type_ == 1 ? 1105 : 1104);  // status type: queue (1105) or handle (1104)
  message->NewParameterList1(1026, 1, &all);  // queue status attributes: all
  return FinishInquiry(message);
}

char* DisplayQStatusCommand::GetCommandDescription() {
  return Describe("DISPLAY QSTATUS(", name_, type_ == 1 ? ") TYPE(QUEUE) ALL" : ") TYPE(HANDLE) ALL");
}
