// A piece of work that another thread hands to the collection thread
// through the RequestServer. A synchronous request's submitter waits on the
// completion event; an asynchronous one is deleted by the server when it is
// completed.
#ifndef ENGINE_REQUEST_H
#define ENGINE_REQUEST_H

#include <cstdint>

#include "foundation/PZEvent.h"
#include "foundation/PZMemoryManager.h"

class Request : public PZMemoryManager {
 public:
  explicit Request(std::int32_t synchronous = 1) : synchronous_(synchronous) {}
  virtual ~Request() = default;
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Called once when the request is completed.
  virtual void LogCompletion() {}
  // Does the work, on the collection thread under the resource lock.
  virtual void ProcessRequest() {}
  // Answers without the queue manager.
  virtual void ProcessManagerInactive() {}

  PZEvent& CompletionEvent() { return completion_; }
  std::int32_t IsSynchronous() const { return synchronous_; }

 protected:
  PZEvent completion_;        // auto-reset; posted when completed
  std::int32_t synchronous_;  // 1 the submitter waits, 0 server deletes
};

#endif  // ENGINE_REQUEST_H
