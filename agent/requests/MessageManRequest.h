// One message-manipulation request (list, browse, retry, delete or purge
// messages on a queue) that a caller hands to the MessageManServer and
// waits for. The operations themselves come with the message-manipulation
// data function; this base only carries the codes and the completion event,
// and answers any operation it does not know as failed (9100).
#ifndef REQUESTS_MESSAGEMANREQUEST_H
#define REQUESTS_MESSAGEMANREQUEST_H

#include <cstdint>

#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"

class ZBInterface;

class MessageManRequest : public PZMemoryManager {
 public:
  explicit MessageManRequest(std::int32_t operation) : operation_(operation) {}
  virtual ~MessageManRequest() = default;
  MessageManRequest(const MessageManRequest&) = delete;
  MessageManRequest& operator=(const MessageManRequest&) = delete;

  // Runs the operation of the request's code with the connection (on the
  // collection thread). The base knows none: completion code 2, reason 9100.
  virtual void Process(ZBInterface* connection);
  // The queue manager is not there: completion code 2, reason 2059.
  virtual void ProcessManagerInactive();

  std::int32_t Operation() const { return operation_; }
  std::int32_t CompletionCode() const { return completionCode_; }
  std::int32_t Reason() const { return reason_; }
  PZEvent& CompletionEvent() { return completion_; }

 protected:
  std::int32_t operation_;  // caller operation 1 to 10
  std::int32_t completionCode_ = 0;
  std::int32_t reason_ = 0;
  PZEvent completion_;
};

#endif  // REQUESTS_MESSAGEMANREQUEST_H
