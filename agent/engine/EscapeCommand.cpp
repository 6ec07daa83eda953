/*
 * Wraps a command text in an escape message for the queue manager. The text is read when
 * PCFCommand runs, and the message is handed out only if no exception is registered by then.
 */
#include "engine/EscapeCommand.h"

#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"

namespace {
constexpr std::int32_t kCmdEscape = 38;
constexpr std::int32_t kEscapeType = 1017;
constexpr std::int32_t kEscapeTypeCommandText = 1;
constexpr std::int32_t kEscapeText = 3014;
}  // namespace

EscapeCommand::EscapeCommand(const char* commandText, std::int32_t timeoutSeconds)
    : SystemCommand(timeoutSeconds), commandText_(commandText) {}

EscapeCommand::~EscapeCommand() = default;

PCFMessage* EscapeCommand::PCFCommand() {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* message = new PCFMessage(PCFMessage::kCommandSize, PCFMessage::kMaximumSize);
  if (message == nullptr) {
    handler->TerminateOnNoMemory("AutomationServer");
    return nullptr;
  }
  message->SetCommand(kCmdEscape);
  message->NewParameter1(kEscapeType, kEscapeTypeCommandText);
  message->NewParameter2(kEscapeText, commandText_ != nullptr ? commandText_ : "");
  // The parameters are added without a check in between, so a failure in any of them is caught
  // here and the partly filled message is deleted.
  if (!handler->NoException()) {
    delete message;
    return nullptr;
  }
  return message;
}
