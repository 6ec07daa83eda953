// Anything that waits for messages on the reply queue: it says whether a
// message is its own, consumes it, says when it has finished, and gives up
// once its expiry time has passed.
//
// Times are whole seconds of QueueMessageProcessorClock; expiry 0 means
// never. Processors are made and released through the counted memory manager.
#ifndef ENGINE_QUEUEMESSAGEPROCESSOR_H
#define ENGINE_QUEUEMESSAGEPROCESSOR_H

#include <cstdint>

#include "foundation/PZMemoryManager.h"

class ZBMessage;

class QueueMessageProcessor : public PZMemoryManager {
 public:
  // A time-out of 0 becomes 60 seconds. The expiry starts at "now" and is
  // set properly when the processor is queued.
  explicit QueueMessageProcessor(std::int32_t timeoutSeconds);
  virtual ~QueueMessageProcessor();
  QueueMessageProcessor(const QueueMessageProcessor&) = delete;
  QueueMessageProcessor& operator=(const QueueMessageProcessor&) = delete;

  // Non-zero when the message belongs to this processor.
  virtual int OKToProcess(ZBMessage* message) = 0;
  // Handles the message; non-zero means finished: the holder removes and
  // deletes the processor.
  virtual int Process(ZBMessage* message) = 0;
  // Non-zero when an accepted message must not be offered further.
  virtual int MessageHandled(ZBMessage* message);
  // When expired: runs TimeoutProcessing and returns 1; else 0.
  virtual int TestTimeout();
  // Default: registers a ZBShutdown with operation TIMEOUT (10), which makes
  // the collection thread test the command server again.
  virtual void TimeoutProcessing();

  // expiry := now + time-out.
  void SetProcessorTimeout();
  bool operator==(const QueueMessageProcessor& other) const { return expiry_ == other.expiry_; }
  bool operator<(const QueueMessageProcessor& other) const { return expiry_ < other.expiry_; }

  std::int32_t Timeout() const { return timeout_; }
  std::int64_t Expiry() const { return expiry_; }

  // A background processor is not waited for: a reply loop returns once only
  // background processors are left (they are still served by later loops).
  bool IsBackground() const { return background_; }
  void SetBackground(bool background) { background_ = background; }

 protected:
  std::int32_t timeout_;   // seconds
  std::int64_t expiry_;    // seconds, 0 never
  bool background_ = false;
};

#endif  // ENGINE_QUEUEMESSAGEPROCESSOR_H
