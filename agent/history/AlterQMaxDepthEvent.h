// Change queue (8) that switches the queue-full event of one local queue
// back on; when the queue manager confirms it, the matching queue-full
// current events are closed.
//
// It runs in the background: nobody waits for it, and a reply loop does not
// wait for it either (it is served, or expires, in whatever loop runs).
#ifndef HISTORY_ALTERQMAXDEPTHEVENT_H
#define HISTORY_ALTERQMAXDEPTHEVENT_H

#include "engine/GOZEventData.h"
#include "engine/SystemCommand.h"

class CurrentEventProcessor;

class AlterQMaxDepthEvent : public SystemCommand {
 public:
  // Copies at most 48 characters of the queue name and fills the event
  // record from `event` (read only). `processor` (not owned) must outlive
  // the command. `timeoutMs` is in milliseconds (its creator passes 30,000).
  AlterQMaxDepthEvent(const char* queueName, PCFMessage* event, CurrentEventProcessor* processor,
                      std::int32_t timeoutMs);
  ~AlterQMaxDepthEvent() override;

  PCFMessage* PCFCommand() override;
  // The first matching reply finishes the command.
  int Process(ZBMessage* message) override;
  int ProcessSample(Sample* sample) override;

  const char* QueueName() const { return queueName_; }
  GOZEventData& EventRecord() { return eventData_; }

 private:
  char queueName_[49];
  CurrentEventProcessor* processor_;  // not owned
  GOZEventData eventData_;
};

#endif  // HISTORY_ALTERQMAXDEPTHEVENT_H
