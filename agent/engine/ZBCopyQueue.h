// An open queue whose every message read is first put to a second queue,
// the copy queue ("event output queue"). A full copy queue does not stop
// reading: copies are lost (the first one is held) and messages 133/134
// mark the start and end of the condition. Any other copy failure holds the
// message and delivers it again until its copy exists.
//
// Either queue may be deleted, or deleted and defined again, while its
// handle is open: the handle then fails every call the same way for ever.
// The readers built on this class hand such a failure to RecoverLostQueue
// after each get loop, which gives the dead handle up and opens the queue
// again at once; while the queue stays missing, their paced reopen attempts
// (RetryReaderOpen) also retry its absence.
#ifndef ENGINE_ZBCOPYQUEUE_H
#define ENGINE_ZBCOPYQUEUE_H

#include <cstdint>

#include "zbaccess/ZBOpenQueue.h"
#include "zbaccess/ZBPutMessageOptions.h"

class ZBMessage;

class ZBCopyQueue : public ZBOpenQueue {
 public:
  // Opens the queue (a failure stays registered); with a non-empty
  // `copyQueueName` also opens the copy queue for output with pass-all
  // context (0x210). Without a model queue name both names must be queues
  // that exist: a model queue's name is refused instead of making a
  // temporary queue that no event reaches, or where every copy is lost.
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
  // True from a dead handle's recovery until both queues are open again.
  bool QueueLost() const { return lost_; }

 protected:
  // A reader's paced reopen attempt: RetryOpen for the passing reasons
  // (2042 in use, 2192 page set full, 2102 resource problem, 2071 storage)
  // and, while QueueLost, also for a queue still missing (2085) or deleted
  // again (2052). Clears QueueLost once both queues are open.
  int RetryReaderOpen();
  // For the end of a get loop: when the registered exception is a failure of
  // this queue's or the copy queue's handle that no later call can pass
  // (2/2052 deleted, 2/2019 handle not valid), reports it (handled and
  // removed), closes that handle and opens the queue again at once, so that
  // a queue already defined again is read from the next pass on. A failed
  // open is reported and removed and leaves QueueLost set for the reader's
  // paced attempts. True when it took the exception; the reader then times
  // its next attempt from now.
  bool RecoverLostQueue();

 private:
  // `redelivered`: the message is the held one, delivered again.
  void PutCopy(ZBMessage* message, bool redelivered);
  // How a copy is put: passing the context of the message read when this
  // queue's handle saved it, else with the agent's own.
  ZBPutMessageOptions CopyPutOptions();

  ZBOpenQueue* copyQueue_ = nullptr;    // owned; none without a copy-queue name
  std::int32_t copyCompCode_ = 0;
  std::int32_t copyReason_ = 0;
  ZBMessage* heldMessage_ = nullptr;    // owned; copy of a message whose copy failed
  int queueFullReported_ = 0;           // 1 between messages 133 and 134
  bool lost_ = false;                   // a queue went away under its handle
};

#endif  // ENGINE_ZBCOPYQUEUE_H
