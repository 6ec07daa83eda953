/*
 * Carries one command from the calling thread to the collection thread and brings back its codes
 * and replies. Execute links the command to the request and queues the request; ProcessRequest
 * then submits the command, which completes the request later through its own replies or time-out.
 * Where submission is impossible or refused, the request completes itself instead. The submitted
 * flag decides who deletes the command, and the code setters let the first failure stand against
 * later ones.
 */
#include "engine/DemandRequest.h"

#include "engine/DemandCommand.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "engine/ZBManagerResource.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("DemandRequest");

namespace {
constexpr std::int32_t kStatusStandby = 8;
constexpr std::int32_t kStatusElsewhere = 9;
constexpr std::int32_t kNotSubmitted = 9012;
constexpr std::int32_t kConnectionLost = 9011;
}  // namespace

DemandRequest::DemandRequest(DemandCommand* command) : Request(1), command_(command) {}

DemandRequest::~DemandRequest() {
  // Replies before nextResponse_ belong to whoever took them.
  for (std::size_t i = nextResponse_; i < responses_.size(); ++i) delete responses_[i];
  // A command the server never took is still ours.
  if (!commandSubmitted_) delete command_;
}

// The first non-zero code wins: after 2, a later 9009 changes nothing, and storing 0 has no
// effect.
void DemandRequest::SetReturnCode(std::int32_t v) {
  if (returnCode_ == 0) returnCode_ = v;
}
void DemandRequest::SetCompletionCode(std::int32_t v) {
  if (completionCode_ == 0) completionCode_ = v;
}
void DemandRequest::SetReason(std::int32_t v) {
  if (reason_ == 0) reason_ = v;
}

void DemandRequest::NewResponse(PCFMessage* message) {
  if (message != nullptr) responses_.push_back(message);
}

PCFMessage* DemandRequest::GetNextResponse() {
  if (nextResponse_ >= responses_.size()) return nullptr;
  PCFMessage* message = responses_[nextResponse_];
  // The vector does not shrink; only the index moves. After one of three replies is taken,
  // Responses() still has three slots, the first null, and ResponseCount() gives 2.
  responses_[nextResponse_++] = nullptr;  // handed out: Responses() shows a gap
  return message;
}

int DemandRequest::Execute() {
  RAS1_ENTRY("DemandRequest::Execute");
  ZBManagerResource* manager = g_monitoredManager;
  if (manager != nullptr) {
    std::int32_t status = manager->ManagerData().Status();
    // In these two states the command is not run. It was never submitted, so the destructor
    // deletes it.
    if (status == kStatusStandby || status == kStatusElsewhere) {
      SetCompletionCode(1);
      SetReason(status == kStatusStandby ? 2543 : 2059);
      return 1;
    }
  }
  if (manager == nullptr || manager->GetRequestServer() == nullptr) {
    // No collection thread to run it: the same answer as an inactive manager.
    SetReturnCode(9);
    SetCompletionCode(2);
    SetReason(2059);
    return 0;
  }
  // The link must exist before the request is queued, because the collection thread may run the
  // command at once, and without a request its replies could not be processed.
  if (command_ != nullptr) command_->SetRequest(this);
  *manager->GetRequestServer() << this;
  // Any non-zero code gives 0, a warning completion code included, even when replies were kept.
  return returnCode_ != 0 || completionCode_ != 0 || reason_ != 0 ? 0 : 1;
}

void DemandRequest::ProcessRequest() {
  RAS1_ENTRY("DemandRequest::ProcessRequest");
  if (command_ == nullptr) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Demand Command pointer is 0; cannot process request.\n");
    SetReturnCode(kNotSubmitted);
    RequestServer::RequestCompleted(this);
    return;
  }
  ZBManagerResource* manager = g_monitoredManager;
  SystemCommandServer* server = manager != nullptr ? manager->CommandServer() : nullptr;
  if (server == nullptr) {
    ProcessManagerInactive();
    return;
  }
  // Flag first: once queued the command may complete us in the same pass.
  commandSubmitted_ = true;
  // After an accepted submit nothing here may touch the request again: it may already be completed
  // and back with the waiting thread.
  if (server->Submit(command_, 0) != 0) return;
  commandSubmitted_ = false;

  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  // The facts are copied out first, since the exception is removed further down.
  const TolvaExceptionFacts e = handler->Facts();
  switch (e.type) {
    case kZBQueueExceptionType:
      SetReturnCode(3);
      SetCompletionCode(e.compCode);
      SetReason(e.reason);
      break;
    case kZBShutdownType:
      SetReturnCode(9);
      SetCompletionCode(kConnectionLost);
      SetReason(kConnectionLost);
      break;
    default:
      // Covers any other exception type and also a refusal with no exception registered. Codes
      // that were set earlier stay as they are.
      SetReturnCode(3);
      SetCompletionCode(kNotSubmitted);
      SetReason(kNotSubmitted);
      break;
  }
  if (!handler->NoException()) handler->HandleAndRemove(0);
  // Unlinked before the post, so that the refused command, which the request will delete, holds no
  // pointer to it.
  command_->SetRequest(nullptr);
  RequestServer::RequestCompleted(this);
}

void DemandRequest::ProcessManagerInactive() {
  SetReturnCode(9);
  SetCompletionCode(2);
  SetReason(2059);
  // Only a command still owned here is touched; an accepted one belongs to the server.
  if (command_ != nullptr && !commandSubmitted_) command_->SetRequest(nullptr);
  RequestServer::RequestCompleted(this);
}

void DemandRequest::LogCompletion() {
  // Leaves early so that the description is built only when the flow trace is on.
  if ((RAS1_FLAGS() & RAS1_FLOW) == 0) return;
  const char* qmgr = g_monitoredManager != nullptr ? g_monitoredManager->ManagerName() : "";
  if (command_ != nullptr) {
    char* description = command_->GetCommandDescription();
    RAS1_PRINTF("On-demand command issued to queue manager %s: %s\n", qmgr, description != nullptr ? description : "");
    delete[] description;
  } else {
    RAS1_PRINTF("On-demand command missing; to be issued to queue manager %s\n", qmgr);
  }
  RAS1_PRINTF("On-demand request return code: %d; ZB completion code: %d; ZB reason: %d\n", returnCode_,
              completionCode_, reason_);
}
