// Follows the queue manager's error log ("AZBERR01.LOG", with the previous
// content in "AZBERR02.LOG") and turns every complete new entry into an
// ErrorLogSample: pushed at once to the QMERRLOG table's open requests and
// kept (the newest ERRLOGMAX) for sample requests. Entries already in the
// file at the first read are not reported.
//
// The log is outside input. An entry is only taken once its closing "---"
// line (with its newline) is in the file; a malformed entry is skipped up to
// its separator; lines are cut at kMaxLine bytes; every text is bounded by
// its field. One instance per process; only the daemon thread calls read()
// and the parser, while table threads call ReportAll.
#ifndef HISTORY_ERRLOGCOLLECTOR_H
#define HISTORY_ERRLOGCOLLECTOR_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <sys/stat.h>

#include <unicode/ucal.h>
#include <unicode/ucnv.h>
#include <unicode/udat.h>

#include "foundation/PZLock.h"
#include "foundation/PZMemoryManager.h"
#include "history/ErrorLogSample.h"
#include "juv/nls2.h"

// What the QMERRLOG table offers the collector; the table layer registers it
// (ErrLogCollector::SetTable). Without one, new samples are only kept.
class ErrLogTable {
 public:
  virtual ~ErrLogTable() = default;
  // Builds a row from the sample and passes it to every open request.
  virtual void emitEvent(const ErrorLogSample& sample) = 0;
};

// The agent of one QMERRLOG sample request, as ReportAll sees it.
class ErrLogReportAgent {
 public:
  virtual ~ErrLogReportAgent() = default;
  // Adds one row made from the sample to the request's current sample.
  virtual void reportEvent(const ErrorLogSample& sample) = 0;
};

class ErrLogCollector : public PZMemoryManager {
 public:
  static constexpr int kHeadingSize = 20;
  static constexpr int kPathSize = 261;
  static constexpr int kMaxLine = 4096;  // longer lines are cut there
  // Most bytes of a log file one scan reads behind the saved position. A
  // file far larger than any log (or a hole of zeros) is then taken a
  // window at a time, so that a read ends soon; a window without the end
  // of a single entry is passed over, as no entry is that long.
  static constexpr std::int64_t kMaxScanBytes = 4 * 1024 * 1024;
  // Most windows of the second file one read takes at a rollover: what is
  // left of the old file is read then or never, so it is not left to later
  // reads, but a file no log comes near is not read to its end either.
  static constexpr int kMaxSecondWindows = 64;

  // Reads ERRLOGCYCLE and ERRLOGMAX of the monitored manager's SET MANAGER
  // record (0 without one), works out the log paths and opens the locale
  // resources. `qmgrName`: at most 48 characters, blank or NUL ended.
  explicit ErrLogCollector(const char* qmgrName);
  ~ErrLogCollector();
  ErrLogCollector(const ErrLogCollector&) = delete;
  ErrLogCollector& operator=(const ErrLogCollector&) = delete;

  // The table every new sample is pushed to (null: none). Not owned; it must
  // outlive every later read.
  static void SetTable(ErrLogTable* table);

  void setErrLogName();
  // One read of the error log: new complete entries go to insertSample.
  void read();
  // Reads the entries of an open log file from the saved position up to the
  // size the file has when the scan begins, and no more than kMaxScanBytes:
  // a file that keeps growing (or never ends) is read on at the next read.
  // True when the scan stopped at that bound, so that more entries may
  // follow (also behind a window that held none, such as a run of zeros).
  bool scanMessages(FILE* file);
  // Takes ownership of `sample`: pushes it to the table and keeps it.
  void insertSample(ErrorLogSample* sample);
  // Hands every kept sample, oldest first, to the agent's reportEvent.
  void ReportAll(ErrLogReportAgent& agent);

  // Parser members (run on the collector's thread).
  int getDateTime(const char* line, char* stamp);
  int getDateTime_NLS2(const char* line, char* stamp);
  void checkDateTimeFmt_NLS2(const char* line);
  int FindCorrectDateFormat(const UChar* line, const char* locale);
  UDateFormat* FindCorrectDateFormat_2(const UChar* line, const char* locale, UDateFormatStyle dateStyle,
                                       UDateFormatStyle timeStyle);
  int StringToTime_NLS2_1(const UChar* line, UDateFormat* format, int* year, int* month, int* day, int* hour,
                          int* minute, int* second);
  int removeStrings(UChar* pattern, const char* text);
  void replaceChar(UChar* pattern, const char* from, const char* to);
  void trimUChar(UChar* pattern);
  int isEndOfField(const char* line, const char* heading);
  int isEndOfField_NLS2(const char* line, int lineLength, const char* heading, int headingLength);
  void scanInvolvedObj(const char* msgText, const char* explan, char* out, int outSize);
  void scanInvolvedObj_NLS2(const char* msgText, const char* explan, char* out, int outSize);
  void getLocaleInfo_NLS2();
  int convertUTF16Tag(char* out, int outSize, const char* utf16, int length);

  // Read-only views for tests and the table.
  bool LocaleMode() const { return localeObject_ != nullptr; }
  int CollectionInterval() const { return collectionInterval_; }
  int MaximumSamples() const { return maximumSamples_; }
  const char* FirstLogPath() const { return firstLogPath_; }
  const char* SecondLogPath() const { return secondLogPath_; }
  std::int64_t SavedPosition() const { return savedPosition_; }
  const char* ExplanationHeading() const { return explanTagLocal_; }
  const char* ActionHeading() const { return actionTagLocal_; }
  std::size_t KeptSamples();

 private:
  // Identity of a log file; rollover is told by it as well as by size.
  struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool known = false;
    bool operator==(const FileId& o) const { return known && o.known && device == o.device && inode == o.inode; }
  };
  static FileId IdOf(FILE* file);
  // A file as last seen: identity, size and time of its last change. The
  // queue manager never writes an older log again, so an older log keeps
  // all three from one read to the next.
  struct FileMark {
    FileId id;
    std::int64_t size = 0, modifiedNs = 0;
    bool operator==(const FileMark& o) const { return id == o.id && size == o.size && modifiedNs == o.modifiedNs; }
  };
  static FileMark MarkOf(const struct stat* st);  // null: unknown
  static FileMark MarkOf(FILE* file);
  static FileMark MarkOf(const char* path);
  // Opens a log file for reading when it is a regular file; a FIFO or a
  // device named as the log would block or never end. A symbolic link in
  // the log's place is followed only when this user or root made it: the
  // errors directory is open to the queue manager's group, and a link one
  // of them planted must not make the agent read and publish a file of
  // their choosing. Null (traced) else.
  static FILE* OpenLog(const char* path);
  // Up to kTailBytes of `file` just before `position`: what the collector
  // last read, to tell the same file grown from one rewritten in place (or
  // deleted and made again under the same inode number), and a copy of the
  // old file from an older one.
  static constexpr std::int64_t kTailBytes = 4096;
  static std::string TailBefore(FILE* file, std::int64_t position);
  // The entries from the scan position up to the scan's end.
  void scanEntries(FILE* file);
  // The next byte of the scan, EOF at the scan's end.
  int nextChar(FILE* file);
  // One line of the file (leading white space and empty lines skipped,
  // trailing white space and CR removed, zero bytes dropped) into `line`;
  // false at the end of the file, on an error or before a line's newline is
  // written.
  bool readLine(FILE* file, char* line);
  // Reads lines up to and including the next separator; the saved position
  // moves behind it. False when the file ends first.
  bool skipToSeparator(FILE* file, char* line);
  bool isExplanHeading(const char* line);
  bool isActionHeading(const char* line);
  // Adds a line to a text of `size` bytes (message, explanation, action).
  void appendText(char* text, int size, const char* line);
  // Bytes of the head of `text` (`length` bytes) that fit in `room` bytes
  // and end between two characters of the log's code page: a text cut to
  // its field keeps no half of a multi-byte character.
  std::size_t wholeHead(const char* text, std::size_t length, std::size_t room);

  char explanTagLocal_[kHeadingSize];   // explanation heading, user's language, local code page
  char actionTagLocal_[kHeadingSize];   // action heading, user's language, local code page
  char explanTagUtf8_[kHeadingSize];    // UTF-8 forms (ZH with CN only)
  char actionTagUtf8_[kHeadingSize];
  UCalendar* calendar_;                 // Gregorian, default zone and locale, or null
  UDateFormat* dateFormat_;             // parses the date lines, null until found
  char qmgrName_[49];
  char firstLogPath_[kPathSize];
  char secondLogPath_[kPathSize];
  std::int64_t savedPosition_;          // behind the last complete entry
  std::int64_t scanPosition_ = 0;       // offset of the next byte the scan reads
  std::int64_t scanEnd_ = 0;            // the scan reads no byte at or past this offset
  int firstRead_;                       // 1 until the first log file could be opened
  int collectionInterval_;              // ERRLOGCYCLE, seconds
  int maximumSamples_;                  // ERRLOGMAX
  int century_;                         // local years since 1900, / 100
  int dateFormatSearched_;
  static constexpr int kDateFormatLooks = 4;  // date lines looked at before no format is taken as final
  int dateFormatLooks_ = 0;
  NLS2_Locale* localeObject_;           // null: plain mode
  int lastDateByFormat_;                // the last date line parsed with dateFormat_
  UConverter* converter_;               // the process's default code page
  char explanTagEnglish_[kHeadingSize];
  char actionTagEnglish_[kHeadingSize];
  std::deque<ErrorLogSample*> samples_; // oldest first; owned; guarded by samplesLock_
  PZLock samplesLock_;
  FileId firstLogId_;                   // the file savedPosition_ points into
  std::string savedTail_;               // that file's bytes just before savedPosition_
  FileMark secondLogMark_;              // the second file at the end of the last read
  bool resyncTraced_;                   // a skipped entry has been traced since the last good one
  static std::atomic<ErrLogTable*> table_;
};

// Set by ErrLogDaemon once the collector exists; null while it is off.
extern std::atomic<ErrLogCollector*> g_errLogCollector;

#endif  // HISTORY_ERRLOGCOLLECTOR_H
