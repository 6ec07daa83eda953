// A command run for another thread: instead of processing its replies it
// keeps each one in its DemandRequest, and completes the request on the
// last reply, an error, a failure or its time-out. A reply whose sequence
// number was already taken (sent again) is dropped.
//
// The command never touches its request after completing it: from the
// completion on the request belongs to the waiting thread.
#ifndef ENGINE_DEMANDCOMMAND_H
#define ENGINE_DEMANDCOMMAND_H

#include <cstdint>

#include "engine/SystemCommand.h"

class DemandRequest;

class DemandCommand : public SystemCommand {
 public:
  explicit DemandCommand(std::int32_t timeoutSeconds);
  ~DemandCommand() override;

  // Gathers one reply into the request; 1 when the command has finished.
  int Process(ZBMessage* message) override;
  // Completes the request with 9009, then the default time-out handling.
  void TimeoutProcessing() override;
  // Never reached; keeps nothing.
  int ProcessSample(Sample* sample) override;

  // A new NUL-terminated text (new[]; the caller delete[]s it) spelling the
  // command in the queue manager's command language.
  virtual char* GetCommandDescription() = 0;

  void SetRequest(DemandRequest* request) { request_ = request; }
  DemandRequest* GetRequest() const { return request_; }
  // Completes the request as manager inactive (9/2/2059) when it still has
  // one; used when the command server is discarded with the command pending.
  void CompleteManagerInactive() override;

 protected:
  // A new inquiry message of `command` (1,024 bytes); null, with the
  // out-of-memory exception handled and kept, when it cannot be made.
  static PCFMessage* NewInquiry(std::int32_t command);
  // Deletes the message and returns null when an exception is registered.
  static PCFMessage* FinishInquiry(PCFMessage* message);
  // A new[] text prefix + name + suffix; empty when there is no name.
  static char* Describe(const char* prefix, const char* name, const char* suffix);

  // Hands the request to RequestServer::RequestCompleted and forgets it.
  void CompleteRequest();
  // For a PCFCommand that finds its object named by nothing the queue
  // manager could know (a text that is no id, a name or filter past its
  // field): the queue manager is not asked, the request ends as it ends for
  // an object that does not exist (completion code 2, `reason`), and the
  // message built so far (or null) is deleted. Returns null.
  PCFMessage* EndUnasked(PCFMessage* built, std::int32_t reason);

  DemandRequest* request_ = nullptr;  // not owned; null once completed
  std::int32_t maximumResponses_ = -1;  // -1 keeps every reply
};

#endif  // ENGINE_DEMANDCOMMAND_H
