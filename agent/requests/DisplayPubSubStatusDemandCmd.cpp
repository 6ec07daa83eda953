/*
 * Builds the publish/subscribe status inquiry for the status type given at construction; the
 * message carries the type as a number, while the command text spells it as a word.
 */
#include "requests/DisplayPubSubStatusDemandCmd.h"

#include <string>

#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayPubSubStatusDemandCmd");

DisplayPubSubStatusDemandCmd::DisplayPubSubStatusDemandCmd(std::int32_t statusType, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds), statusType_(statusType) {}

DisplayPubSubStatusDemandCmd::~DisplayPubSubStatusDemandCmd() = default;

PCFMessage* DisplayPubSubStatusDemandCmd::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Display publish subscribe status command generated for pubsubtype=%d.\n", statusType_);
  PCFMessage* message = NewInquiry(185);  // inquire pub/sub status
  if (message == nullptr) return nullptr;
  message->NewParameter1(1314, statusType_);  // status type
  const std::int32_t all = 1009;
  message->NewParameterList1(1318, 1, &all);  // pub/sub status attributes: all
  // Dumped before FinishInquiry, so the trace shows the message as this method built it; without
  // data there is nothing to dump.
  if ((RAS1_FLAGS() & RAS1_DETAIL) && message->Data() != nullptr)
    RAS1_DUMP(message->Data(), message->DataLength(), "PCF command is:");
  return FinishInquiry(message);
}

char* DisplayPubSubStatusDemandCmd::GetCommandDescription() {
  static constexpr const char* kTypes[] = {"ALL", "LOCAL", "PARENT", "CHILD"};
  std::string text = "DISPLAY PUBSUB TYPE(";
  // The range check keeps the index inside the four entries: 2 adds PARENT, while 4 adds nothing
  // and leaves "TYPE()".
  if (statusType_ >= 0 && statusType_ <= 3) text += kTypes[statusType_];
  text += ") ALL";
  return NewText(text.c_str());
}
