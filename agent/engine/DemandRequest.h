// A synchronous request that runs one DemandCommand on the collection
// thread and keeps its replies. Result codes: return code, completion code
// and reason; the first non-zero value of each wins.
//
// Ownership: the request owns its responses. It owns its command until the
// command server has accepted it; a command that never reached the command
// queue (standby, manager inactive, failed submit) is deleted with the
// request. An accepted command is deleted by the server.
#ifndef ENGINE_DEMANDREQUEST_H
#define ENGINE_DEMANDREQUEST_H

#include <cstdint>
#include <vector>

#include "engine/Request.h"

class DemandCommand;
class PCFMessage;

class DemandRequest : public Request {
 public:
  // `command` may be null (the request then completes with 9012).
  explicit DemandRequest(DemandCommand* command);
  // Deletes the responses, and the command when the server never took it.
  ~DemandRequest() override;

  // Runs the command through the monitored queue manager's request server
  // and returns once it is completed: 1 when every code is 0, else 0.
  // Status 8 or 9 answers at once (0/1/2543 or 0/1/2059) and returns 1.
  // Must not be called by the collection thread or with the resource lock.
  int Execute();

  void LogCompletion() override;
  void ProcessRequest() override;
  void ProcessManagerInactive() override;

  // Appends a reply; the request owns it from now on.
  void NewResponse(PCFMessage* message);

  // Each stores its value only while the field is still 0.
  void SetReturnCode(std::int32_t v);
  void SetCompletionCode(std::int32_t v);
  void SetReason(std::int32_t v);

  std::int32_t ReturnCode() const { return returnCode_; }
  std::int32_t CompletionCode() const { return completionCode_; }
  std::int32_t Reason() const { return reason_; }
  DemandCommand* Command() const { return command_; }
  // Replies in arrival order, error replies included.
  const std::vector<PCFMessage*>& Responses() const { return responses_; }
  // Removes the first reply not yet handed out and gives it to the caller,
  // who deletes it; null when none is left. Only once Execute has returned.
  PCFMessage* GetNextResponse();
  // Replies not yet handed out.
  std::int32_t ResponseCount() const { return static_cast<std::int32_t>(responses_.size() - nextResponse_); }

 private:
  std::int32_t returnCode_ = 0;
  std::int32_t completionCode_ = 0;
  std::int32_t reason_ = 0;
  DemandCommand* command_;                // see ownership above
  bool commandSubmitted_ = false;         // the server owns command_
  std::vector<PCFMessage*> responses_;    // owned from nextResponse_ on
  std::size_t nextResponse_ = 0;          // replies before it were handed out
};

#endif  // ENGINE_DEMANDREQUEST_H
