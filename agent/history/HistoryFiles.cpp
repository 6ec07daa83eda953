#include "history/HistoryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "config/GOZBaseContainer.h"
#include "foundation/Log.h"
#include "foundation/OutsideFile.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "vog/goz.h"
#include "win/regular_file.h"
#include "zbaccess/PZZBTasks.h"

RAS1_UNIT("HistoryFiles");

namespace {

constexpr const char* kEventLogTable = "QMEVENTH";
constexpr int kDefaultEventLogSize = 10;            // megabytes
constexpr int kCheckEvery = 100;                    // rows between existence checks
constexpr long kMaxHeaderBytes = 1 << 20;           // a dictionary larger than this is not one
constexpr std::chrono::seconds kFirstArchivePause{5};
constexpr std::chrono::seconds kLastArchivePause{600};
constexpr int kLockWaitMs = 5000;  // for another writer's row or archive

// SET EVENTLOG DIR, SIZE, ARCHIVEFILE and ARCHIVEOPTS belong to the event log
// alone; the collection histories keep theirs beside themselves.
bool IsEventLog(const char* tableName) { return std::strcmp(tableName, kEventLogTable) == 0; }

// The dictionary of the event log, in row order.
const char* const kEventLogHeader =
    "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\tQMEVENTH.originnode(char,20,128)\t"
    "QMEVENTH.qmname(char,148,48)\tQMEVENTH.evdat_time(char,196,16)\tQMEVENTH.host_name(char,212,48)\t"
    "QMEVENTH.event_id(char,260,8)\tQMEVENTH.event_name(long,268,4)\tQMEVENTH.ev_resrc(char,272,48)\t"
    "QMEVENTH.evap_type(long,320,4)\tQMEVENTH.evap_name(char,324,28)\tQMEVENTH.ev_count(long,352,4)\t"
    "QMEVENTH.orig_host(char,356,48)\tQMEVENTH.orig_qmgr(char,404,48)\tQMEVENTH.num_parms(long,452,4)\t"
    "QMEVENTH.pcf_length(long,456,4)\tQMEVENTH.pcf_parms(char,460,2048)\tQMEVENTH.uev_resrc(char,2508,256)\t"
    "SAMPLES(int,2764,4)\tINTERVAL(int,2768,4)\r\n";

void LogMsg(int number, const char* text) {
  if (g_log != nullptr) g_log->LogMessage(number, text);
}

void PutInt(char* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

enum class Entry { kNone, kColumn, kDamaged };

// One dictionary entry NAME(type,offset,length). kNone: text that is no
// entry at all; kDamaged: an entry whose offset or length is no number, is
// negative or is beyond any row. Skipping a damaged entry would shift every
// column after it, so it damages the whole dictionary.
Entry ParseEntry(const std::string& entry, long* offset, long* length) {
  const std::size_t open = entry.find('(');
  if (open == std::string::npos || open == 0) return Entry::kNone;
  const std::size_t comma = entry.find(',', open);
  if (comma == std::string::npos) return Entry::kDamaged;
  const char* p = entry.c_str() + comma + 1;
  char* end = nullptr;
  errno = 0;
  const long o = std::strtol(p, &end, 10);
  if (end == p || *end != ',' || errno == ERANGE) return Entry::kDamaged;
  p = end + 1;
  const long l = std::strtol(p, &end, 10);
  if (end == p || *end != ')' || errno == ERANGE) return Entry::kDamaged;
  if (o < 0 || l < 0 || o > kMaxHeaderBytes || l > kMaxHeaderBytes) return Entry::kDamaged;
  *offset = o;
  *length = l;
  return Entry::kColumn;
}

// The row layout a column dictionary describes for `tableName`.
struct Layout {
  long row = 0;         // bytes of a whole row: the last entry's end
  int offset = 0;       // of the table's data inside the row
  int length = 0;       // of the table's data
  bool closed = false;  // an entry of another name follows the table's own
  bool any = false;     // the text holds at least one entry
  bool damaged = false; // an entry's offset or length cannot be true
  // A row the reader's buffer holds, with the data part inside it.
  bool Readable() const {
    return !damaged && row <= HistoryFiles::kRowBuffer && length >= 0 && offset + length <= row;
  }
};

Layout LayoutOf(const std::string& text, const char* tableName) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of(" \t\r\n", start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    if (stop > start) entries.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  const std::size_t tableLength = std::strlen(tableName);
  Layout layout;
  long offset = 0;
  long length = 0;
  bool inTable = false;
  long lastOffset = 0;
  long lastLength = 0;
  for (const std::string& entry : entries) {
    const Entry kind = ParseEntry(entry, &offset, &length);
    if (kind == Entry::kDamaged) layout.damaged = true;
    if (kind != Entry::kColumn) continue;
    layout.any = true;
    lastOffset = offset;
    lastLength = length;
    const bool ofTable = tableLength > 0 && entry.compare(0, tableLength, tableName) == 0;
    if (!inTable && ofTable && !layout.closed) {
      inTable = true;
      layout.offset = static_cast<int>(offset);
    } else if (inTable && !ofTable && !layout.closed) {
      layout.closed = true;
      layout.length = static_cast<int>(offset - layout.offset);
    }
  }
  layout.row = layout.any ? lastOffset + lastLength : 0;
  return layout;
}

}  // namespace

// ---- names ----

void HistoryFiles::SetFileName(const char* tableName) {
  archiveSuffix_ = ".arc";
  const char* label = "WYGOZ_HIST_DIR";
  const char* value = nullptr;
  if (IsEventLog(tableName) && pGOZBaseContainer != nullptr &&
      pGOZBaseContainer->EventLogDir() != nullptr) {
    label = "EventLog DIR";
    value = pGOZBaseContainer->EventLogDir();
  } else {
    value = BSS1_GetEnv("WYGOZ_HIST_DIR");
  }
  std::string directory = value != nullptr ? std::string(value).substr(0, kMaxPath) : std::string();
  const std::size_t tableLength = std::strlen(tableName);
  if (directory.empty()) {
    dataFileName_ = tableName;
  } else {
    const bool separated = directory.back() == '/';
    const std::size_t headerLength = directory.size() + (separated ? 0 : 1) + tableLength + 4;
    if (headerLength > static_cast<std::size_t>(kMaxPath)) {
      if (g_log != nullptr) {
        g_log->LogMessage(104, label, kMaxPath - static_cast<int>(tableLength) - 5);
      }
      dataFileName_ = tableName;
    } else {
      dataFileName_ = directory + (separated ? "" : "/") + tableName;
    }
  }
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("%s: %s\n", label, dataFileName_.c_str());
  headerFileName_ = dataFileName_ + ".hdr";
  const char* archive =
      IsEventLog(tableName) && pGOZBaseContainer != nullptr ? pGOZBaseContainer->EventLogArchiveFile() : nullptr;
  archiveFileName_ = archive != nullptr && archive[0] != '\0' ? std::string(archive) : dataFileName_ + archiveSuffix_;
}

// ---- reading ----

HistoryFiles::HistoryFiles(const char* tableName) : tableName_{} {
  std::snprintf(tableName_, sizeof tableName_, "%s", tableName != nullptr ? tableName : "");
  SetFileName(tableName_);
  // The history directory is anybody's: a FIFO or a device there must not
  // hold the reader.
  dataFile_ = OpenOutsideFile(dataFileName_.c_str(), "rb");
  if (dataFile_ == nullptr) {
    if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Cannot open %s file for reading\n", dataFileName_.c_str());
    if (errno != ENOENT && (RAS1_FLAGS() & RAS1_ERROR))
      RAS1_PRINTF("%s: %s\n", dataFileName_.c_str(), OutsideFileError(errno));
    return;
  }
  // Rows appended while the file is read belong to a later request: the
  // reading ends at the size the file has now, even if it keeps growing.
  struct stat st {};
  readEnd_ = fstat(fileno(dataFile_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  headerFile_ = OpenOutsideFile(headerFileName_.c_str(), "rb");
  if (headerFile_ == nullptr) {
    LogMsg(84, headerFileName_.c_str());
    CloseData();
    return;
  }
  // The whole dictionary: a long one must not lose the entries that give
  // the row length.
  std::string text;
  char chunk[2048];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, headerFile_)) > 0) {
    text.append(chunk, got);
    if (text.size() > static_cast<std::size_t>(kMaxHeaderBytes)) {
      if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Header file %s too large\n", headerFileName_.c_str());
      CloseData();
      return;
    }
  }
  ParseHeader(text);
}

void HistoryFiles::ParseHeader(const std::string& text) {
  const Layout layout = LayoutOf(text, tableName_);
  // A layout the row buffer cannot hold, or a data part outside the row,
  // would make every read copy the wrong bytes: refuse the file instead.
  if (!layout.Readable()) {
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Header file %s refused: row length %ld, data offset %d, data length %d%s\n",
                  headerFileName_.c_str(), layout.row, layout.offset, layout.length,
                  layout.damaged ? ", an entry of impossible offset or length" : "");
    rowLength_ = 0;
    dataOffset_ = 0;
    dataLength_ = 0;
    return;
  }
  rowLength_ = static_cast<int>(layout.row);
  dataOffset_ = layout.offset;
  dataLength_ = layout.length;
}

int HistoryFiles::GetNextRow(char* destination, int size) {
  if (dataFile_ == nullptr || rowLength_ <= 0 || destination == nullptr) return 1;
  if (dataLength_ > size) return 1;
  char row[kRowBuffer];
  const std::size_t want = static_cast<std::size_t>(rowLength_);
  if (readPosition_ + rowLength_ > readEnd_) return 1;
  if (std::fread(row, 1, want, dataFile_) < want) return 1;
  readPosition_ += rowLength_;
  std::memcpy(destination, row + dataOffset_, static_cast<std::size_t>(dataLength_));
  if (size > dataLength_) std::memset(destination + dataLength_, 0, static_cast<std::size_t>(size - dataLength_));
  return 0;
}

std::int64_t HistoryFiles::SkipToNewest(std::int64_t rows) {
  if (dataFile_ == nullptr || rowLength_ <= 0 || rows < 0) return 0;
  // Rows start at whole multiples of the row length; a torn last row is
  // none.
  const std::int64_t whole = (readEnd_ - readPosition_) / rowLength_;
  if (whole <= rows) return 0;
  const std::int64_t to = readPosition_ + (whole - rows) * rowLength_;
  if (fseeko(dataFile_, static_cast<off_t>(to), SEEK_SET) != 0) return 0;
  readPosition_ = to;
  return whole - rows;
}

std::int64_t HistoryFiles::SkipToNewestOfTwoFullFiles(int dataLength, RowContinues continues) {
  RAS1_ENTRY("HistoryFiles::SkipToNewestOfTwoFullFiles");
  if (dataFile_ == nullptr || rowLength_ <= 0) return 0;
  // Sized by the rows this file holds (what its writer archives at), or by
  // the caller's rows when those are longer.
  const std::int64_t most =
      2 * FullFileRows(std::max<std::int64_t>(rowLength_, static_cast<std::int64_t>(std::max(dataLength, 0)) + kTrailer));
  if ((readEnd_ - readPosition_) / rowLength_ <= most) return 0;
  std::int64_t passed = 0;
  if (continues == nullptr) {
    passed = SkipToNewest(most);
  } else {
    // The row before the bound tells whether the first row after it
    // continues a record; rows that do are passed over with it, at most as
    // many as the bound lets be read (a file of one endless record shows
    // nothing, and is not read to its end).
    passed = SkipToNewest(most + 1);
    char before[kRowBuffer];
    char row[kRowBuffer];
    if (GetNextRow(before, kRowBuffer) == 0) {
      ++passed;
      std::int64_t start = readPosition_;
      for (std::int64_t n = 0; n < most && GetNextRow(row, kRowBuffer) == 0 && continues(before, row); ++n) {
        ++passed;
        std::memcpy(before, row, sizeof before);
        start = readPosition_;
      }
      if (start != readPosition_) {
        if (fseeko(dataFile_, static_cast<off_t>(start), SEEK_SET) == 0) {
          readPosition_ = start;
        } else {
          readPosition_ = readEnd_;  // where the reading stands is unknown: no more rows
        }
      }
    }
  }
  if (passed > 0 && (RAS1_FLAGS() & RAS1_ERROR))
    RAS1_PRINTF("%s holds more rows than two full files; its oldest %lld rows are passed over\n", dataFileName_.c_str(),
                static_cast<long long>(passed));
  return passed;
}

// ---- writing ----

int HistoryFiles::ComputeTimeZoneDifference(std::time_t when) {
  std::tm gmt{};
  std::tm local{};
  if (hmvregtm(&when, &gmt) == nullptr || hmvreltm(&when, &local) == nullptr) return 0;
  int gmtHour = gmt.tm_hour;
  int localHour = local.tm_hour;
  if (gmt.tm_year > local.tm_year || (gmt.tm_year == local.tm_year && gmt.tm_yday > local.tm_yday)) {
    gmtHour += 24;
  } else if (local.tm_year > gmt.tm_year || (local.tm_year == gmt.tm_year && local.tm_yday > gmt.tm_yday)) {
    localHour += 24;
  }
  return (gmtHour - localHour) * 3600 + (gmt.tm_min - local.tm_min) * 60;
}

HistoryFiles::HistoryFiles(const char* tableName, int dataLength) : tableName_{} {
  std::snprintf(tableName_, sizeof tableName_, "%s", tableName != nullptr ? tableName : "");
  dataLength_ = dataLength;
  rowLength_ = dataLength + kTrailer;
  dataOffset_ = kDataOffset;
  timeZoneDiff_ = ComputeTimeZoneDifference(std::time(nullptr));
}

HistoryFiles::HistoryFiles(const char* tableName, int dataLength, std::string headerText)
    : HistoryFiles(tableName, dataLength) {
  headerText_ = std::move(headerText);
}

HistoryFiles::~HistoryFiles() {
  UnlockData();
  CloseData();
  if (headerFile_ != nullptr) std::fclose(headerFile_);
  headerFile_ = nullptr;
}

std::int64_t HistoryFiles::RowsOfAFullFile(int dataLength) const {
  return FullFileRows(static_cast<std::int64_t>(std::max(dataLength, 0)) + kTrailer);
}

std::int64_t HistoryFiles::FullFileRows(std::int64_t rowLength) const {
  // SET EVENTLOG SIZE is the event log's own; the collection histories keep
  // the default size. A size of 0 (event log off) never makes every row a
  // full file.
  int megabytes = kDefaultEventLogSize;
  if (pGOZBaseContainer != nullptr && IsEventLog(tableName_) && pGOZBaseContainer->iEventLogSize > 0)
    megabytes = pGOZBaseContainer->iEventLogSize;
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(megabytes) * 1048576 / std::max<std::int64_t>(rowLength, 1));
}

void HistoryFiles::CloseData() {
  if (dataFile_ != nullptr) std::fclose(dataFile_);
  dataFile_ = nullptr;
  checkCounter_ = 0;
}

void HistoryFiles::InitHeaderFile() {
  headerCheck_ = 0;
  const std::string text = headerText_.empty() ? std::string(kEventLogHeader) : headerText_;
  // One byte more than the own dictionary tells a longer one from it.
  std::string found;
  const int rc = ReadOutsideFile(headerFileName_.c_str(), text.size(), &found);
  if (rc == 0 && found == text) {
    headerPending_ = false;
    headerInTheWay_ = false;
    return;
  }
  // Missing, cut, overwritten or of another layout: readers would learn a
  // wrong row from it (or none), so it is written anew. A missing header
  // beside an empty data file is a first start, nothing to tell.
  struct stat data {};
  const bool rowsThere = stat(dataFileName_.c_str(), &data) == 0 && data.st_size > 0;
  if ((rc != ENOENT || rowsThere) && !headerPending_) {
    if (RAS1_FLAGS() & RAS1_ERROR)
      RAS1_PRINTF("Header file %s %s; written anew\n", headerFileName_.c_str(),
                  rc == 0 || rc == EFBIG ? "does not match the rows written" : OutsideFileError(rc));
    LogMsg(84, headerFileName_.c_str());
  }
  // Replaced at once, and on disk before it takes the name: a reader never
  // sees half a header, whatever lay under the name (a FIFO, a link) is not
  // written through, and after a power loss the name does not hold an empty
  // header, which would make every row unreadable.
  const bool written = win::ReplaceWhole(headerFileName_, text.data(), text.size(), 0644);
  if (!written && !headerPending_) LogMsg(84, headerFileName_.c_str());
  headerPending_ = !written;
  // A header of other content that stays would have readers take rows of
  // ours for rows of its layout.
  headerInTheWay_ = !written && (rc == 0 || rc == EFBIG);
}

bool HistoryFiles::TruncateToWholeRows() {
  if (dataFile_ == nullptr) return false;
  std::fflush(dataFile_);
  struct stat st{};
  if (fstat(fileno(dataFile_), &st) != 0) return false;
  const std::int64_t whole = static_cast<std::int64_t>(st.st_size) / rowLength_;
  rowsInFile_ = whole;
  if (whole * rowLength_ == static_cast<std::int64_t>(st.st_size)) return true;
  if (ftruncate(fileno(dataFile_), static_cast<off_t>(whole * rowLength_)) == 0) return true;
  if (RAS1_FLAGS() & RAS1_ERROR)
    RAS1_PRINTF("Cannot cut %s back to %lld rows: %s\n", dataFileName_.c_str(), static_cast<long long>(whole),
                std::strerror(errno));
  return false;
}

bool HistoryFiles::KeepWholeRows() {
  struct stat st {};
  if (fstat(fileno(dataFile_), &st) != 0) return false;
  if (static_cast<std::int64_t>(st.st_size) == rowsInFile_ * rowLength_) return true;
  return TruncateToWholeRows();
}

bool HistoryFiles::SameFile(FILE* file, std::uint64_t* identity, bool take) {
  struct stat st {};
  if (file == nullptr || fstat(fileno(file), &st) != 0) return false;
  const std::uint64_t now[2] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  if (take) {
    identity[0] = now[0];
    identity[1] = now[1];
  }
  return identity[0] == now[0] && identity[1] == now[1];
}

bool HistoryFiles::LockData(bool keepHeld) {
  if (dataFile_ == nullptr) return false;
  // Held from a record's first row to its last, while it is the lock of
  // the file the row goes to.
  struct stat held {};
  if (lockFd_ >= 0 && keepHeld && fstat(lockFd_, &held) == 0) {
    std::uint64_t locked[2] = {static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino)};
    if (SameFile(dataFile_, locked)) return true;
  }
  UnlockData();
  // A descriptor of its own on the open file: the lock stays while the data
  // file is closed and handed to the archiver, and the archiver (a child)
  // does not inherit it.
  lockFd_ = fcntl(fileno(dataFile_), F_DUPFD_CLOEXEC, 0);
  if (lockFd_ < 0) return true;
  const win::FileLock lock = win::LockWholeFile(lockFd_, lockBusy_ ? 0 : kLockWaitMs);
  if (lock == win::FileLock::kLocked) {
    lockBusy_ = false;
    return true;
  }
  if (lock == win::FileLock::kUnsupported) {
    // No locks on this file system: written as by the only writer.
    close(lockFd_);
    lockFd_ = -1;
    return true;
  }
  // Another writer holds the file (its archiver may hang): the row is
  // dropped, and later rows do not wait again until a lock is had.
  close(lockFd_);
  lockFd_ = -1;
  lockBusy_ = true;
  if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("%s is held by another writer\n", dataFileName_.c_str());
  return false;
}

void HistoryFiles::UnlockData() {
  if (lockFd_ < 0) return;
  win::UnlockWholeFile(lockFd_);
  close(lockFd_);
  lockFd_ = -1;
}

FILE* HistoryFiles::OpenAppend() const {
  // Through a symbolic link too, when the site made it: sites keep the
  // history on another disk that way. One another user planted in a shared
  // history directory is not written through (nor emptied by the archiver
  // that follows), and the rows land in no file of their choosing. Made as
  // the header is: readable by all, written by the agent alone, whatever the
  // umask (rows others could write would be forged).
  const int fd = win::OpenRegularFileThroughOwnLink(dataFileName_.c_str(), O_RDWR | O_CREAT | O_APPEND, 0644);
  // One made before (by an earlier release, or by hand) loses the write
  // access of others too; the rest of its mode is the site's.
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_IWOTH) != 0)
    fchmod(fd, st.st_mode & 07777 & ~S_IWOTH);
  FILE* file = fd >= 0 ? fdopen(fd, "a+b") : nullptr;
  if (file == nullptr) {
    const int err = errno;
    if (fd >= 0) close(fd);
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("%s: %s\n", dataFileName_.c_str(), OutsideFileError(err));
  }
  // Unbuffered: a row goes down in one write, and nothing of a failed row
  // stays behind in a buffer to be written later out of place.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

void HistoryFiles::OpenForPut(bool logFailure) {
  if (dataFile_ == nullptr) {
    dataFile_ = OpenAppend();
    if (dataFile_ == nullptr) {
      if (logFailure) LogMsg(84, dataFileName_.c_str());
      return;
    }
    std::fseek(dataFile_, 0, SEEK_END);
    // A torn last row (a crash in the middle of a write) is cut before the
    // next row, under the lock: another writer's row in the middle of its
    // write looks the same from here.
    struct stat st {};
    rowsInFile_ = fstat(fileno(dataFile_), &st) == 0 ? static_cast<std::int64_t>(st.st_size) / rowLength_ : 0;
  }
  if (closeAfterRow_) CloseData();
}

bool HistoryFiles::ArchiverPaused(std::chrono::steady_clock::time_point now) const {
  return archivePause_.count() > 0 && now < nextArchiveTry_;
}

bool HistoryFiles::RunArchiver() {
  // The archiver empties the file under the name it is given.
  if (win::IsLinkOfAnotherUser(dataFileName_.c_str())) {
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("%s is a link another user made; not archived\n", dataFileName_.c_str());
    return false;
  }
  // The event log's options could name an output or a treatment of its
  // own: a collection history archived with them would land among the
  // event log's rows.
  const char* options =
      IsEventLog(tableName_) && pGOZBaseContainer != nullptr ? pGOZBaseContainer->EventLogArchiveOpts() : nullptr;
  if (g_zbTasks != nullptr) return g_zbTasks->archiveFile(dataFileName_.c_str(), archiveFileName_.c_str(), options);
  PZZBTasks tasks;
  return tasks.archiveFile(dataFileName_.c_str(), archiveFileName_.c_str(), options);
}

void HistoryFiles::ArchiveFailed(std::chrono::steady_clock::time_point now) {
  archivePause_ = archivePause_.count() == 0 ? kFirstArchivePause : archivePause_ * 2;
  if (archivePause_ > kLastArchivePause) archivePause_ = kLastArchivePause;
  nextArchiveTry_ = now + archivePause_;
  if (RAS1_FLAGS() & RAS1_ERROR)
    RAS1_PRINTF("Archive of %s failed; next try in %lld seconds\n", dataFileName_.c_str(),
                static_cast<long long>(archivePause_.count()));
}

bool HistoryFiles::ArchiveWhenFull() {
  const auto now = std::chrono::steady_clock::now();
  if (ArchiverPaused(now)) return false;
  CloseData();
  const bool archived = RunArchiver();
  OpenForPut();
  if (archived && rowsInFile_ < rowLimit_) {
    archivePause_ = std::chrono::seconds(0);
    return true;
  }
  // Not archived (or the archiver left the file full): it stays at its
  // limit. Rows are dropped, and the archiver is not started again before
  // the pause is over.
  ArchiveFailed(now);
  return false;
}

bool HistoryFiles::RowsOfAnotherLayout() const {
  struct stat data {};
  if (stat(dataFileName_.c_str(), &data) != 0 || !S_ISREG(data.st_mode) || data.st_size == 0) return false;
  std::string text;
  if (ReadOutsideFile(headerFileName_.c_str(), static_cast<std::size_t>(kMaxHeaderBytes), &text) != 0) return false;
  // Only a whole dictionary of the table tells a layout: its columns, then
  // the trailer. A cut or emptied header tells nothing about the rows.
  const Layout theirs = LayoutOf(text, tableName_);
  if (!theirs.closed || theirs.length <= 0 || theirs.row <= 0 || !theirs.Readable()) return false;
  if (theirs.row == rowLength_ && theirs.offset == kDataOffset && theirs.length == dataLength_) return false;
  // Whole rows of ours but not of the header's: our rows under a header
  // someone else replaced.
  const auto size = static_cast<std::int64_t>(data.st_size);
  return !(size % rowLength_ == 0 && size % theirs.row != 0);
}

bool HistoryFiles::ArchiveForeignRows() {
  const auto now = std::chrono::steady_clock::now();
  if (ArchiverPaused(now)) return false;
  // The header stays the rows' own while the archiver reads them.
  const bool archived = RunArchiver();
  struct stat data {};
  const bool emptied = stat(dataFileName_.c_str(), &data) != 0 || data.st_size == 0;
  if (archived && emptied) {
    foreignRows_ = false;
    archivePause_ = std::chrono::seconds(0);
    return true;
  }
  ArchiveFailed(now);
  return false;
}

bool HistoryFiles::HeaderMissing() const {
  struct stat header {};
  return lstat(headerFileName_.c_str(), &header) != 0 && errno == ENOENT;
}

bool HistoryFiles::DataFileRemoved() const {
  struct stat open {};
  return dataFile_ != nullptr && fstat(fileno(dataFile_), &open) == 0 && open.st_nlink == 0;
}

void HistoryFiles::CheckDataFileExists() {
  if (dataFile_ == nullptr || checkCounter_ < kCheckEvery) return;
  checkCounter_ = 0;
  struct stat named{};
  struct stat open{};
  const bool same = stat(dataFileName_.c_str(), &named) == 0 && fstat(fileno(dataFile_), &open) == 0 &&
                    named.st_dev == open.st_dev && named.st_ino == open.st_ino;
  if (same) return;
  // Removed or moved away behind the writer: start a new file by the name.
  CloseData();
  OpenForPut();
  LogMsg(85, dataFileName_.c_str());
}

void HistoryFiles::KeepTogether(int rows) {
  groupRows_ = rows > 1 ? rows : 0;
  groupLeft_ = 0;
  UnlockData();
}

void HistoryFiles::PutRow(const char* data) {
  RAS1_ENTRY("HistoryFiles::PutRow");
  // Rows that must stay with the record they continue: the record's first
  // row asks room for all of them.
  std::int64_t need = 1;
  const bool groupStart = groupRows_ > 0;
  const bool continuation = !groupStart && groupLeft_ > 0;
  if (groupStart) {
    need = groupRows_;
    groupLeft_ = groupRows_ - 1;
    groupRows_ = 0;
    groupDropped_ = false;
  } else if (continuation) {
    --groupLeft_;
  }
  // A row of a record lost: the rows after it would be read as a record of
  // their own, or joined to the rows before with a piece missing.
  if (groupStart || continuation) {
    if (data == nullptr || rowLength_ > kRowBuffer) groupDropped_ = true;
    if (groupDropped_) {
      UnlockData();
      LogMsg(85, dataFileName_.c_str());
      return;
    }
  }
  if (data == nullptr || rowLength_ > kRowBuffer) return;
  bool start = false;  // the header is made sure of and the data file opened
  if (!putInitialised_) {
    rowLimit_ = RowsOfAFullFile(dataLength_);
    SetFileName(tableName_);
    const char* close = BSS1_GetEnv("CLOSE_HIST_FILE");
    closeAfterRow_ = close != nullptr && (close[0] == 'Y' || close[0] == 'y');
    // Rows an earlier version left in a layout of its own would be cut back
    // to rows of ours and read as such: they go to the archive with their
    // header first, and no row of ours joins them meanwhile.
    foreignRows_ = RowsOfAnotherLayout();
    if (foreignRows_ && (RAS1_FLAGS() & RAS1_ERROR))
      RAS1_PRINTF("%s holds rows of another layout (%s); they are archived first\n", dataFileName_.c_str(),
                  headerFileName_.c_str());
    putInitialised_ = true;
    start = true;
  }
  if (foreignRows_) {
    if (!ArchiveForeignRows()) {
      if (groupStart || continuation) groupDropped_ = true;
      UnlockData();
      LogMsg(85, dataFileName_.c_str());
      return;
    }
    start = true;
  }
  if (start) {
    InitHeaderFile();
    OpenForPut();
  } else if (headerPending_ || HeaderMissing() || headerCheck_ >= kCheckEvery) {
    // Removed behind the writer (with the data file, or the whole directory
    // made anew): every row written without it is hidden from the readers,
    // so it is made again before the row, whatever the close mode. Its
    // content is checked every 100 rows, also when the data file is closed
    // after every row.
    InitHeaderFile();
  }
  if (!start && dataFile_ == nullptr && !closeAfterRow_) {
    // A file that cannot be opened is tried again on every row; an fopen is
    // cheap, and the row is not lost when the cause has gone.
    OpenForPut(false);
  }
  if (closeAfterRow_ && dataFile_ == nullptr) dataFile_ = OpenAppend();
  if (DataFileRemoved()) {
    // Removed behind the writer: rows written to it now would be lost
    // without a trace, so a new file is started by the name at once (a
    // file that cannot be started drops the row, told below).
    CloseData();
    OpenForPut();
    if (dataFile_ != nullptr) LogMsg(85, dataFileName_.c_str());
  }
  // Every row that does not reach the file is told: a row dropped silently
  // would look written.
  const auto dropped = [this, groupStart, continuation] {
    if (groupStart || continuation) groupDropped_ = true;
    UnlockData();
    if (closeAfterRow_) CloseData();
    LogMsg(85, dataFileName_.c_str());
  };
  // The file a record began in removed or replaced behind the writer: the
  // rest of the record would start the new file as a record of its own.
  if (continuation && !SameFile(dataFile_, groupFile_)) return dropped();
  // Another agent may write the same file: the tail is cut, the count and
  // the limit checked, the file archived and the row written under a lock
  // of the file, so that no writer cuts a row another is writing or writes
  // while the archiver copies the file.
  if (dataFile_ == nullptr || headerInTheWay_ || !LockData(continuation)) return dropped();
  // Someone else may have cut the file, in the middle of a row too: rows
  // start again at its last whole one, never after a torn piece.
  if (!KeepWholeRows()) return dropped();
  // A record longer than a whole file is not archived for ever: it starts
  // an empty file and runs past the limit. The rows after a record's first
  // have their room already (or run past the limit with it): archived
  // before them, they would start the new file alone.
  if (!start && !continuation && rowsInFile_ > 0 && rowsInFile_ + need > rowLimit_) {
    if (!ArchiveWhenFull()) return dropped();
    if (dataFile_ == nullptr) dataFile_ = OpenAppend();
    if (dataFile_ == nullptr || !KeepWholeRows()) return dropped();
  }
  char row[kRowBuffer];
  std::memset(row, 0, static_cast<std::size_t>(rowLength_));
  // The difference belongs to the row's own write time: taken once, every
  // row after a change of daylight saving time or of the zone would carry
  // the old one, and its write time would convert to GMT an hour off.
  timeZoneDiff_ = ComputeTimeZoneDifference(BSS1_GetTime());
  PutInt(row, timeZoneDiff_);
  GOZ_GenerateTimeStamp(row + 4, 0);
  std::memcpy(row + kDataOffset, data, static_cast<std::size_t>(dataLength_));
  PutInt(row + kDataOffset + dataLength_, 1);
  PutInt(row + kDataOffset + dataLength_ + 4, 900);

  const std::size_t want = static_cast<std::size_t>(rowLength_);
  bool whole = std::fwrite(row, 1, want, dataFile_) == want && std::fflush(dataFile_) == 0;
  if (!whole) {
    // Cut the torn row off first, then write it once more; never after a
    // torn piece that could not be cut.
    whole = TruncateToWholeRows() && std::fwrite(row, 1, want, dataFile_) == want && std::fflush(dataFile_) == 0;
    if (!whole) {
      TruncateToWholeRows();
      if (groupStart || continuation) groupDropped_ = true;
      LogMsg(85, dataFileName_.c_str());
    }
  }
  if (whole && groupStart) SameFile(dataFile_, groupFile_, true);
  if (whole) {
    ++rowsInFile_;
    ++checkCounter_;
    ++headerCheck_;
  }
  // The lock is held from a record's first row to its last: another writer
  // (an agent sharing the log) would otherwise archive the file between
  // them, or fill it so that ours archive it.
  const bool recordGoesOn = groupLeft_ > 0 && !groupDropped_;
  if (!recordGoesOn) UnlockData();
  if (closeAfterRow_) {
    CloseData();
    return;
  }
  // A file started anew between a record's rows would split it: looked at
  // after its last.
  if (!recordGoesOn) CheckDataFileExists();
}
