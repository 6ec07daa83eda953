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
  QueueMessageServer(const char* queueName, ZBInterface* connection, const char* modelQueueName);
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
};

#endif  // ENGINE_QUEUEMESSAGESERVER_H
