/*
 * Carries a take-action command from the permission checks to its log lines. Execute refuses or
 * queues the request on the request server; ProcessRequest wraps the text in an AutomationCommand
 * and submits that to the command server. The command then feeds replies back through NewResponse
 * and completes the request, while a failed submission is completed here. The outcome travels in
 * three values, CCCRC, completion code and reason, and all three at zero mean success.
 */
#include "requests/AutomationRequest.h"

#include <cstring>
#include <memory>

#include "engine/collection/GOZZBManagerResource.h"
#include "engine/RequestServer.h"
#include "engine/SystemCommandServer.h"
#include "foundation/Log.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "history/ActiontLogCollector.h"
#include "juv/ras1.h"
#include "requests/AutomationCommand.h"
#include "foundation/UTF8Helpers.h"
#include "requests/TakeActionText.h"
#include "engine/VYD_Originnode_Data.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("AutomationRequest");

namespace {

constexpr std::int32_t kNoStorageReason = 9005;
constexpr std::int32_t kCommandRefused = 9010;
constexpr std::int32_t kNotAuthorized = 2035;
constexpr std::int32_t kShuttingDown = 9011;
constexpr std::int32_t kSendFailed = 9012;
constexpr std::int32_t kManagerInactive = 2059;
constexpr int kMessage91 = 91;
// Room of one message line; a response text is cut so that it and the
// message's own text fit.
constexpr std::size_t kLineRoom = 1023;

// Gives 0 when there is no log or no such text, which leaves the whole line to the response.
std::size_t CatalogueTextLength(int number) {
  const char* text = g_log != nullptr ? g_log->Text(number) : nullptr;
  return text != nullptr ? std::strlen(text) : 0;
}

}  // namespace

// Without a manager the defaults of TakeActionFacts are returned, and without an origin node only
// the node and host keep theirs.
TakeActionFacts VYD_TakeActionFacts() {
  TakeActionFacts facts;
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (manager == nullptr) return facts;
  facts.managerName = manager->MonitoredName();
  facts.commandAllowed = manager->CommandAllowed();
  if (VYD_Originnode_Data* node = manager->OriginNode()) {
    facts.originNode = node->OriginNode();
    facts.hostName = node->HostName();
  }
  return facts;
}

CommandRules VYD_TakeActionRules() {
  CommandRules rules;
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  if (manager == nullptr) {
    rules.account = "NONE";  // no account form: nobody may act
    return rules;
  }
  rules.authUsers = manager->ActionAuthUsers();
  rules.account = manager->ActionAccount();
  rules.commandAllowed = manager->CommandAllowed();
  return rules;
}

// A null command becomes an empty string, so command_ can be logged and sent without a further
// test.
AutomationRequest::AutomationRequest(const char* command, std::int32_t synchronous, const ActingUser& actAs)
    : Request(synchronous), command_(command != nullptr ? command : ""), actAs_(actAs) {}

AutomationRequest::~AutomationRequest() {
  for (PCFMessage* reply : responses_) delete reply;
}

// Takes ownership: the reply lives until the destructor deletes it, so LogCompletion can still
// read its text.
void AutomationRequest::NewResponse(PCFMessage* reply) {
  if (reply != nullptr) responses_.push_back(reply);
}

// Returns 1 for success, but for an asynchronous request that only means it was handed over. A
// refusal returns 0 with the reason set and nothing queued.
int AutomationRequest::Execute() {
  RAS1_ENTRY("AutomationRequest::Execute");
  // Never sent without someone to act for: an empty user is not the agent.
  if (!actAs_.MayAct()) {
    SetReason(kNotAuthorized);
    return 0;
  }
  // COMMAND(NO) means no take-action command at all, whoever it runs as.
  if (VYD_TakeActionFacts().commandAllowed == 0) {
    SetReason(kCommandRefused);
    return 0;
  }
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  RequestServer* server = manager != nullptr ? manager->GetRequestServer() : nullptr;
  if (server == nullptr) {
    SetCCCRC(3);
    SetCompCode(kSendFailed);
    SetReason(kSendFailed);
    return 0;
  }
  // Read before the hand-over, because an asynchronous request may not be touched after it, not
  // even to ask its kind.
  const bool synchronous = IsSynchronous() != 0;
  *server << this;  // an asynchronous request is not ours any more
  if (!synchronous) return 1;
  return (cccrc_ != 0 || compCode_ != 0 || reason_ != 0) ? 0 : 1;
}

void AutomationRequest::Complete() { RequestServer::RequestCompleted(this); }

void AutomationRequest::ProcessRequest() {
  RAS1_ENTRY("AutomationRequest::ProcessRequest");
  // The command keeps a plain pointer to this request, and the time-out of 0 selects its default.
  auto* command = new AutomationCommand(command_.c_str(), this, 0);
  if (command == nullptr) {
    SetCCCRC(3);
    SetCompCode(kNoStorageReason);
    SetReason(kNoStorageReason);
    Complete();
    return;
  }
  if (!actAs_.IsAgent()) command->SetAltUserId(actAs_.Id().c_str());
  GOZZBManagerResource* manager = g_GOZZBManagerResource;
  SystemCommandServer* server = manager != nullptr ? manager->CommandServer() : nullptr;
  // Once Submit returns 1 neither the command nor this request may be used here; on any other
  // result the command is still ours to delete.
  if (server != nullptr && server->Submit(command, 0) == 1) return;  // the command completes us later

  TolvaExceptionHandler* handler = TolvaExceptionHandler::Get();
  // The failure is copied before the handler removes it. A queue failure keeps its own codes, with
  // 9005 for a zero: 2 and 2035 give 3/2/2035, while 2 and 0 give 3/2/9005. The last branch also
  // covers a missing command server, where nothing need be registered.
  const TolvaExceptionFacts failure = TolvaExceptionHandler::Get()->Facts();
  if (failure.type == kZBQueueExceptionType) {
    SetCCCRC(3);
    SetCompCode(failure.compCode != 0 ? failure.compCode : kNoStorageReason);
    SetReason(failure.reason != 0 ? failure.reason : kNoStorageReason);
  } else if (failure.type == kZBShutdownType) {
    SetCCCRC(9);
    SetCompCode(kShuttingDown);
    SetReason(kShuttingDown);
  } else {
    SetCCCRC(3);
    SetCompCode(kSendFailed);
    SetReason(kSendFailed);
  }
  if (failure.Registered()) handler->HandleAndRemove(0);
  // The command goes first, as it points to this request and Complete may end the request's life.
  // Deleting it does not complete the request, so the call below is the only completion on this
  // path.
  delete command;
  Complete();
}

void AutomationRequest::LogCompletion() {
  RAS1_ENTRY("AutomationRequest::LogCompletion");
  const TakeActionFacts facts = VYD_TakeActionFacts();
  if (g_log != nullptr) {
    g_log->LogMessage(88, facts.managerName);
    g_log->LogMessage(89, command_.c_str());
    g_log->LogMessage(90, facts.managerName);
    const std::size_t own = CatalogueTextLength(kMessage91);
    // A catalogue text of 40 bytes leaves 983 for the response; one of 1023 or more leaves 0
    // instead of wrapping round the unsigned subtraction.
    const std::size_t room = own < kLineRoom ? kLineRoom - own : 0;
    for (PCFMessage* reply : responses_) {
      // The text is an array owned here, so it can be cut in place; a reply without text gets no
      // line.
      std::unique_ptr<char[]> text(reply->EscapeText());
      if (!text) continue;
      CutLocalText(text.get(), room);
      g_log->LogMessage(kMessage91, text.get());
    }
    g_log->LogMessage(92, cccrc_, compCode_, reason_);
  }
  if (IsSynchronous() != 0) return;  // the submitter records synchronous commands
  VYD_RecordCommand(actAs_.Id().c_str(), command_.c_str(), false, Result());
}

void AutomationRequest::ProcessManagerInactive() {
  RAS1_ENTRY("AutomationRequest::ProcessManagerInactive");
  SetCCCRC(9);
  SetCompCode(2);
  SetReason(kManagerInactive);
  // After the completion the request may be gone (or its submitter's again).
  const std::string command = command_;
  // The codes are copied along with the command text, so the log lines below use nothing of this
  // request after Complete. The facts come from the global manager and can still be fetched then.
  const std::int32_t cccrc = cccrc_, compCode = compCode_, reason = reason_;
  Complete();
  if (g_log == nullptr) return;
  const TakeActionFacts facts = VYD_TakeActionFacts();
  g_log->LogMessage(88, facts.managerName);
  g_log->LogMessage(89, command.c_str());
  g_log->LogMessage(91, "Queue manager is inactive.");
  g_log->LogMessage(92, cccrc, compCode, reason);
}
