#include "history/GOZAccountStatisticsBase.h"

#include <cstdio>
#include <cstring>

#include "engine/QueueMessageProcessorClock.h"
#include "foundation/Conversions.h"
#include "history/GOZASGroups.h"
#include "juv/bss1.h"
#include "juv/ras1.h"
#include "zbaccess/PCFMessage.h"
#include "zbaccess/PCFMessageIterator.h"

RAS1_UNIT("GOZAccountStatisticsBase");

GOZAccountStatisticsBase::GOZAccountStatisticsBase()
    : arrival_(static_cast<std::time_t>(QueueMessageProcessorClock::Current()->Now())) {}

void GOZAccountStatisticsBase::Print() {
  RAS1_PRINTF("QMgr [%s] start [%s %s] end [%s %s] cmdlevel [%d] interval [%d]", qmgrName_, startDate_,
              startTime_, endDate_, endTime_, commandLevel_, interval_);
}

int GOZAccountStatisticsBase::parsePCF(PCFMessageIterator& it) {
  switch (it.Parameter()) {
    case 31: TakeInt(it, &commandLevel_); break;
    case 2015: TakeText(it, qmgrName_, 48); break;
    case 2707: TakeText(it, endDate_, 12); break;
    case 2708: TakeText(it, endTime_, 8); break;
    case 2711: TakeText(it, startDate_, 12); break;
    case 2712: TakeText(it, startTime_, 8); break;
    default: break;
  }
  return 1;
}

int GOZAccountStatisticsBase::parsePCF(PCFMessage* message) {
  if (message != nullptr) {
    PCFMessageIterator it(message);
    const std::int32_t count = message->NumberParameters();
    for (std::int32_t i = 0; i < count && !it.AtEnd(); ++i, it.Next()) {
      switch (it.Parameter()) {
        case 31: case 2015: case 2707: case 2708: case 2711: case 2712:
          parsePCF(it);
          continue;
        default:
          break;
      }
      if (!ParseParameter(it) && (RAS1_FLAGS() & RAS1_DETAIL)) {
        RAS1_PRINTF("UnParsed PCF parameter is [%d]", it.Parameter());
      }
    }
  }
  ComputeInterval();
  Parsed();
  return 1;
}

bool GOZAccountStatisticsBase::IsRead(bool mainRequired, bool messageRequired, bool callRequired) const {
  return (!mainRequired || mainRead) && (!messageRequired || messageDetailRead) && (!callRequired || callDetailRead);
}

bool GOZAccountStatisticsBase::DateTimeToTime(const char* date, const char* time, std::time_t* out) {
  return DateTimeToTime(date, time, out, -1);
}

bool GOZAccountStatisticsBase::DateTimeToTime(const char* date, const char* time, std::time_t* out, int isDst) {
  // The record's texts come from the queue manager: month 13, day 45 or
  // minute 60 would roll into another date and another interval, and
  // digits where a separator belongs are another layout. Separators other
  // than '-' and '.' are read as they come.
  VYD_DateTimeFields f;
  if (!VYD_ReadDateTime(VYD_DT_PCF, date, time, &f)) return false;
  const int hour = f.hour;
  const int minute = f.minute;
  std::tm tm = VYD_BrokenDown(f);
  tm.tm_isdst = isDst;
  const std::time_t v = hmvlocmk(&tm);
  if (v == static_cast<std::time_t>(-1)) return false;
  // A flag the zone did not have then moves the time by an hour: no such
  // local time.
  if (isDst >= 0 && (tm.tm_isdst != isDst || tm.tm_hour != hour || tm.tm_min != minute)) return false;
  *out = v;
  return true;
}

void GOZAccountStatisticsBase::ComputeInterval() {
  std::time_t start = 0;
  std::time_t end = 0;
  interval_ = 1;
  if (DateTimeToTime(startDate_, startTime_, &start) && DateTimeToTime(endDate_, endTime_, &end)) {
    std::time_t diff = end - start;
    // The hour the clocks go back comes twice, and the texts carry no zone:
    // an interval that crosses it can end, as read, before it starts. Such
    // a start is the first pass (summer time), such an end the second.
    std::time_t summerStart = 0;
    std::time_t standardEnd = 0;
    if (diff <= 0 && DateTimeToTime(startDate_, startTime_, &summerStart, 1) &&
        DateTimeToTime(endDate_, endTime_, &standardEnd, 0)) {
      diff = standardEnd - summerStart;
    }
    interval_ = diff <= 0 ? 1 : (diff > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(diff));
  }
}

void GOZAccountStatisticsBase::FormatTimestamp(char* out16, const char* date, const char* time) {
  if (date[0] == '\0' || time[0] == '\0') return;
  VYD_FormatDateTime(out16, VYD_DT_PCF, date, time);
}

void GOZAccountStatisticsBase::FillTimestamps(char* start16, char* end16) const {
  FormatTimestamp(start16, startDate_, startTime_);
  FormatTimestamp(end16, endDate_, endTime_);
}

void GOZAccountStatisticsBase::NoteGroup(GOZASGroupTaken taken, const char* kind) {
  if (taken == GOZASGroupTaken::kNoStorage) {
    RAS1_PRINTF("No storage for a %s group", kind);
  } else if (taken == GOZASGroupTaken::kPastLimit && groupsPassedOver_++ == 0 && (RAS1_FLAGS() & RAS1_ERROR)) {
    RAS1_PRINTF("More than %zu %s groups in one message: the rest are passed over", kASMaximumGroups, kind);
  }
}
