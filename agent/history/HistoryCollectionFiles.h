// The history files of the tables whose historical collection the agent
// answers itself (the channel and queue long histories): the rows a
// collection sample hands over are appended to the table's history file
// pair, in the layout the history readers take back, with the table's own
// column dictionary beside it. One writer per table for the whole process,
// so the row limit and the archiving of the file hold across samples.
//
// Thread-safe: collection samples of one table may run on several
// framework threads; their rows are appended one sample at a time.
#ifndef HISTORY_HISTORYCOLLECTIONFILES_H
#define HISTORY_HISTORYCOLLECTIONFILES_H

#include <string>

class HistoryCollectionFiles {
 public:
  // Appends `count` rows of `dataLength` bytes each, one after the other
  // from `rows`, to the history of `tableName`. The first call for a table
  // makes its writer; `dictionary` is written as the header file when that
  // is missing. A call whose data length differs from the writer's is
  // refused (a row of the wrong length would shift every later row).
  static void Append(const char* tableName, int dataLength, const std::string& dictionary, const char* rows,
                     int count);
  // Closes every writer; the next Append makes them anew and reads the
  // history directory again.
  static void CloseAll();
};

#endif  // HISTORY_HISTORYCOLLECTIONFILES_H
