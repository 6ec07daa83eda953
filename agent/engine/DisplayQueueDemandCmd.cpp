/*
 * Builds a single queue inquiry and the command text that describes it. The name is read when each
 * is made, and a null name is sent as empty text.
 */
#include "engine/DisplayQueueDemandCmd.h"

#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayQueueDemandCmd");

DisplayQueueDemandCmd::DisplayQueueDemandCmd(const char* name, std::int32_t type, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), name_(name), type_(type) {}

DisplayQueueDemandCmd::~DisplayQueueDemandCmd() = default;

PCFMessage* DisplayQueueDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display Queue command generated for queue=%s, type=%d\n", name_ != nullptr ? name_ : "", type_);
  PCFMessage* message = NewInquiry(13);  // inquire queue
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;  // every attribute
  message->NewParameter2(2016, name_ != nullptr ? name_ : "");  // queue name
  // The stored type does not narrow the request: with type_ 7 the message still asks for every
  // queue type, so the replies can hold others.
  message->NewParameter1(20, 1001);  // queue type: all
  message->NewParameter1(1083, 0);  // cluster information
  message->NewParameterList1(1002, 1, &all);  // queue attributes: all
  return FinishInquiry(message);
}

char* DisplayQueueDemandCmd::GetCommandDescription() { return Describe("DISPLAY QUEUE(", name_, ") ALL"); }
