/*
 * Turns the queue manager's replies to one command into the outcome of its request. Process
 * converts each message, passes good replies on and completes the request at the last one or at a
 * reply it cannot take; TestTimeout completes it at the deadline. Completion clears request_
 * first, and later calls find it null and leave the request alone.
 */
#include "requests/AutomationCommand.h"

#include "engine/QueueMessageProcessorClock.h"
#include "engine/RequestServer.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "requests/AutomationRequest.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/ZBMessage.h"

RAS1_UNIT("AutomationCommand");

namespace {
// These values go into the request's CCCRC; the completion code and reason are set only from
// replies.
constexpr std::int32_t kReplyTimedOut = 9009;
constexpr std::int32_t kNoStorage = 2;
constexpr std::int32_t kConversionFailed = 6;
}  // namespace

AutomationCommand::AutomationCommand(const char* commandText, AutomationRequest* request, std::int32_t timeoutSeconds)
    : EscapeCommand(commandText, timeoutSeconds), request_(request) {}

AutomationCommand::~AutomationCommand() = default;

int AutomationCommand::OKToProcess(ZBMessage* message) { return SystemCommand::OKToProcess(message); }

int AutomationCommand::MessageHandled(ZBMessage* message) { return SystemCommand::OKToProcess(message); }

void AutomationCommand::CompleteRequest() {
  AutomationRequest* request = request_;
  request_ = nullptr;  // after this the request may be gone
  RequestServer::RequestCompleted(request);
}

int AutomationCommand::Process(ZBMessage* message) {
  RAS1_ENTRY("AutomationCommand::Process");
  if (request_ == nullptr) return 1;
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* reply = new PCFMessage(0, PCFMessage::kMaximumSize);
  if (reply != nullptr && handler->NoException() && message != nullptr) *reply << *message;
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  if (failure.type == kZBNewExceptionType) {
    handler->HandleAndKeep(2);
    delete reply;
    request_->SetCCCRC(kNoStorage);
    CompleteRequest();
    return 1;
  }
  if (failure.type == kMessageTranExceptionType) {
    handler->HandleAndRemove(0);
    delete reply;
    request_->SetCCCRC(kConversionFailed);
    CompleteRequest();
    return 1;
  }
  if (reply != nullptr && !failure.Registered()) {
    // Only a reply that is not the last is tested for repetition, so the one that ends the request
    // is never dropped here.
    if (reply->Control() != 1 && RepeatedReply(reply->SequenceNumber())) {
      delete reply;
      return 0;
    }
    // Completion codes 0, 2 and 1 in turn leave 2 with its reason, since only a stored 0 is
    // replaced.
    if (reply->CompCode() != 0) {
      // The first reply that failed names the outcome.
      if (request_->GetCompCode() == 0) {
        request_->SetCompCode(reply->CompCode());
        request_->SetReason(reply->Reason());
      }
    }
    // Read before NewResponse, which gives the reply to the request to delete; paths that do not
    // get here delete it themselves.
    const bool last = reply->Control() == 1;
    request_->NewResponse(reply);
    if (!last) return 0;
    CompleteRequest();
    return 1;
  }
  request_->SetCCCRC(failure.Registered() ? failure.type : kNoStorage);
  delete reply;
  CompleteRequest();
  return 1;
}

void AutomationCommand::CompleteManagerInactive() {
  AutomationRequest* request = request_;
  request_ = nullptr;  // after this the request may be gone
  if (request != nullptr) request->ProcessManagerInactive();
}

int AutomationCommand::TestTimeout() {
  if (request_ == nullptr) return 1;
  // An expiry_ of 0 means no deadline here. Otherwise the deadline itself counts: with 500, Now()
  // at 499 returns 0 and at 500 completes the request.
  if (expiry_ != 0 && QueueMessageProcessorClock::Current()->Now() >= expiry_) {
    request_->SetCCCRC(kReplyTimedOut);
    CompleteRequest();
    return 1;
  }
  return 0;
}
