// The processor that carries one take-action request's command text to the
// queue manager as an escape command and gathers its replies on the
// collection thread. It completes its request exactly once: on the last
// reply, on a reply it cannot read, or at its deadline. The request must
// outlive the command until then (the command holds its text).
#ifndef REQUESTS_AUTOMATIONCOMMAND_H
#define REQUESTS_AUTOMATIONCOMMAND_H

#include "engine/EscapeCommand.h"

class AutomationRequest;
class Sample;

class AutomationCommand : public EscapeCommand {
 public:
  // `request` (not owned) gives the text; a time-out of 0 is 60 seconds.
  AutomationCommand(const char* commandText, AutomationRequest* request, std::int32_t timeoutSeconds);
  ~AutomationCommand() override;

  // A reply is ours when its correlation id is our request message's id
  // (24 bytes) and its format "ZBADMIN ".
  int OKToProcess(ZBMessage* message) override;
  int MessageHandled(ZBMessage* message) override;
  // Takes one reply into the request (a reply numbered as one taken before
  // is dropped); 1 once the request is completed.
  int Process(ZBMessage* message) override;
  // 1 (request completed with 9009) once the deadline has passed.
  int TestTimeout() override;
  // Completes the request as manager inactive (9/2/2059) when it still has
  // one.
  void CompleteManagerInactive() override;
  int ProcessSample(Sample*) override { return 0; }

 private:
  void CompleteRequest();

  AutomationRequest* request_;  // not owned; null once completed
};

#endif  // REQUESTS_AUTOMATIONCOMMAND_H
