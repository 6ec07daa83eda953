// Reader of the "QMEVENTH" history that keeps a copy of every row matching one
// request's filter; it reads the whole file once, when constructed.
#ifndef HISTORY_EVENTHISTORYFILES_H
#define HISTORY_EVENTHISTORYFILES_H

#include "history/HistoryFiles.h"
#include "history/HistoryRowCopies.h"

// One row of table data as the reader keeps it.
struct EVHRow {
  char data[2744];
};

// Whether event-log row `row` continues the event of the row before it
// (table data each): the writer repeats the origin node, event id and event
// time in every row of an event written in several rows.
bool EventRowContinues(const char* before, const char* row);

class EventHistoryFiles : public HistoryFiles {
 public:
  // With an event id: keeps the rows of that event (its continuation rows
  // too) whose event time equals `first`. Without one (null or empty): the
  // rows whose event time lies from `first` to `second`. An oversized log
  // is read from an event's first row (HistoryRowCopies::ReadAll).
  EventHistoryFiles(const char* originNode, const char* eventId, const char* first, const char* second);
  ~EventHistoryFiles() = default;

  int Count() const { return rows_.Count(); }
  // Kept row `index` in file order; null out of range.
  const EVHRow* Row(int index) const { return rows_.At(index); }

 private:
  HistoryRowCopies<EVHRow> rows_;
};

#endif  // HISTORY_EVENTHISTORYFILES_H
