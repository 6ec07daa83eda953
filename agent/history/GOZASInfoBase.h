// What every accounting and statistics record and group shares: reading
// typed PCF parameters into fixed fields, the rate and count rules that turn
// the values into row columns, the row initialiser and the call-detail row.
//
// Parameters come from the queue manager's messages, so every reader checks
// the structure's type before it takes a value: a parameter of another type
// leaves the field at its "absent" value, and a list longer than the field
// keeps its first values only.
#ifndef HISTORY_GOZASINFOBASE_H
#define HISTORY_GOZASINFOBASE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/CounterArithmetic.h"
#include "foundation/PZMemoryManager.h"
class PCFMessageIterator;
class wygoz;
// Generated row records (tables/rows/); only the .cpp files include them, so
// that users of the records need no generated header.
struct VydRowColumn;
struct vyd_qmzbicdet_asrow;
struct vyd_qmzbimdet_asrow;

// Elements of a by-object-type list the records keep.
inline constexpr int kASObjectTypes = 13;

class GOZASInfoBase : public PZMemoryManager {
 public:
  GOZASInfoBase() = default;
  GOZASInfoBase(const GOZASInfoBase&) = delete;
  GOZASInfoBase& operator=(const GOZASInfoBase&) = delete;
  virtual ~GOZASInfoBase() = default;

  // --- readers of the parameter under the cursor -----------------------
  // Integer (3) into *field; any other type leaves it.
  static void TakeInt(const PCFMessageIterator& it, std::int32_t* field);
  // 64-bit integer (23) into *field; any other type leaves it.
  static void TakeInt64(const PCFMessageIterator& it, std::int64_t* field);
  // The first min(capacity, count) values of an integer list (5), 0 past
  // them: a list replaces the whole field.
  static void TakeList(const PCFMessageIterator& it, std::int32_t* field, int capacity);
  // The same for a 64-bit list (25).
  static void TakeList64(const PCFMessageIterator& it, std::int64_t* field, int capacity);
  // A non-empty string (4): min(capacity, length) characters without
  // trailing blanks into `field`, which holds capacity + 1 bytes.
  static void TakeText(const PCFMessageIterator& it, char* field, int capacity);
  // A byte string (9): its first 24 bytes (fewer when shorter) as upper-case
  // hex into `field` (49 bytes, terminated).
  static void TakeConnectionId(const PCFMessageIterator& it, char* field);

  // Calls take(cursor) for each parameter nested in the group under `it`,
  // at most the group's count.
  template <class Take>
  static void WalkGroup(const PCFMessageIterator& it, Take take);

  // --- rate and count rules (interval in seconds; below 1 counts as 1) ---
  // The queue manager counts up unsigned in its 32-bit fields: a count past
  // 2^31 arrives negative and stands for its unsigned value. -1 (all bits
  // set, and the records' "absent") is no count.
  static std::int64_t CountOf(std::int32_t raw) { return counters::CounterOrUnknown(raw); }
  // The sum of the counts of a list that are given; -1 when none is.
  static std::int64_t CountSum(const std::int32_t* values, int count);
  // value x 100 / interval with a 64-bit intermediate, capped at
  // 2147483647; -1 (not known) for a value below 0.
  static std::int32_t Rate(std::int64_t value, std::int32_t interval);
  // Sum of a list of counts (a pair or a by-object-type list, CountSum):
  // its rate and the sum capped at 2147483647.
  static void SumColumns(const std::int32_t* values, int count, std::int32_t interval, std::int32_t* rate,
                         std::int32_t* countColumn);
  // The total of a pair64: rate (low 32 bits) and the decimal text column
  // of 20 characters (empty when the text does not fit).
  static void Total64Columns(const std::int64_t* pair, std::int32_t interval, std::int32_t* rate, char* text20);
  // One 64-bit value into the message-detail count: the value when it fits
  // 0..2^31-1, -1 when larger, the low 32 bits when negative.
  static std::int32_t DetailCount64(std::int64_t value);
  // A minimum of a pair (non-persistent, persistent) over the classes that
  // had messages, `counts` giving each class's messages: a class without
  // any reports 0, which is no size. With no class counted, the smaller.
  static std::int32_t PairMinimum(const std::int32_t* pair, const std::int64_t* counts);
  // An average of a pair weighted by each class's messages, computed wide;
  // with no class counted, the mean of the two.
  static std::int32_t PairAverage(const std::int32_t* pair, const std::int64_t* counts);

  // --- rows ---------------------------------------------------------------
  // Sets every text column to blanks and every integer column to -1, except
  // the columns named in `keep`.
  static void InitRow(char* row, const VydRowColumn* columns, std::size_t count,
                      std::initializer_list<const char*> keep);
  // One message-detail row's metric columns from a counted pair (message
  // detail rules) or, with `asIs`, from a size or time pair (counts as they
  // are, rates -1).
  static void MessageDetail(vyd_qmzbimdet_asrow* row, std::int32_t metric, const std::int32_t* pair,
                            std::int32_t interval, bool asIs = false);
  static void MessageDetail64(vyd_qmzbimdet_asrow* row, std::int32_t metric, const std::int64_t* pair,
                              std::int32_t interval);
  // Fills the object-type columns of a call-detail row from a by-object-type
  // list; 0 (no row) when the list is missing, has fewer than 9 elements or
  // the interval is negative. Interval 0 counts as 1.
  static int BaseGetCallDetail(vyd_qmzbicdet_asrow* row, const std::int32_t* list, int count,
                               std::int32_t interval);
  // Copies a terminated field into a fixed-width column from its start, the
  // rest of the column keeping what it holds (the initialiser's blanks).
  static void CopyColumn(char* column, std::size_t width, const char* text);
  // Hands one row to the agent.
  static void Emit(wygoz* agent, void* row);

  // Next value of the process-wide sample-handle counter (seeded with the
  // start time in seconds). Handles are 1..2147483647: after the largest
  // the count goes on at 1. Collection thread only.
  static std::int32_t NextSampleHandle();
  // The handle the next call gives (a value outside 1..2147483647 gives 1);
  // for tests that need the counter near its end.
  static void SetNextSampleHandle(std::int32_t next);
};

#include "zbaccess/PCFMessageIterator.h"

template <class Take>
void GOZASInfoBase::WalkGroup(const PCFMessageIterator& it, Take take) {
  const std::int32_t count = it.Count();
  PCFMessageIterator inner = it;
  inner.EnterGroup();
  for (std::int32_t i = 0; i < count && !inner.AtEnd(); ++i, inner.Next()) take(inner);
}

#endif  // HISTORY_GOZASINFOBASE_H
