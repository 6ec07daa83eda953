// The opened reply queue with the loop that reads it.
#ifndef ENGINE_QUEUEMESSAGESERVER_H
#define ENGINE_QUEUEMESSAGESERVER_H

#include "zbaccess/ZBOpenQueue.h"

class QueueMessageProcessorQueue;

class QueueMessageServer : public ZBOpenQueue {
 public:
  // Opens the reply queue for exclusive input (0x2004); with a model queue
  // name as a dynamic queue of that model under `queueName` (which may end
  // in ".*"). A failed open stays registered with the exception handler.
  // A model name that names no model queue is refused as a failed open
  // (2/2057): the queue it names is somebody else's, and reading it would
  // discard their messages as strangers' replies.
  QueueMessageServer(const char* queueName, ZBInterface* connection, const char* modelQueueName);
  // A permanent dynamic queue made for this server is deleted with what it
  // holds: nobody else reads it, and it would outlive the agent.
  ~QueueMessageServer() override;

  // Reads replies and offers them to `processors` while it holds a processor
  // that is waited for (not background). Expired processors are given up
  // when the queue is found empty and after any message once their expiry
  // has come, so a steady stream of messages cannot hold the loop. With `wait` 0 it reads only what is
  // there, for any processor. Returns early when the queue manager goes or an exception stays
  // registered. While the command server is verified and replies keep
  // coming, the monitored manager's resource lock is released and retaken
  // every 3 seconds.
  void ProcessMessages(int wait, QueueMessageProcessorQueue& processors);
  // True when the last ProcessMessages ended because the reply queue could
  // not be read (a failed get other than "no message"): no reply reaches
  // its processors until somebody mends the queue.
  bool ReadFailed() const { return readFailed_; }

 private:
  // After an open through `model`: refuses a queue the queue manager did
  // not make from it, and notes whether the one it made is permanent.
  void TakeDynamicQueue(const char* model);

  bool deleteOnClose_ = false;  // a permanent dynamic queue made for us
  bool readFailed_ = false;     // the last read loop ended on a failed get
};

#endif  // ENGINE_QUEUEMESSAGESERVER_H
