// Reader of one of the queue manager's accounting or statistics queues: gets
// every waiting message (removing or browsing, by the open options) and hands
// each one that carries its interval start to Collect, which turns it into a
// record of its container. Runs on the collection thread while the caller
// holds the container's lock.
//
// Messages are outside input: one that is not a well-formed PCF message,
// names another queue manager as its writer, lacks its interval start or
// names an unknown command is traced with the reason and counted
// (Unparsed), and never becomes a record.
//
// The queue may be deleted, or deleted and defined again (as a local queue
// or an alias), while the reader holds it open: its handle then answers
// every get with "deleted". The reader reports that once, gives the dead
// handle up and opens the queue again at once, and, while the queue is
// missing, every kReopenSeconds of QueueMessageProcessorClock.
#ifndef HISTORY_GOZACCOUNTSTATISTICSBASEPROCESSOR_H
#define HISTORY_GOZACCOUNTSTATISTICSBASEPROCESSOR_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "engine/ZBCopyQueue.h"

class GOZASSeenMessages;
class TolvaException;
class ZBManagerResource;
class PCFMessage;
class ZBMessage;

class GOZAccountStatisticsBaseProcessor : public ZBCopyQueue {
 public:
  // Read and remove, or browse.
  static constexpr std::int32_t kRemoveOptions = 0x2084;
  static constexpr std::int32_t kBrowseOptions = 0x2008;
  // Seconds between two attempts to open the queue again.
  static constexpr std::int64_t kReopenSeconds = 300;
  // Records made in one pass before the container is pruned in its middle
  // (at least; see CollectData).
  static constexpr int kPruneEvery = 1000;

  // Opens `queueName` (a failed open stays registered and is retried by
  // CollectData). `owner` (not owned) outlives the reader.
  GOZAccountStatisticsBaseProcessor(ZBInterface* connection, const char* queueName, std::int32_t openOptions,
                                    ZBManagerResource* owner);
  ~GOZAccountStatisticsBaseProcessor() override;

  // Reads the queue until it is empty, or for as long as a pass may
  // (PassReadBound); 1 when a message was got. A long
  // pass prunes the container as it goes (PruneDuringPass), every
  // kPruneEvery records and whenever the records grew by PruneBytes, so
  // that a queue that filled while nobody read it costs no more memory than
  // the records the container must keep, twice over.
  int CollectData();
  // The interval start of `message` (string parameters 2711 date and 2712
  // time) into *start; 0 when absent, empty or unreadable. `writer`, when
  // given (49 bytes), takes the name of the queue manager that wrote the
  // message (2015) in the same walk, empty when it names none.
  static int getStartDateTime(PCFMessage* message, std::time_t* start, char* writer = nullptr);
  // Builds the record for the message's command and appends it to its
  // container list; the message stays the caller's. False for a command
  // this reader does not know.
  virtual bool Collect(PCFMessage* message) = 0;

  // True when the last CollectData stopped at its read bound rather than at
  // the end of the queue: more messages may wait, and the next pass is due
  // at once.
  bool StoppedAtBound() const { return stoppedAtBound_; }

  std::time_t LastStartTime() const { return lastStart_; }
  // Messages got but not turned into records.
  int Unparsed() const { return unparsed_; }

 protected:
  // The container's memory of browsed message ids; null without container.
  virtual GOZASSeenMessages* SeenMessages() = 0;
  // Prunes the container as after a pass (its CheckLists) and gives the
  // records it still holds.
  virtual std::size_t PruneDuringPass() = 0;
  // The memory the container's records hold, and how much more calls for a
  // pruning in the middle of a pass (the least bound of its lists).
  virtual std::size_t HeldBytes() = 0;
  virtual std::size_t PruneBytes() = 0;

 private:
  // The pass's closing exception: removed, or logged and removed.
  void EndPass();

  ZBManagerResource* owner_;  // not owned
  ZBMessage* buffer_;            // owned, reused for every get
  std::int32_t openOptions_;
  std::int64_t lastReopen_;       // QueueMessageProcessorClock seconds
  std::time_t lastGet_ = 0;
  int retryAllowed_ = 1;
  std::time_t lastStart_ = 0;
  int unparsed_ = 0;
  bool stoppedAtBound_ = false;
};

#endif  // HISTORY_GOZACCOUNTSTATISTICSBASEPROCESSOR_H
