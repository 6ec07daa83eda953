// An owning list of reply processors in ascending expiry order (a processor
// goes after every one with an equal expiry). It offers each received
// message to its processors and gives up the expired ones.
#ifndef ENGINE_QUEUEMESSAGEPROCESSORQUEUE_H
#define ENGINE_QUEUEMESSAGEPROCESSORQUEUE_H

#include <cstdint>
#include <vector>

class QueueMessageProcessor;
class ZBMessage;

class QueueMessageProcessorQueue {
 public:
  QueueMessageProcessorQueue();
  // Deletes every processor still held.
  ~QueueMessageProcessorQueue();
  QueueMessageProcessorQueue(const QueueMessageProcessorQueue&) = delete;
  QueueMessageProcessorQueue& operator=(const QueueMessageProcessorQueue&) = delete;

  // Sets the processor's expiry (now + time-out) and inserts it; the queue
  // owns it from now on.
  QueueMessageProcessorQueue& operator<<(QueueMessageProcessor* processor);
  // Offers the message to the processors in order; finished ones are
  // deleted. 1 when a processor took it for good.
  int Process(ZBMessage* message);
  // Runs the expiry test of every processor; expired ones (their
  // TimeoutProcessing has run) are deleted. 1 when at least one expired.
  int TestTimeout();
  // Expiry of the first processor with a non-zero expiry; 0 when none.
  std::int64_t FindNextTimeout() const;
  // Removes and deletes the processor at `position`; 0 past the end.
  int Purge(std::size_t position);
  // Takes the processor at `position` out without deleting it.
  QueueMessageProcessor* Remove(std::size_t position);

  std::size_t entries() const { return items_.size(); }
  QueueMessageProcessor* at(std::size_t i) const { return items_[i]; }
  std::size_t capacity() const { return items_.capacity(); }
  // Number of processors that a reply loop waits for (not background).
  std::size_t Awaited() const;

 private:
  std::vector<QueueMessageProcessor*> items_;  // owned, ascending expiry
};

#endif  // ENGINE_QUEUEMESSAGEPROCESSORQUEUE_H
