#include "history/GOZASBaseList.h"

#include "engine/QueueMessageProcessorClock.h"

GOZASBaseList::~GOZASBaseList() {
  for (GOZAccountStatisticsBase* record : records_) delete record;
}

void GOZASBaseList::Append(GOZAccountStatisticsBase* record) {
  if (record != nullptr) records_.push_back(record);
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
      delete record;
    } else {
      kept.push_front(record);
    }
  }
  records_.swap(kept);
}
