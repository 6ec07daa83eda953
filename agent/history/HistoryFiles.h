// One history file pair in the framework's history layout: a data file of
// fixed-length rows (TMZDIFF, WRITETIME, the table's data, SAMPLES,
// INTERVAL) and beside it a ".hdr" column dictionary. An object is opened
// either for reading (the layout is learnt from the dictionary) or for
// writing (the agent writes only the event log "QMEVENTH").
//
// Reading trusts nothing in the files: the whole dictionary is parsed, a
// layout whose row is longer than the row buffer (4096 bytes) or whose data
// part lies outside the row is refused, and a row is never copied beyond the
// caller's buffer.
//
// Writing keeps the data file a whole number of rows: a file found with a
// torn tail is cut back to its last whole row before a row is appended
// (someone else may cut it), and a short write is cut back before anything
// else is written; a row that cannot be written whole is dropped with
// message 85, never appended after a torn piece. Every writer of the file
// (another agent may be pointed at it) cuts, archives and appends under an
// advisory lock of the file (waited for a few seconds at most). A data file
// removed behind the writer is started anew at the next row. The header is
// checked against the writer's own dictionary at the first row and every 100
// rows (in either close mode) and written anew when it differs; one removed
// behind the writer is made again at the next row. One that could not be
// written (a full disk) is tried again at the next row, and rows are dropped
// (message 85) while a header of other content stays. Only regular files are opened. When the file holds
// the row limit it is handed to the archiver; a failed archive is tried
// again after a growing pause, and rows are dropped (not appended, each with
// message 85) meanwhile, so the file never grows past its limit. Rows an
// earlier version left under a header of another layout are handed to the
// archiver in the same way before the first row of ours: cut back and
// appended to, they would be read as rows of ours. A dictionary entry whose
// offset or length cannot be true refuses the whole layout.
//
// An object is used by one thread at a time; readers and the writer share no
// state (each opens its own handles).
#ifndef HISTORY_HISTORYFILES_H
#define HISTORY_HISTORYFILES_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/PZMemoryManager.h"

class HistoryFiles : public PZMemoryManager {
 public:
  static constexpr int kMaxPath = 260;       // longest file name, header included
  static constexpr int kMaxTableName = 10;
  static constexpr int kRowBuffer = 4096;    // longest row a reader takes
  static constexpr int kTrailer = 28;        // TMZDIFF, WRITETIME, SAMPLES, INTERVAL
  static constexpr int kDataOffset = 20;     // of the table data in a written row

  // Reader: opens the data and header files of `tableName` and learns the
  // row layout from the header. Missing files give an object without rows.
  explicit HistoryFiles(const char* tableName);
  // Writer for rows of `dataLength` bytes of table data; nothing is opened
  // before the first PutRow.
  HistoryFiles(const char* tableName, int dataLength);
  // Writer of a table other than the event log: `headerText` is the column
  // dictionary written when the header file is missing, and the file is
  // archived beside itself (the event log's archive settings are its own).
  HistoryFiles(const char* tableName, int dataLength, std::string headerText);
  HistoryFiles(const HistoryFiles&) = delete;
  HistoryFiles& operator=(const HistoryFiles&) = delete;
  // Closes whichever file is open.
  ~HistoryFiles();

  // Reader: copies the table data of the next row into `destination`, which
  // holds `size` bytes (the rest of it is zero-filled when the data part is
  // shorter). 0: a row was delivered; 1: end of file (as large as it was
  // when opened), a partly written last row, no data file, or a data part
  // longer than `size`.
  int GetNextRow(char* destination, int size);
  // Reader: whether `row` continues the record `before` belongs to (the
  // table data of two rows in file order).
  using RowContinues = bool (*)(const char* before, const char* row);
  // Reader: the writer archives the file when full, so one larger than two
  // full files (by this file's own row length) was written under a larger
  // size or planted. Read whole, it could hold a request for hours (a
  // sparse one of terabytes): the reading goes on with the newest rows two
  // full files hold, the older ones passed over unread and traced. Each row
  // read becomes a row of `dataLength` bytes of the caller's, so no more
  // rows are left than two full files of those hold either (a planted
  // layout of tiny rows cannot multiply them). With `continues`, the
  // reading starts at a record's first row: the rest of a record the bound
  // cuts is passed over too, as alone it would be read as a record of its
  // own. Returns how many rows were passed over.
  std::int64_t SkipToNewestOfTwoFullFiles(int dataLength, RowContinues continues = nullptr);

  // Writer: appends one row whose table data is `data` (data length bytes).
  void PutRow(const char* data);
  // Writer: the next `rows` PutRow calls write one record (an event and its
  // continuation rows). They go into one file: when they would not fit
  // below the row limit, the file is archived before the first of them, and
  // when the first is dropped the rest are dropped with it (alone they would
  // be read as a record of their own).
  void KeepTogether(int rows);

  const char* TableName() const { return tableName_; }
  const char* DataFileName() const { return dataFileName_.c_str(); }
  const char* HeaderFileName() const { return headerFileName_.c_str(); }
  const char* ArchiveFileName() const { return archiveFileName_.c_str(); }
  int RowLength() const { return rowLength_; }
  int DataLength() const { return dataLength_; }
  int DataOffset() const { return dataOffset_; }
  // Writer: rows in the data file, the row limit, the close-after-row mode.
  std::int64_t RowsInFile() const { return rowsInFile_; }
  std::int64_t RowLimit() const { return rowLimit_; }
  bool CloseAfterRow() const { return closeAfterRow_; }
  int TimeZoneDifference() const { return timeZoneDiff_; }
  // Rows a full data file of this table holds when each carries `dataLength`
  // bytes of table data: the writer archives the file there, so a reader
  // never finds more of its rows in one.
  std::int64_t RowsOfAFullFile(int dataLength) const;

  // Seconds between GMT and local time (GMT minus local) at `when`, whole
  // minutes only.
  static int ComputeTimeZoneDifference(std::time_t when);

 private:
  // Rows of `rowLength` bytes a full data file of this table holds.
  std::int64_t FullFileRows(std::int64_t rowLength) const;
  // The reading goes on with the newest `rows` whole rows of the
  // data file (as large as it was when opened), passing over the older
  // ones unread. Returns how many rows were passed over.
  std::int64_t SkipToNewest(std::int64_t rows);
  // Builds the data, header and archive file names of `tableName`.
  void SetFileName(const char* tableName);
  // Makes the header file hold the writer's own dictionary: written when
  // missing, and written anew (with message 84) when it holds anything else.
  // A header that cannot be written (a full disk, no inode left) is tried
  // again at the next row, not told again meanwhile: rows without it are
  // not read. While a header of other content stays, rows are dropped.
  void InitHeaderFile();
  // Opens the data file for appending and counts its whole rows; a torn tail is cut by the next row, under the
  // lock. In close-after-row mode it is closed again at once. A failure is
  // logged (message 84) when `logFailure` is set.
  void OpenForPut(bool logFailure = true);
  // The data file opened for appending, unbuffered; null on failure.
  FILE* OpenAppend() const;
  // Reader: learns the layout from the dictionary text.
  void ParseHeader(const std::string& text);
  // Writer: the data file holds the limit; archives it and opens it anew.
  // False when the rows must be dropped for now.
  bool ArchiveWhenFull();
  // Writer: whether the data file holds rows the header beside it lays out
  // otherwise than this writer (written by another version): the header is
  // a whole dictionary of the table with another row, and the file's size
  // does not show rows of ours instead.
  bool RowsOfAnotherLayout() const;
  // Writer: hands such rows, with their header still in place, to the
  // archiver. True once the data file is empty; false while the rows must
  // stay (a failed run gives message 85 and a pause, as for a full file),
  // and then no row of ours is written.
  bool ArchiveForeignRows();
  // Writer: the archiver on the data file; true when it reports success.
  bool RunArchiver();
  // Writer: whether a failed archive is too recent to try again.
  bool ArchiverPaused(std::chrono::steady_clock::time_point now) const;
  // Writer: a failed archive: the next pause, growing (the row it costs is
  // told by PutRow).
  void ArchiveFailed(std::chrono::steady_clock::time_point now);
  // Cuts the open data file back to its last whole row and counts the rows;
  // false when the file may still end in a torn piece.
  bool TruncateToWholeRows();
  // Before a row is appended: when the file's size is not the rows counted
  // (cut or grown by someone else), counts again and cuts a torn tail.
  // False when a torn tail stays (nothing may be appended after it).
  bool KeepWholeRows();
  // Writer: takes the lock of the open data file that every writer of it
  // holds while it cuts, archives or appends (another agent may write the
  // same file). Waits a few seconds for another writer, not again after one
  // such wait failed until a lock is had; false when the row must be
  // dropped. A file system without locks gives true.
  // With `keepHeld`, a lock already held on the data file is kept.
  bool LockData(bool keepHeld = false);
  // True when `file` is the file `identity` (device, inode) names; with
  // `take`, `identity` is made to name it first.
  static bool SameFile(FILE* file, std::uint64_t* identity, bool take = false);
  void UnlockData();
  // Writer: the open data file has no name left (removed behind the writer).
  bool DataFileRemoved() const;
  // Writer: no header file by its name (removed behind the writer).
  bool HeaderMissing() const;
  // Writer: checks every 100 rows that the open file is still the one named.
  void CheckDataFileExists();
  void CloseData();

  char tableName_[kMaxTableName + 1];
  std::string dataFileName_;
  const char* archiveSuffix_ = ".arc";
  std::string headerFileName_;
  std::string archiveFileName_;
  std::string headerText_;  // writer: dictionary of a table other than the event log
  FILE* dataFile_ = nullptr;
  FILE* headerFile_ = nullptr;
  int rowLength_ = 0;    // bytes of a whole row
  int dataLength_ = 0;   // bytes of the table data inside a row
  int dataOffset_ = 0;   // position of the table data inside a row
  int timeZoneDiff_ = 0;               // writer: seconds, GMT minus local, of the last row
  std::int64_t readPosition_ = 0;      // reader: bytes of the data file read so far
  std::int64_t readEnd_ = 0;           // reader: the data file's size when it was opened
  std::int64_t rowsInFile_ = 0;        // writer: whole rows in the data file
  std::int64_t rowLimit_ = 0;          // writer: rows that make the file full
  bool putInitialised_ = false;        // writer: the first row has been handled
  bool closeAfterRow_ = false;         // writer: CLOSE_HIST_FILE mode
  bool foreignRows_ = false;           // writer: the data file holds rows of another layout
  bool headerPending_ = false;         // writer: the header could not be written yet
  bool headerInTheWay_ = false;        // writer: ... and one of other content is there
  int checkCounter_ = 0;               // writer: rows since the existence check
  int headerCheck_ = 0;                // writer: rows since the header was last made sure of
  int groupRows_ = 0;                  // writer: rows of the record the next PutRow begins
  int groupLeft_ = 0;                  // writer: rows of the current record still to come
  bool groupDropped_ = false;          // writer: a row of the current record was dropped
  std::uint64_t groupFile_[2] = {};    // writer: device and inode of the file the record began in
  int lockFd_ = -1;                    // writer: descriptor holding the data file's lock, or -1
  bool lockBusy_ = false;              // writer: the last lock was not had in time
  // Writer: after a failed archive, no new try before this moment.
  std::chrono::steady_clock::time_point nextArchiveTry_{};
  std::chrono::seconds archivePause_{0};  // current pause; 0 after a success
};

#endif  // HISTORY_HISTORYFILES_H
