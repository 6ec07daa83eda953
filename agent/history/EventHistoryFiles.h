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

class EventHistoryFiles : public HistoryFiles {
 public:
  // With an event id: keeps the rows of that event (its continuation rows
  // too) whose event time equals `first`. Without one (null or empty): the
  // rows whose event time lies from `first` to `second`.
  EventHistoryFiles(const char* originNode, const char* eventId, const char* first, const char* second);
  ~EventHistoryFiles() = default;

  int Count() const { return rows_.Count(); }
  // Kept row `index` in file order; null out of range.
  const EVHRow* Row(int index) const { return rows_.At(index); }

 private:
  HistoryRowCopies<EVHRow> rows_;
};

#endif  // HISTORY_EVENTHISTORYFILES_H
