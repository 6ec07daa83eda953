// The record walks that the container getters share: the request types of
// the main tables and the sample-handle or history walks of the detail
// tables. Callers hold the container's lock.
#ifndef HISTORY_GOZASREQUESTWALK_H
#define HISTORY_GOZASREQUESTWALK_H

#include <cstring>

#include "history/GOZASBaseList.h"

namespace asrequest {

// Writes the request type into the template's querytype column at `offset`.
inline void SetQueryType(char* templateRow, std::size_t offset, int type) {
  const std::int32_t v = type;
  std::memcpy(templateRow + offset, &v, sizeof v);
}

// Request types 0 (the newest record that yields rows), 1 (up to `keep`
// such records) and 2 (every record the main history has not taken, which
// sets `readerWord`). pass(record) filters records in types 0 and 1;
// get(record, history) adds the rows and answers 1 when it added any.
// 0 for any other type, else 1.
template <class Record, class Pass, class Get>
int MainWalk(GOZASBaseList& list, int type, int keep, int* readerWord, Pass pass, Get get) {
  if (type < 0 || type > 2) return 0;
  const auto& records = list.Records();
  if (type == 2) {
    *readerWord = 1;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      auto* record = static_cast<Record*>(*it);
      if (record != nullptr && !record->mainRead) get(record, 1);
    }
    return 1;
  }
  const int wanted = type == 0 ? 1 : keep;
  int yielded = 0;
  for (auto it = records.rbegin(); it != records.rend() && yielded < wanted; ++it) {
    auto* record = static_cast<Record*>(*it);
    if (record == nullptr || !pass(record)) continue;
    if (get(record, 0)) ++yielded;
  }
  return 1;
}

// Detail rows. History 0: oldest to newest until get(record, 0) answers 1
// (the record or one of its groups has the handle). History 1: sets
// `readerWord` and lets every record deliver once, newest first (the record
// keeps its own mark). 1.
template <class Record, class Get>
int DetailWalk(GOZASBaseList& list, int history, int* readerWord, Get get) {
  const auto& records = list.Records();
  if (history == 1) {
    *readerWord = 1;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (*it != nullptr) get(static_cast<Record*>(*it), 1);
    }
    return 1;
  }
  for (GOZAccountStatisticsBase* r : records) {
    if (r != nullptr && get(static_cast<Record*>(r), 0)) break;
  }
  return 1;
}

}  // namespace asrequest

#endif  // HISTORY_GOZASREQUESTWALK_H
