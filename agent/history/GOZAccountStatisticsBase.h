// The record base of the accounting and statistics records: the common
// parameters (queue-manager name, interval start and end, command level),
// the arrival time, the three read marks and the interval, and the parse
// loop every kind runs over its message once, when it is built.
#ifndef HISTORY_GOZACCOUNTSTATISTICSBASE_H
#define HISTORY_GOZACCOUNTSTATISTICSBASE_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "history/GOZASInfoBase.h"

enum class GOZASGroupTaken;

class PCFMessage;
class PCFMessageIterator;

class GOZAccountStatisticsBase : public GOZASInfoBase {
 public:
  // A record unread by a required reader is dropped after this long.
  static constexpr std::time_t kOverdueSeconds = 1800;

  GOZAccountStatisticsBase();
  ~GOZAccountStatisticsBase() override = default;

  // Writes the values to the program trace.
  virtual void Print();
  // Two records are equal when they arrived at the same time.
  virtual bool operator==(const GOZAccountStatisticsBase& other) const { return arrival_ == other.arrival_; }
  // One parameter of the common set at the cursor; other ids are ignored.
  virtual int parsePCF(PCFMessageIterator& it);
  // Parses the whole message (the cursor's message must stay alive during
  // the call only); always 1.
  int parsePCF(PCFMessage* message);

  // 1 when more than kOverdueSeconds passed between arrival and `now`,
  // both in seconds of QueueMessageProcessorClock.
  int isOverdue(std::time_t now) const { return now - arrival_ > kOverdueSeconds ? 1 : 0; }
  // True when every required reader's mark is set.
  bool IsRead(bool mainRequired, bool messageRequired, bool callRequired) const;

  // "YYYY-MM-DD" and "HH.MM.SS" (separators as they come) to local time;
  // false when a text is empty, unreadable or names no real date and time.
  static bool DateTimeToTime(const char* date, const char* time, std::time_t* out);
  // The same with the summer-time flag given (1 summer, 0 standard time):
  // false when the local time does not exist with that flag.
  static bool DateTimeToTime(const char* date, const char* time, std::time_t* out, int isDst);

  const char* QueueManagerName() const { return qmgrName_; }
  const char* StartDate() const { return startDate_; }
  const char* StartTime() const { return startTime_; }
  const char* EndDate() const { return endDate_; }
  const char* EndTime() const { return endTime_; }
  std::int32_t CommandLevel() const { return commandLevel_; }
  std::int32_t Interval() const { return interval_; }
  std::time_t ArrivalTime() const { return arrival_; }
  void SetArrivalTime(std::time_t t) { arrival_ = t; }

  // intst_dttm and inted_dttm (16 characters each; blanks stay without
  // both texts).
  void FillTimestamps(char* start16, char* end16) const;

  // The memory the record holds, its groups included; the same from the
  // end of its parse on.
  virtual std::size_t Footprint() const = 0;
  // Groups of the message passed over for being past kASMaximumGroups.
  std::size_t GroupsPassedOver() const { return groupsPassedOver_; }

  int mainRead = 0;
  int messageDetailRead = 0;
  int callDetailRead = 0;

 protected:
  // The kind's own parameter at the cursor (groups included); false when the
  // id is not the kind's.
  virtual bool ParseParameter(PCFMessageIterator& it) = 0;
  // After the last parameter and the interval (sample handle, Print).
  virtual void Parsed() {}
  // A 16-character framework timestamp of a PCF date and time, when both
  // are given.
  static void FormatTimestamp(char* out16, const char* date, const char* time);
  // Counts or traces what GOZASAppendGroup did with a group of `kind`
  // ("queue accounting", ...).
  void NoteGroup(GOZASGroupTaken taken, const char* kind);

 private:
  void ComputeInterval();

  char qmgrName_[49] = {};
  char startDate_[13] = {};
  char startTime_[9] = {};
  char endDate_[13] = {};
  char endTime_[9] = {};
  std::int32_t commandLevel_ = -1;
  // Seconds of QueueMessageProcessorClock, which is monotonic: a wall clock
  // set forward would age unread records out at once, one set back would
  // keep them for as long as it was set back.
  std::time_t arrival_;
  std::int32_t interval_ = 1;  // seconds, at least 1
  std::size_t groupsPassedOver_ = 0;
};

#endif  // HISTORY_GOZACCOUNTSTATISTICSBASE_H
