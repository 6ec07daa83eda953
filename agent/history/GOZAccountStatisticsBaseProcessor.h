// Reader of one of the queue manager's accounting or statistics queues: gets
// every waiting message (removing or browsing, by the open options) and hands
// each one that carries its interval start to Collect, which the accounting
// and statistics readers fill. Runs on the collection thread while the caller
// holds the container's lock.
#ifndef HISTORY_GOZACCOUNTSTATISTICSBASEPROCESSOR_H
#define HISTORY_GOZACCOUNTSTATISTICSBASEPROCESSOR_H

#include <cstdint>
#include <ctime>

#include "engine/ZBCopyQueue.h"

class GOZASBaseList;
class GOZZBManagerResource;
class PCFMessage;
class ZBMessage;

class GOZAccountStatisticsBaseProcessor : public ZBCopyQueue {
 public:
  // Read and remove, or browse.
  static constexpr std::int32_t kRemoveOptions = 0x2084;
  static constexpr std::int32_t kBrowseOptions = 0x2008;

  // Opens `queueName` (a failed open stays registered and is retried by
  // CollectData). `owner` (not owned) outlives the reader.
  GOZAccountStatisticsBaseProcessor(ZBInterface* connection, const char* queueName, std::int32_t openOptions,
                                    GOZZBManagerResource* owner);
  ~GOZAccountStatisticsBaseProcessor() override;

  // Reads the queue until it is empty; 1 when a message was got.
  int CollectData();
  // The interval start of `message` (string parameters 2711 date and 2712
  // time) into *start; 0 when absent, empty or unreadable.
  static int getStartDateTime(PCFMessage* message, std::time_t* start);
  // Takes ownership of `message`: keeps it in a record or deletes it.
  virtual void Collect(PCFMessage* message) = 0;

  std::time_t LastStartTime() const { return lastStart_; }

 protected:
  // Keeps `message` as a record of the last interval start at the end of
  // `list`; takes ownership of `message` either way.
  void StoreRecord(PCFMessage* message, GOZASBaseList* list);

 private:
  GOZZBManagerResource* owner_;  // not owned
  ZBMessage* buffer_;            // owned, reused for every get
  std::int32_t openOptions_;
  std::time_t lastReopen_;
  std::time_t lastGet_ = 0;
  int retryAllowed_ = 1;
  std::time_t lastStart_ = 0;
};

#endif  // HISTORY_GOZACCOUNTSTATISTICSBASEPROCESSOR_H
