// One take-action command on its way to the queue manager: built by the
// command handler (or the command table's agent), queued on the request
// server, carried by an AutomationCommand on the collection thread, and
// completed once through RequestServer::RequestCompleted.
//
// Ownership: a synchronous request belongs to its submitter, who waits in
// Execute and deletes it afterwards. An asynchronous request belongs to the
// collection thread from the moment Execute queued it (Execute answered 1);
// the submitter must not touch it again. The request owns its replies.
#ifndef REQUESTS_AUTOMATIONREQUEST_H
#define REQUESTS_AUTOMATIONREQUEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "config/RequesterGate.h"
#include "engine/Request.h"

class PCFMessage;

class AutomationRequest : public Request {
 public:
  // `command` in the local code page; `actAs` whom it runs as, as the
  // requester gate decided (VYD_CommandGate). A request whose user acts for
  // nobody is refused by Execute and never sent.
  AutomationRequest(const char* command, std::int32_t synchronous, const ActingUser& actAs);
  // Releases every reply.
  ~AutomationRequest() override;

  // Caller's thread. Refuses with Reason 2035 when the request acts for
  // nobody, with Reason 9010 when the queue manager's COMMAND setting is NO;
  // else queues the request (a synchronous one waits). 1 when handed over or
  // completed without a code; 0 when refused or failed.
  int Execute();

  // Collection thread: builds and submits the command; on a failure the
  // request is completed at once.
  void ProcessRequest() override;
  // Collection thread: messages 88 to 92 and, when asynchronous, the
  // action-log record.
  void LogCompletion() override;
  // Collection thread: the queue manager takes no commands: 9/2/2059.
  void ProcessManagerInactive() override;
  // Appends one reply; owned by the request from now on.
  void NewResponse(PCFMessage* reply);

  // The first non-zero value written wins.
  void SetCCCRC(std::int32_t v) { if (cccrc_ == 0) cccrc_ = v; }
  void SetCompCode(std::int32_t v) { if (compCode_ == 0) compCode_ = v; }
  void SetReason(std::int32_t v) { if (reason_ == 0) reason_ = v; }
  // The command's outcome as one code, as the requester and the action log
  // are told it: the reason, else the request's own failure (a time-out, a
  // reply that could not be read). 0 only for a command that ran and whose
  // replies reported no failure.
  std::int32_t Result() const { return reason_ != 0 ? reason_ : cccrc_; }
  std::int32_t GetCCCRC() const { return cccrc_; }
  std::int32_t GetCompCode() const { return compCode_; }
  std::int32_t GetReason() const { return reason_; }

  const std::string& Command() const { return command_; }
  // The alternate user id; empty when the command runs as the agent.
  const std::string& AltUserId() const { return actAs_.Id(); }
  const ActingUser& ActAs() const { return actAs_; }
  std::size_t ResponseCount() const { return responses_.size(); }
  PCFMessage* Response(std::size_t i) const { return responses_[i]; }

 private:
  // Completes this request through the request server's single path; the
  // request may be gone afterwards.
  void Complete();

  std::int32_t cccrc_ = 0;     // the request's own failure
  std::int32_t compCode_ = 0;  // first non-zero reply completion code, or a failure's
  std::int32_t reason_ = 0;
  std::string command_;         // local code page
  ActingUser actAs_;            // whom the command runs as
  std::vector<PCFMessage*> responses_;  // owned, in arrival order
};

// What take action needs to know about the monitored queue manager; the
// start-up code's resource answers by default, tests may install their own
// answers. Names are terminated texts that stay valid while it runs.
struct TakeActionFacts {
  const char* managerName = "";     // for the operator messages
  const char* originNode = "";
  const char* hostName = "";
  std::int32_t commandAllowed = 1;  // COMMAND: 1 YES, 0 NO
};
TakeActionFacts VYD_TakeActionFacts();

// The monitored queue manager's take-action rules (ACTIONAUTHUSERS,
// ACTIONACCOUNT, COMMAND) for VYD_CommandGate; without a queue manager
// they admit nobody. The texts stay valid while the queue manager lives.
CommandRules VYD_TakeActionRules();

#endif  // REQUESTS_AUTOMATIONREQUEST_H
