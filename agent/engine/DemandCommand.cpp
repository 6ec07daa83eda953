/*
 * Runs a command on behalf of a waiting request and turns each outcome into result codes and kept
 * replies. Process copies an incoming message into a reply object, drops repeats, counts the rest
 * and hands them to the request until the expected number is reached. Failures, time-outs and an
 * inactive manager take shorter paths to the same CompleteRequest. The request pointer is the
 * state that ties these together: it must be set before replies arrive and is null after
 * completion, so a later path finds nothing to complete. The inquiry helpers at the end serve the
 * derived commands.
 */
#include "engine/DemandCommand.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/DemandRequest.h"
#include "engine/RequestServer.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DemandCommand");

DemandCommand::DemandCommand(std::int32_t timeoutSeconds) : SystemCommand(timeoutSeconds) {}

DemandCommand::~DemandCommand() = default;

// Must be the last use of the request on any path: codes and responses have to be stored before
// the call. The pointer is saved in a local because the member is cleared ahead of the post.
void DemandCommand::CompleteRequest() {
  DemandRequest* request = request_;
  request_ = nullptr;  // from the post on the waiting thread owns it
  RequestServer::RequestCompleted(request);
}

PCFMessage* DemandCommand::EndUnasked(PCFMessage* built, std::int32_t reason) {
  delete built;
  // The request is not completed here, only its codes are set. The setters keep an earlier
  // non-zero value.
  if (request_ != nullptr) {
    request_->SetCompletionCode(2);
    request_->SetReason(reason);
  }
  return nullptr;
}

void DemandCommand::CompleteManagerInactive() {
  if (request_ == nullptr) return;
  request_->SetReturnCode(9);
  request_->SetCompletionCode(2);
  request_->SetReason(2059);
  CompleteRequest();
}

int DemandCommand::ProcessSample(Sample*) { return 0; }

int DemandCommand::Process(ZBMessage* message) {
  RAS1_ENTRY("DemandCommand::Process");
  if (request_ == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Demand Request not set for Demand Command; cannot process replies.\n");
    return 1;
  }
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* reply = new PCFMessage(0, PCFMessage::kMaximumSize);
  if (reply == nullptr) {
    handler->Create2(handler->OutOfMemory());
  } else if (handler->NoException()) {
    *reply << *message;
  }

  // Both cases end the command at once, so replies taken earlier stay with the request, but no
  // further one is waited for. The first keeps its exception registered, the second removes it.
  switch (handler->ExceptionType()) {
    case kZBNewExceptionType:
      handler->HandleAndKeep(2);
      delete reply;
      request_->SetReturnCode(2);
      CompleteRequest();
      return 1;
    case kMessageTranExceptionType:
      handler->HandleAndRemove(0);
      delete reply;
      request_->SetReturnCode(6);
      CompleteRequest();
      return 1;
    default:
      break;
  }
  // Texts left in a character set that could not be converted (message 22
  // said so): handed on, the caller would show names nobody can read.
  // Answered as a reply that could not be read at all.
  if (reply != nullptr && handler->NoException() && reply->TextsUnread()) {
    delete reply;
    request_->SetReturnCode(6);
    CompleteRequest();
    return 1;
  }

  if (reply == nullptr || !handler->NoException()) {
    delete reply;
    request_->SetReturnCode(handler->ExceptionType());  // 0 leaves it alone
    CompleteRequest();
    return 1;
  }

  if (RAS1_FLAGS() & RAS1_DETAIL)
    RAS1_PRINTF("Reply to demand command; control=%d, sequence=%d, parameter count=%d, CompCode=%d, Reason=%d\n",
                reply->Control(), reply->SequenceNumber(), reply->NumberParameters(), reply->CompCode(),
                reply->Reason());
  // Kept twice, a reply's object would show twice in the caller's rows.
  const std::int32_t sequence = reply->SequenceNumber();
  // Checked before anything is counted or stored, since a repeat counted in repliesReceived_ could
  // finish the command while a real reply is still outstanding.
  if (RepeatedReply(sequence)) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Reply to demand command repeats sequence %d; dropped.\n", sequence);
    delete reply;
    return 0;
  }
  if (reply->CompCode() != 0) {
    request_->SetCompletionCode(reply->CompCode());
    request_->SetReason(reply->Reason());
    // An error reply without parameters ends the command: with 1 expected, the increment below
    // makes the received count at least 1, so the completion test holds. If the reply is also
    // marked as last, the next statement replaces this value.
    if (reply->NumberParameters() == 0) repliesExpected_ = 1;
  }
  if (reply->Control() == 1) repliesExpected_ = LastReplyCount(sequence);
  ++repliesReceived_;
  // Replies past the limit are deleted but were already counted, so the end is still recognised.
  // With a limit of 3 and 5 expected, three are kept, two deleted, and the fifth completes the
  // request.
  if (maximumResponses_ == -1 || repliesReceived_ <= maximumResponses_) {
    request_->NewResponse(reply);
  } else {
    delete reply;
  }
  // Counting rather than stopping at the last-marked reply lets replies arrive out of order: if
  // that one comes second and 3 are expected, the command waits for one more.
  if (repliesExpected_ > 0 && repliesReceived_ >= repliesExpected_) {
    CompleteRequest();
    return 1;
  }
  return 0;
}

void DemandCommand::TimeoutProcessing() {
  // Null when the request was already completed; then only the base class handling is left to do.
  if (request_ != nullptr) {
    request_->SetReturnCode(9009);
    CompleteRequest();
  }
  SystemCommand::TimeoutProcessing();
}

PCFMessage* DemandCommand::NewInquiry(std::int32_t command) {
  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  PCFMessage* message = new PCFMessage(PCFMessage::kCommandSize, PCFMessage::kMaximumSize);
  if (message == nullptr) handler->Create2(handler->OutOfMemory());
  if (handler->ExceptionType() == kZBNewExceptionType) handler->HandleAndKeep(2);
  if (message == nullptr || !handler->NoException()) {
    delete message;
    return nullptr;
  }
  message->SetCommand(command);
  return message;
}

PCFMessage* DemandCommand::FinishInquiry(PCFMessage* message) {
  // Callers add their parameters without checking each one; an exception registered on the way is
  // caught here, and a half-built message is not sent.
  if (message != nullptr && !TolvaExceptionHandler::Get()->NoException()) {
    delete message;
    return nullptr;
  }
  return message;
}

char* DemandCommand::Describe(const char* prefix, const char* name, const char* suffix) {
  std::string text;
  // Without a name the whole text stays empty, prefix and suffix included. With "A.B" the channel
  // inquiry reads "DISPLAY CHANNEL(A.B) ALL".
  if (name != nullptr && name[0] != '\0') text = std::string(prefix) + name + suffix;
  // Returns null when memory is short, so callers must test the result. The extra character holds
  // the terminating NUL.
  char* out = new (std::nothrow) char[text.size() + 1];
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}
