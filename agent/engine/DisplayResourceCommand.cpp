/*
 * Gives the mask-driven commands their shared pointers and the two ends of building a message. A
 * subclass starts with NewCommandMessage, adds its parameters and returns what
 * FinishCommandMessage gives back.
 */
#include "engine/DisplayResourceCommand.h"

#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

DisplayResourceCommand::DisplayResourceCommand(ResourceMask* mask, MonitoredResourceQueue* collection,
                                               ZBManagerResource* manager, std::int32_t timeoutSeconds)
    : SystemCommand(timeoutSeconds), mask_(mask), collection_(collection), manager_(manager) {}

DisplayResourceCommand::~DisplayResourceCommand() = default;

PCFMessage* DisplayResourceCommand::NewCommandMessage(std::int32_t command) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* message = new PCFMessage(PCFMessage::kCommandSize, PCFMessage::kMaximumSize);
  if (message == nullptr) {
    handler->Create2(handler->OutOfMemory());
    handler->HandleAndKeep(2);
    return nullptr;
  }
  message->SetCommand(command);
  return message;
}

PCFMessage* DisplayResourceCommand::FinishCommandMessage(PCFMessage* message) {
  // One check here covers all the parameters added before it. An exception already registered when
  // the message was begun discards it as well.
  if (message != nullptr && !TolvaExceptionHandler::Get()->NoException()) {
    delete message;
    return nullptr;
  }
  return message;
}
