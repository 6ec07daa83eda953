/*
 * Gives reply processors a deadline on the processor clock, and reports its passing through the
 * exception handler.
 */
#include "engine/QueueMessageProcessor.h"

#include "engine/QueueMessageProcessorClock.h"
#include "foundation/TolvaExceptionHandler.h"
#include "foundation/ZBShutdown.h"

QueueMessageProcessor::QueueMessageProcessor(std::int32_t timeoutSeconds)
    : timeout_(timeoutSeconds == 0 ? 60 : timeoutSeconds), expiry_(QueueMessageProcessorClock::Current()->Now()) {}

QueueMessageProcessor::~QueueMessageProcessor() = default;

int QueueMessageProcessor::MessageHandled(ZBMessage*) { return 1; }

int QueueMessageProcessor::TestTimeout() {
  // The deadline second itself counts as expired. A processor tested before SetProcessorTimeout
  // has run therefore gives up at once, since its expiry is still the second it was made in.
  if (expiry_ != 0 && expiry_ <= QueueMessageProcessorClock::Current()->Now()) {
    TimeoutProcessing();
    return 1;
  }
  return 0;
}

void QueueMessageProcessor::TimeoutProcessing() {
  // Not a lost queue manager: the collection thread reads operation TIMEOUT
  // as "test the command server again".
  TolvaExceptionHandler::Get()->Create2(ZBShutdown(0, 0, nullptr, ZBOP_TIMEOUT));
}

void QueueMessageProcessor::SetProcessorTimeout() {
  // The constructor turns 0 into 60, so an expiry of never arises only if a derived class sets
  // timeout_ to 0.
  expiry_ = timeout_ == 0 ? 0 : QueueMessageProcessorClock::Current()->Now() + timeout_;
}
