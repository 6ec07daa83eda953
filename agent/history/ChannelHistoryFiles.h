// Reader of the "QMCH_LH" history that keeps a copy of every row matching one
// request's filter; it reads the whole file once, when constructed.
#ifndef HISTORY_CHANNELHISTORYFILES_H
#define HISTORY_CHANNELHISTORYFILES_H

#include "history/HistoryFiles.h"
#include "history/HistoryRowCopies.h"

// One row of table data as the reader keeps it.
struct CLHRow {
  char data[932];
};

class ChannelHistoryFiles : public HistoryFiles {
 public:
  // Keeps rows of origin node `originNode` whose channel name begins with
  // `channel`, job name with `jobName`, connection name with `connection`
  // (when not empty) and whose start time lies from `start` to `end`. Texts
  // are NUL-terminated; times are 16-character framework timestamps.
  ChannelHistoryFiles(const char* originNode, const char* channel, const char* connection, const char* jobName,
                      const char* start, const char* end);
  ~ChannelHistoryFiles() = default;

  int Count() const { return rows_.Count(); }
  // Kept row `index` in file order; null out of range.
  const CLHRow* Row(int index) const { return rows_.At(index); }

 private:
  HistoryRowCopies<CLHRow> rows_;
};

#endif  // HISTORY_CHANNELHISTORYFILES_H
