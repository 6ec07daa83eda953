// A failed call on an open queue: a ZBException on the queue's connection,
// plus the queue.
#ifndef FOUNDATION_ZBQUEUEEXCEPTION_H
#define FOUNDATION_ZBQUEUEEXCEPTION_H

#include "foundation/ZBException.h"

class ZBQueueException : public ZBException {
 public:
  // Empty: all zero, no connection, no queue.
  ZBQueueException();
  // `queue` may be null; later the object reaches it only while that very
  // queue still lives.
  ZBQueueException(ZBOpenQueue* queue, int operation, int compCode, int reason);
  ZBQueueException(const ZBQueueException& other) = default;

  // Message 2 with queue name, operation, completion code and reason, once.
  // The agent's own probe of "VYD.GOZ.AGENT.QUEUE" failing with 2085 on open
  // is expected and only traced.
  void LogError() override;
  int Type() const override { return kZBQueueExceptionType; }

  ZBOpenQueue* Queue() const { return queue_; }

 private:
  ZBOpenQueue* queue_ = nullptr;  // not owned
  unsigned long long queueGeneration_ = 0;  // the queue's, when it was made
};

#endif  // FOUNDATION_ZBQUEUEEXCEPTION_H
