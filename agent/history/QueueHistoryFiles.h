// Reader of the "QMQ_LH" history that keeps a copy of every row matching one
// request's filter; it reads the whole file once, when constructed.
#ifndef HISTORY_QUEUEHISTORYFILES_H
#define HISTORY_QUEUEHISTORYFILES_H

#include "history/HistoryFiles.h"
#include "history/HistoryRowCopies.h"

// One row of table data as the reader keeps it.
struct QLHRow {
  char data[612];
};

class QueueHistoryFiles : public HistoryFiles {
 public:
  // Keeps rows of origin node `originNode` whose queue name begins with
  // `queue` and whose start time lies from `start` to `end`.
  QueueHistoryFiles(const char* originNode, const char* queue, const char* start, const char* end);
  ~QueueHistoryFiles() = default;

  int Count() const { return rows_.Count(); }
  // Kept row `index` in file order; null out of range.
  const QLHRow* Row(int index) const { return rows_.At(index); }

 private:
  HistoryRowCopies<QLHRow> rows_;
};

#endif  // HISTORY_QUEUEHISTORYFILES_H
