// An open queue whose every message read is first put to a second queue,
// the copy queue ("event output queue"). A full copy queue does not stop
// reading: copies are lost (the first one is held) and messages 133/134
// mark the start and end of the condition. Any other copy failure holds the
// message and delivers it again until its copy exists.
#ifndef ENGINE_ZBCOPYQUEUE_H
#define ENGINE_ZBCOPYQUEUE_H

#include <cstdint>

#include "zbaccess/ZBOpenQueue.h"

class ZBMessage;

class ZBCopyQueue : public ZBOpenQueue {
 public:
  // Opens the queue (a failure stays registered); with a non-empty
  // `copyQueueName` also opens the copy queue for output with pass-all
  // context (0x210).
  ZBCopyQueue(ZBInterface* connection, const char* queueName, const char* copyQueueName, std::int32_t openOptions,
              const char* modelQueueName = nullptr, const char* qmgrName = nullptr,
              const char* alternateUser = nullptr);
  // Puts a still-held message to the copy queue, then closes both.
  ~ZBCopyQueue() override;

  // Reopens what is not open (the queue only for a reason in `reasons`,
  // zero-terminated; null: any). 1 when nothing refused.
  int RetryOpen(const std::int32_t* reasons) override;
  // One get, then the copy put (see the class comment).
  void Get(ZBGetMessageOptions* gmo, ZBMessage* message) override;
  // True when the queue or the copy queue is not open.
  bool OpenFailed() override;
  // True after a copy failure other than copy queue full (2/2053).
  bool IsCopyError() const;

  ZBOpenQueue* CopyQueue() const { return copyQueue_; }
  std::int32_t CopyCompCode() const { return copyCompCode_; }
  std::int32_t CopyReason() const { return copyReason_; }
  const ZBMessage* HeldMessage() const { return heldMessage_; }
  int QueueFullReported() const { return queueFullReported_; }

 private:
  // `redelivered`: the message is the held one, delivered again.
  void PutCopy(ZBMessage* message, bool redelivered);

  ZBOpenQueue* copyQueue_ = nullptr;    // owned; none without a copy-queue name
  std::int32_t copyCompCode_ = 0;
  std::int32_t copyReason_ = 0;
  ZBMessage* heldMessage_ = nullptr;    // owned; copy of a message whose copy failed
  int queueFullReported_ = 0;           // 1 between messages 133 and 134
};

#endif  // ENGINE_ZBCOPYQUEUE_H
