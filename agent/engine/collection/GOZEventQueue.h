// Reader of one event queue of the monitored queue manager (optionally
// copying each message to a copy queue first). Each event message read
// updates the statistics of the monitored queue it names, is appended to
// the manager resource's list of the pass, and goes to the process-wide
// pure-event processor when one exists. A message that is no event is
// logged and skipped; an event whose texts could not be converted goes only
// to the pure-event processor. A pass reads until the queue is empty or its
// message or byte bound (PassReadBound) is reached.
//
// An event queue (or copy queue) deleted and defined again under the open
// handle is opened again at the end of the pass that found it gone; while
// it stays missing the reader tries again every kRetrySeconds.
#ifndef ENGINE_COLLECTION_GOZEVENTQUEUE_H
#define ENGINE_COLLECTION_GOZEVENTQUEUE_H

#include <cstdint>

#include "engine/ZBCopyQueue.h"

class GOZZBManagerResource;
class PCFMessage;

class GOZEventQueue : public ZBCopyQueue {
 public:
  // Seconds between reopen attempts and after a copy failure.
  static constexpr double kRetrySeconds = 300;

  // `owner` is kept for derived readers (not owned, may be null).
  GOZEventQueue(ZBInterface* connection, const char* queueName, const char* copyQueueName,
                std::int32_t openOptions, void* owner);
  ~GOZEventQueue() override;

  // One reading pass into `manager`'s event list (see the class comment).
  // Exceptions other than queue and queue-manager ones stay registered.
  void GetEvents(GOZZBManagerResource& manager);
  // True when the last pass stopped at its read bound rather than at the
  // end of the queue: more events may wait.
  bool StoppedAtBound() const { return stoppedAtBound_; }

  void* Owner() const { return owner_; }
  std::int32_t EventOpenOptions() const { return openOptions_; }
  int ReopenAllowed() const { return reopenAllowed_; }

 private:
  void ApplyToQueue(GOZZBManagerResource& manager, PCFMessage* event);

  void* owner_;                  // not owned
  bool stoppedAtBound_ = false;
  ZBMessage* message_ = nullptr; // owned, reused for every get
  std::int32_t openOptions_;
  double lastReopen_;
  double lastGet_;
  int reopenAllowed_ = 1;
};

#endif  // ENGINE_COLLECTION_GOZEVENTQUEUE_H
