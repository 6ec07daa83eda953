#include "history/GOZAccountStatisticsBaseProcessor.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/GOZZBManagerResource.h"
#include "history/GOZASBaseList.h"
#include "foundation/Signals.h"
#include "foundation/TolvaException.h"
#include "foundation/TolvaExceptionHandler.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"
#include "zbaccess/ZBGetMessageOptions.h"
#include "zbaccess/ZBMessage.h"

namespace {

constexpr std::int32_t kStringType = 4;
constexpr std::int32_t kStartDate = 2711;
constexpr std::int32_t kStartTime = 2712;
constexpr std::time_t kReopenSeconds = 300;
constexpr std::int32_t kGetOptions = 0x2004;
constexpr std::int32_t kBrowseNext = 0x20;
constexpr std::int32_t kConvert = 0x4000;
constexpr std::int32_t kBrowse = 0x8;
const std::int32_t kRetryReasons[] = {2042, 2192, 2102, 2071, 0};

}  // namespace

GOZAccountStatisticsBaseProcessor::GOZAccountStatisticsBaseProcessor(ZBInterface* connection, const char* queueName,
                                                                     std::int32_t openOptions,
                                                                     GOZZBManagerResource* owner)
    : ZBCopyQueue(connection, queueName, "", openOptions),
      owner_(owner),
      buffer_(new ZBMessage(1024)),
      openOptions_(openOptions),
      lastReopen_(std::time(nullptr)) {
  if (buffer_ == nullptr) TolvaExceptionHandler::Get()->TerminateOnNoMemory("ZBMessage");
}

GOZAccountStatisticsBaseProcessor::~GOZAccountStatisticsBaseProcessor() { delete buffer_; }

int GOZAccountStatisticsBaseProcessor::getStartDateTime(PCFMessage* message, std::time_t* start) {
  if (message == nullptr || start == nullptr) return 0;
  std::string date;
  std::string time;
  for (PCFMessageIterator it(message); !it.AtEnd(); it.Next()) {
    if (it.Type() != kStringType || it.StringLength() <= 0) continue;
    if (it.Parameter() == kStartDate) date.assign(it.String(), static_cast<std::size_t>(it.StringLength()));
    if (it.Parameter() == kStartTime) time.assign(it.String(), static_cast<std::size_t>(it.StringLength()));
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char s1 = 0, s2 = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3) return 0;
  if (std::sscanf(time.c_str(), "%2d%c%2d%c%2d", &hour, &s1, &minute, &s2, &second) != 5) return 0;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return 0;
  *start = t;
  return 1;
}

int GOZAccountStatisticsBaseProcessor::CollectData() {
  auto* handler = TolvaExceptionHandler::Get();
  if (buffer_ == nullptr) return 0;
  if (OpenFailed()) {
    if (!retryAllowed_) return 0;
    const std::time_t now = std::time(nullptr);
    if (now - lastReopen_ <= kReopenSeconds) return 0;
    retryAllowed_ = RetryOpen(kRetryReasons);
    lastReopen_ = now;
    if (OpenFailed()) {
      if (handler->ExceptionType() == kZBQueueExceptionType) handler->HandleAndRemove(0);
      return 0;
    }
  }
  std::int32_t options = kGetOptions;
  if (openOptions_ & kBrowse) options |= kBrowseNext;
  if (owner_ == nullptr || owner_->ManagerData().CommandLevel() != 110) options |= kConvert;
  ZBGetMessageOptions gmo(options, -1);

  int result = 0;
  // While quiescing the get is skipped without an exception: the buffer
  // would be read again and again.
  while (handler->NoException() && !IsQuiescing()) {
    GetAny(&gmo, buffer_);
    if (handler->NoException()) {
      auto* message = new PCFMessage(*buffer_);
      if (message == nullptr) {
        handler->TerminateOnNoMemory("ZBMessage");
        return result;
      }
      std::time_t start = 0;
      if (getStartDateTime(message, &start)) {
        lastStart_ = start;
        Collect(message);
      } else {
        delete message;
      }
      result = 1;
    }
    lastGet_ = std::time(nullptr);
  }
  const TolvaExceptionFacts e = handler->Facts();
  const int type = e.type;
  if (type == kZBQueueExceptionType) {
    if (e.compCode == 2 && e.reason == 2033) {
      handler->Remove();
    } else {
      handler->HandleAndRemove(0);
    }
  } else if (type == kZBExceptionType) {
    handler->HandleAndRemove(0);
  }
  return result;
}

void GOZAccountStatisticsBaseProcessor::StoreRecord(PCFMessage* message, GOZASBaseList* list) {
  auto* record = new GOZASRecord(message->Command(), message, LastStartTime());
  if (record == nullptr) {
    delete message;
    TolvaExceptionHandler::Get()->TerminateOnNoMemory("GOZASRecord");
    return;
  }
  list->Append(record);
}
