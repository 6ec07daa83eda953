// An owning list of accounting or statistics records, oldest first, with
// the pruning that keeps the newest records and those a history consumer
// has not read yet.
#ifndef HISTORY_GOZASBASELIST_H
#define HISTORY_GOZASBASELIST_H

#include <cstddef>
#include <ctime>
#include <list>

#include "history/GOZAccountStatisticsBase.h"

class GOZASBaseList {
 public:
  GOZASBaseList() = default;
  GOZASBaseList(const GOZASBaseList&) = delete;
  GOZASBaseList& operator=(const GOZASBaseList&) = delete;
  // Deletes every record.
  ~GOZASBaseList();

  // Appends as the newest record; the list owns it from now on.
  void Append(GOZAccountStatisticsBase* record);
  // Keeps the `keep` newest records; of the older ones keeps those that a
  // required reader (word 1) has not read yet and that are not overdue at
  // `now` (0: QueueMessageProcessorClock's now), deletes the rest. The
  // order stays oldest to newest.
  void check(int keep, int mainReader, int messageReader, int callReader, std::time_t now = 0);

  std::size_t Count() const { return records_.size(); }
  const std::list<GOZAccountStatisticsBase*>& Records() const { return records_; }

 private:
  std::list<GOZAccountStatisticsBase*> records_;  // owned, oldest first
};

#endif  // HISTORY_GOZASBASELIST_H
