/*
 * Builds a change-queue command for one queue and, once a reply with completion code 0 arrives,
 * closes the matching current events through the processor. The constructor fills a record of its
 * own from the event message, because GenerateQNotFullEvent deletes that message right after
 * submitting the command. PCFCommand produces the request and Process consumes the answer.
 */
#include "history/AlterQMaxDepthEvent.h"

#include "foundation/Log.h"
#include "foundation/TextHelpers.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/CurrentEventProcessor.h"
#include "zbaccess/PCFMessage.h"

namespace {
constexpr std::int32_t kCmdChangeQueue = 8;
constexpr std::int32_t kQName = 2016;
constexpr std::int32_t kQType = 20;
constexpr std::int32_t kQTypeLocal = 1;
constexpr std::int32_t kQDepthMaxEvent = 42;
constexpr std::int32_t kEnabled = 1;
// Clearing reason of queue-full current events.
constexpr std::int32_t kClearQueueFull = 1002053;

// The creator hands over milliseconds; expiry works in whole seconds.
std::int32_t Seconds(std::int32_t milliseconds) { return milliseconds <= 0 ? 0 : (milliseconds + 999) / 1000; }
}  // namespace

// The timeout is rounded up to whole seconds, so 30,000 gives 30 and 1 gives 1 rather than 0.
AlterQMaxDepthEvent::AlterQMaxDepthEvent(const char* queueName, PCFMessage* event, CurrentEventProcessor* processor,
                                         std::int32_t timeoutMs)
    : SystemCommand(Seconds(timeoutMs)), processor_(processor) {
  VYDstrncpy(queueName_, queueName != nullptr ? queueName : "", sizeof queueName_);
  eventData_.PCFInit(event);
  // Nobody waits for the queue manager to confirm; no reply wait is held
  // up by it.
  SetBackground(true);
}

AlterQMaxDepthEvent::~AlterQMaxDepthEvent() = default;

PCFMessage* AlterQMaxDepthEvent::PCFCommand() {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* message = new PCFMessage(PCFMessage::kCommandSize, PCFMessage::kMaximumSize);
  if (message == nullptr) {
    handler->TerminateOnNoMemory("PCFMessage");
    return nullptr;
  }
  message->SetCommand(kCmdChangeQueue);
  message->NewParameter2(kQName, queueName_);
  // Parameters are added only while no exception is registered; after a failure the half-built
  // message is deleted and the exception stays registered for the caller.
  if (handler->NoException()) message->NewParameter1(kQType, kQTypeLocal);
  if (handler->NoException()) message->NewParameter1(kQDepthMaxEvent, kEnabled);
  if (!handler->NoException()) {
    delete message;
    return nullptr;
  }
  return message;
}

int AlterQMaxDepthEvent::Process(ZBMessage* message) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* reply = new PCFMessage(0, PCFMessage::kMaximumSize);
  if (reply == nullptr) {
    handler->TerminateOnNoMemory("PCFMessage");
    return 1;
  }
  *reply << *message;
  // A failed change is only logged. The events stay open, so a later ProcessQNotFullEvents can
  // decide the queue again.
  if (reply->CompCode() != 0) {
    if (g_log != nullptr) g_log->LogError(9, reply->CompCode(), reply->Reason());
  } else if (processor_ != nullptr && reply->HasHeader()) {
    processor_->DeleteCurrentEvent(kClearQueueFull, eventData_);
  }
  delete reply;
  return 1;
}

int AlterQMaxDepthEvent::ProcessSample(Sample*) { return 1; }
