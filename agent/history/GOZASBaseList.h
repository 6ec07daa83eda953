// An owning list of accounting or statistics records, oldest first, with
// the pruning that keeps the newest records and those a history consumer
// has not read yet, within a bound on the memory they hold.
#ifndef HISTORY_GOZASBASELIST_H
#define HISTORY_GOZASBASELIST_H

#include <cstddef>
#include <ctime>
#include <list>

#include "history/GOZAccountStatisticsBase.h"

class GOZASBaseList {
 public:
  // The most memory the records of one list hold after a pruning. Anyone
  // who may put to the accounting or statistics queue chooses what the
  // records hold, and an unread record waits half an hour for a history
  // consumer (one that has stopped asking included); a busy queue manager's
  // records of a thousand queues hold about a third of a MiB.
  static constexpr std::size_t kMaximumHeldBytes = std::size_t{128} * 1024 * 1024;

  GOZASBaseList() = default;
  GOZASBaseList(const GOZASBaseList&) = delete;
  GOZASBaseList& operator=(const GOZASBaseList&) = delete;
  // Deletes every record.
  ~GOZASBaseList();

  // Appends as the newest record; the list owns it from now on.
  void Append(GOZAccountStatisticsBase* record);
  // Keeps the `keep` newest records; of the older ones keeps those that a
  // required reader (word 1) has not read yet and that are not overdue at
  // `now` (0: QueueMessageProcessorClock's now), deletes the rest. Then,
  // while the records hold more than the list's bound, the oldest go, the
  // newest always staying; the first time in a run of such drops an error
  // trace line says so. The order stays oldest to newest.
  void check(int keep, int mainReader, int messageReader, int callReader, std::time_t now = 0);

  std::size_t Count() const { return records_.size(); }
  const std::list<GOZAccountStatisticsBase*>& Records() const { return records_; }
  // The memory the records hold (their Footprint at Append).
  std::size_t HeldBytes() const { return heldBytes_; }
  std::size_t MaximumHeldBytes() const { return maximumHeldBytes_; }
  // For tests: another bound than kMaximumHeldBytes.
  void SetMaximumHeldBytes(std::size_t bytes) { maximumHeldBytes_ = bytes; }

 private:
  void Delete(GOZAccountStatisticsBase* record);

  std::list<GOZAccountStatisticsBase*> records_;  // owned, oldest first
  std::size_t heldBytes_ = 0;
  std::size_t maximumHeldBytes_ = kMaximumHeldBytes;
  bool dropping_ = false;  // the last pruning dropped records for the bound
};

#endif  // HISTORY_GOZASBASELIST_H
