#include "history/ErrLogCollector.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "config/GOZBaseContainer.h"
#include "foundation/ConfigFacts.h"
#include "foundation/Log.h"
#include "foundation/OutsideFile.h"
#include "foundation/PZLockGuard.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "zbaccess/PZZBTasks.h"

RAS1_UNIT("ErrLogCollector");

std::atomic<ErrLogCollector*> g_errLogCollector{nullptr};
std::atomic<ErrLogTable*> ErrLogCollector::table_{nullptr};

namespace {

void CopyHeading(char* field, const char* text) {
  std::memset(field, 0, ErrLogCollector::kHeadingSize);
  std::strncpy(field, text, ErrLogCollector::kHeadingSize - 1);
}

}  // namespace

ErrLogCollector::ErrLogCollector(const char* qmgrName)
    : calendar_(nullptr),
      dateFormat_(nullptr),
      savedPosition_(0),
      firstRead_(1),
      collectionInterval_(0),
      maximumSamples_(0),
      century_(0),
      dateFormatSearched_(0),
      localeObject_(nullptr),
      lastDateByFormat_(0),
      converter_(nullptr),
      resyncTraced_(false) {
  std::memset(firstLogPath_, ' ', kPathSize - 1);
  firstLogPath_[kPathSize - 1] = '\0';
  std::memcpy(secondLogPath_, firstLogPath_, kPathSize);

  std::memset(qmgrName_, 0, sizeof(qmgrName_));
  if (qmgrName != nullptr) std::strncpy(qmgrName_, qmgrName, sizeof(qmgrName_) - 1);

  const GOZCISetManager* manager = pGOZBaseContainer ? pGOZBaseContainer->FirstManager() : nullptr;
  if (manager != nullptr) {
    collectionInterval_ = manager->settings.iErrLogCycle;
    maximumSamples_ = manager->settings.iErrLogMax;
  }

  setErrLogName();

  std::time_t now = std::time(nullptr);
  struct tm local {};
  if (hmvreltm(&now, &local) != nullptr) century_ = local.tm_year / 100;

  CopyHeading(explanTagEnglish_, "EXPLANATION:");
  CopyHeading(actionTagEnglish_, "ACTION:");
  std::memset(explanTagLocal_, 0, kHeadingSize);
  std::memset(actionTagLocal_, 0, kHeadingSize);
  std::memset(explanTagUtf8_, 0, kHeadingSize);
  std::memset(actionTagUtf8_, 0, kHeadingSize);

  getLocaleInfo_NLS2();
}

ErrLogCollector::~ErrLogCollector() {
  if (calendar_ != nullptr) ucal_close(calendar_);
  if (converter_ != nullptr) ucnv_close(converter_);
  if (dateFormat_ != nullptr) udat_close(dateFormat_);
  NLS2_ReleaseLocale(localeObject_);
  for (ErrorLogSample* s : samples_) delete s;
}

void ErrLogCollector::SetTable(ErrLogTable* table) { table_.store(table); }

void ErrLogCollector::setErrLogName() {
  std::string base = g_zbTasks != nullptr ? g_zbTasks->GetZBMLogDir() : "";
  bool remote = ConfigFacts::FirstManagerRemote();
  bool named = !base.empty();
  if (!remote && (g_zbTasks == nullptr || g_zbTasks->LogDirIsDataPath() == 0)) {
    const std::string converted = PZZBTasks::DirectoryForm(qmgrName_);
    named = named && !converted.empty();
    base += "/qmgrs/";
    base += converted;
  }
  std::string first = base + "/errors/AZBERR01.LOG";
  std::string second = base + "/errors/AZBERR02.LOG";
  if (!named) {
    // No installation directory or no manager name: what is left would name
    // a directory under the file-system root, not this manager's log.
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("No error log directory for %s", qmgrName_);
    first.clear();
    second.clear();
  } else if (first.size() >= static_cast<std::size_t>(kPathSize)) {
    // Refused rather than cut: a cut path could name another file.
    if (RAS1_FLAGS() & RAS1_ERROR) RAS1_PRINTF("Error log path too long: %s", first.c_str());
    first.clear();
    second.clear();
  }
  std::snprintf(firstLogPath_, kPathSize, "%s", first.c_str());
  std::snprintf(secondLogPath_, kPathSize, "%s", second.c_str());
}

ErrLogCollector::FileId ErrLogCollector::IdOf(FILE* file) { return MarkOf(file).id; }

ErrLogCollector::FileMark ErrLogCollector::MarkOf(const struct stat* st) {
  FileMark mark;
  if (st != nullptr) {
    mark.id.device = static_cast<std::uint64_t>(st->st_dev);
    mark.id.inode = static_cast<std::uint64_t>(st->st_ino);
    mark.id.known = true;
    mark.size = static_cast<std::int64_t>(st->st_size);
    mark.modifiedNs = static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1000000000 + st->st_mtim.tv_nsec;
  }
  return mark;
}

ErrLogCollector::FileMark ErrLogCollector::MarkOf(FILE* file) {
  struct stat st {};
  return MarkOf(file != nullptr && fstat(fileno(file), &st) == 0 ? &st : nullptr);
}

ErrLogCollector::FileMark ErrLogCollector::MarkOf(const char* path) {
  // Looked at only, never opened: whatever lies there is not read.
  struct stat st {};
  return MarkOf(path[0] != '\0' && ::stat(path, &st) == 0 ? &st : nullptr);
}

FILE* ErrLogCollector::OpenLog(const char* path) {
  FILE* file = OpenOutsideFile(path, "rb");
  if (file == nullptr && errno != ENOENT && (RAS1_FLAGS() & RAS1_ERROR))
    RAS1_PRINTF("Error log %s not read: %s", path, OutsideFileError(errno));
  return file;
}

std::string ErrLogCollector::TailBefore(FILE* file, std::int64_t position) {
  const std::int64_t from = position > kTailBytes ? position - kTailBytes : 0;
  std::string tail(static_cast<std::size_t>(position - from), '\0');
  std::size_t have = 0;
  while (have < tail.size()) {
    // pread leaves the stream's own position alone.
    ssize_t n = ::pread(fileno(file), tail.data() + have, tail.size() - have, static_cast<off_t>(from) +
                        static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  tail.resize(have);
  return tail;
}

void ErrLogCollector::read() {
  FILE* first = firstLogPath_[0] != '\0' ? OpenLog(firstLogPath_) : nullptr;
  if (first == nullptr) {
    if (g_log) g_log->LogMessage(84, firstLogPath_);
    return;
  }
  if (std::fseek(first, 0, SEEK_END) != 0 && (RAS1_FLAGS() & RAS1_ERROR)) {
    RAS1_PRINTF("Error: fseek failed. errno=%d", errno);
  }
  std::int64_t size = std::ftell(first);
  FileId firstId = IdOf(first);

  if (firstRead_ == 1) {
    savedPosition_ = size;
    firstLogId_ = firstId;
    savedTail_ = TailBefore(first, size);
    firstRead_ = 0;
    secondLogMark_ = MarkOf(secondLogPath_);
    std::fclose(first);
    return;
  }

  // A new current file: either shorter than where we were, or another file
  // altogether (one that may already have grown past the old position), or
  // the same file written anew from its start (emptied in place, or deleted
  // and made again under the same inode number) and grown past the old
  // position: the bytes read last are no longer there.
  bool replaced = firstLogId_.known && firstId.known && !(firstLogId_ == firstId);
  bool rewritten = !replaced && savedPosition_ <= size && TailBefore(first, savedPosition_) != savedTail_;
  if (savedPosition_ > size || replaced || rewritten) {
    FILE* second = OpenLog(secondLogPath_);
    if (second != nullptr) {
      // The old file's unread tail lies in the second file when that is the
      // old file renamed, or a copy of it (the first was emptied in place).
      // Else the second file is all new when it came since the last read
      // (the log rolled more than once, by renaming or by copying), and an
      // older log whose entries were reported before, or were there at the
      // start, when it is the very file that was there then, unchanged: the
      // first was deleted or emptied and made anew. Whether the first file
      // was replaced does not tell these apart: a file made anew may get
      // the inode number of the one it replaced. Nothing read from the old
      // file (an empty one) is no tail to find.
      const FileMark secondMark = MarkOf(second);
      const bool holdsOldTail = secondMark.id == firstLogId_ ||
                                (savedPosition_ > 0 && TailBefore(second, savedPosition_) == savedTail_);
      if (holdsOldTail || !(secondMark == secondLogMark_)) {
        if (!holdsOldTail) savedPosition_ = 0;
        // The old file grows no more and its rest is not looked at again
        // once the new file is read from its start: a queue manager that
        // logged more than one window since the last read loses nothing.
        for (int window = 1; scanMessages(second) && window < kMaxSecondWindows; ++window) {
        }
      }
      std::fclose(second);
    } else if (g_log) {
      g_log->LogMessage(84, secondLogPath_);
    }
    savedPosition_ = 0;
  }
  firstLogId_ = firstId;
  scanMessages(first);
  savedTail_ = TailBefore(first, savedPosition_);
  secondLogMark_ = MarkOf(secondLogPath_);
  std::fclose(first);
}

void ErrLogCollector::insertSample(ErrorLogSample* sample) {
  if (sample == nullptr) return;
  // Pushed before the samples lock is taken: the table takes its own lock.
  if (ErrLogTable* table = table_.load()) table->emitEvent(*sample);
  if (maximumSamples_ > 0) {
    PZLockGuard hold(samplesLock_);
    while (static_cast<int>(samples_.size()) >= maximumSamples_) {
      delete samples_.front();
      samples_.pop_front();
    }
    samples_.push_back(sample);
  } else {
    delete sample;
  }
}

void ErrLogCollector::ReportAll(ErrLogReportAgent& agent) {
  if (maximumSamples_ <= 0) return;
  PZLockGuard hold(samplesLock_);
  for (const ErrorLogSample* s : samples_) agent.reportEvent(*s);
}

std::size_t ErrLogCollector::KeptSamples() {
  PZLockGuard hold(samplesLock_);
  return samples_.size();
}
