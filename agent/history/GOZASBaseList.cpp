/*
 * Owns a queue of records and prunes it by age, by what readers have consumed and by memory held.
 * Append adds a record's footprint to a running total, Delete takes it off again, and check relies
 * on that total to enforce the bound.
 */
#include "history/GOZASBaseList.h"

#include "engine/QueueMessageProcessorClock.h"
#include "juv/ras1.h"

RAS1_UNIT("GOZASBaseList");

GOZASBaseList::~GOZASBaseList() {
  for (GOZAccountStatisticsBase* record : records_) delete record;
}

void GOZASBaseList::Append(GOZAccountStatisticsBase* record) {
  if (record == nullptr) return;
  records_.push_back(record);
  heldBytes_ += record->Footprint();
}

void GOZASBaseList::Delete(GOZAccountStatisticsBase* record) {
  const std::size_t bytes = record->Footprint();
  // The footprint is measured again here and may differ from the one added at Append; stopping at
  // 0 keeps the unsigned total from wrapping to a huge value.
  heldBytes_ -= bytes < heldBytes_ ? bytes : heldBytes_;
  delete record;
}

void GOZASBaseList::check(int keep, int mainReader, int messageReader, int callReader, std::time_t now) {
  std::list<GOZAccountStatisticsBase*> kept;
  while (static_cast<int>(kept.size()) < keep && !records_.empty()) {
    kept.push_front(records_.back());
    records_.pop_back();
  }
  if (now == 0) now = static_cast<std::time_t>(QueueMessageProcessorClock::Current()->Now());
  while (!records_.empty()) {
    GOZAccountStatisticsBase* record = records_.back();
    records_.pop_back();
    if (record->IsRead(mainReader == 1, messageReader == 1, callReader == 1) || record->isOverdue(now)) {
      Delete(record);
    } else {
      // Walking from newest to oldest and pushing to the front keeps the order oldest first.
      kept.push_front(record);
    }
  }
  records_.swap(kept);
  std::size_t dropped = 0;
  while (heldBytes_ > maximumHeldBytes_ && records_.size() > 1) {
    Delete(records_.front());
    records_.pop_front();
    ++dropped;
  }
  if (dropped > 0 && !dropping_ && (RAS1_FLAGS() & RAS1_ERROR)) {
    RAS1_PRINTF("Accounting or statistics records hold more than %zu bytes: %zu oldest dropped, %zu kept\n",
                maximumHeldBytes_, dropped, records_.size());
  }
  dropping_ = dropped > 0;
}
