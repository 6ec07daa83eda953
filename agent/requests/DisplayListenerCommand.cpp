/*
 * Builds the inquiry for listener attributes: the constructor keeps the name, and PCFCommand puts
 * it into the message before the attribute list and hands the message to FinishInquiry.
 */
#include "requests/DisplayListenerCommand.h"

#include <cstring>

#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DisplayListenerCommand");

DisplayListenerCommand::DisplayListenerCommand(const char* name, std::int32_t timeoutSeconds)
    : DemandCommand(timeoutSeconds) {
  // strnlen stops at 48, so a longer name cannot reach the last byte of name_, which stays 0 as
  // terminator.
  if (name != nullptr) std::memcpy(name_, name, strnlen(name, 48));
}

DisplayListenerCommand::~DisplayListenerCommand() = default;

PCFMessage* DisplayListenerCommand::PCFCommand() {
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Display Listener command.\n");
  PCFMessage* message = NewInquiry(97);  // inquire listener
  if (message == nullptr) return nullptr;
  const std::int32_t all = 1009;
  message->NewParameter2(3554, name_);        // listener name
  message->NewParameterList1(1222, 1, &all);  // listener attributes: all
  return FinishInquiry(message);
}

char* DisplayListenerCommand::GetCommandDescription() { return NewText("DISPLAY LISTENER(*) ALL"); }
