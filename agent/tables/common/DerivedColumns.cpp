/*
 * Computes the columns that need more than a copy from a record: rates, queue times, retry counts,
 * dates and converted text. The functions keep no state. Intermediate sums use 64 bits or floating
 * point, and Count32 or Derived32 brings them into a 32-bit column. Date and time fields may lack
 * a terminator, so they pass through Terminated before a formatter reads them as C strings.
 */
#include "tables/common/DerivedColumns.h"

#include <cstring>
#include <limits>

#include "foundation/Conversions.h"
#include "foundation/CounterArithmetic.h"
#include "foundation/UTF8Helpers.h"

namespace {

using counters::Count32;
using counters::Derived32;

// amount * interval / (faster - slower) in floating point, truncated; all
// three are positive, so the time is never taken for a code.
std::int32_t TimeAtRate(std::int64_t amount, std::int64_t interval, std::int64_t difference) {
  return Derived32(static_cast<double>(amount) * static_cast<double>(interval) / static_cast<double>(difference));
}

// One direction: `room` left to go, `toward` the count that moves the queue
// that way, `away` the other one.
std::int32_t TimeUntil(std::int64_t room, std::int64_t interval, std::int64_t toward, std::int64_t away) {
  if (room <= 0) return 0;
  // Room 100, interval 60, toward 30 and away 10 give 100 * 60 / 20 = 300, in the interval's unit.
  if (toward > away) return TimeAtRate(room, interval, toward - away);
  // The negative results are codes: -2 nothing moved, -1 both counts are equal, -3 the queue moves
  // the other way. The zero test comes first because two zero counts are equal too.
  if (toward == 0 && away == 0) return -2;
  if (toward == away) return -1;
  return -3;
}

template <std::size_t N>
void Terminated(char (&out)[N], const char* field, std::size_t width) {
  // At most N - 1 bytes are taken, which leaves room for the terminator when the field fills its
  // width.
  std::size_t n = field == nullptr ? 0 : (width < N - 1 ? width : N - 1);
  if (n > 0) std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace

std::int32_t QueuePercentFull(std::int32_t depth, std::int32_t maxDepth) {
  return counters::FillInTenths(depth, maxDepth);
}

QueueTimes QueueTimesToEmptyAndFull(std::int64_t interval, std::int32_t depth, std::int32_t maxDepth,
                                    std::int64_t put, std::int64_t got) {
  // Without a positive interval both times are the code -4, even for an empty or full queue.
  if (interval <= 0) return {-4, -4};
  QueueTimes times;
  // An empty queue is empty whatever the rates; a full one is full.
  times.untilEmpty = TimeUntil(depth, interval, got, put);
  // The maximum is widened before subtracting; a depth above it gives negative room and so a time
  // of 0.
  times.untilFull = TimeUntil(static_cast<std::int64_t>(maxDepth) - depth, interval, put, got);
  return times;
}

std::int32_t QueueRate(std::int64_t interval, std::int64_t count) {
  return counters::RatePerSecond(count, interval, 1);
}

std::int32_t RetentionExpired(std::int32_t hours, const char* date, std::size_t dateWidth, const char* time,
                              std::size_t timeWidth) {
  char d[13];
  char t[9];
  Terminated(d, date, dateWidth);
  Terminated(t, time, timeWidth);
  return VYD_IntervalTime(hours, d, t) ? 1 : 0;
}

void PageSetText(char* column4, std::int32_t id) {
  std::memset(column4, ' ', 4);
  if (id == -1) {
    std::memcpy(column4, "n/a", 3);
    return;
  }
  // Widened before negating, because the smallest 32-bit value has no positive counterpart. Only
  // the last two digits are shown: 7 gives "07" and 123 gives "23", each followed by two blanks.
  const std::int64_t v = id < 0 ? -static_cast<std::int64_t>(id) : id;
  column4[0] = static_cast<char>('0' + (v / 10) % 10);
  column4[1] = static_cast<char>('0' + v % 10);
}

std::int32_t ChannelRate(std::int64_t interval, std::int64_t received, std::int64_t sent) {
  if (interval <= 0) return 0;
  // Single precision, as the channel status values have always been shown.
  const float bytes = static_cast<float>(received) + static_cast<float>(sent);
  // The result is in ten-thousandths of 1024 bytes per interval unit: 2048 bytes over 10 units
  // give 2048 * 10000 / 10240 = 2000, which is 0.2.
  return Derived32(bytes * 10000.0f / (static_cast<float>(interval) * 1024.0f));
}

void IntervalText(char* column8, std::int64_t interval) {
  char text[8];
  VYD_IntervalTime(text, Count32(interval));
  std::memcpy(column8, text, 8);
  // The column carries no terminator; its eighth byte is a blank whatever the text held there.
  column8[7] = ' ';
}

void DateTimeColumn(char* column16, const char* date, std::size_t dateWidth, const char* time,
                    std::size_t timeWidth) {
  char d[13];
  char t[9];
  Terminated(d, date, dateWidth);
  Terminated(t, time, timeWidth);
  // A record marks a date it never received with '0' characters (or blanks
  // or zero bytes): that is no date of year 2000, month 00.
  bool anyDateDigit = false;
  // One digit from 1 to 9 is enough: "000000" counts as missing, "240105" does not. The time plays
  // no part in this.
  for (const char* p = d; *p != '\0'; ++p) anyDateDigit = anyDateDigit || (*p >= '1' && *p <= '9');
  if (!anyDateDigit) {
    std::memset(column16, '0', 16);
    return;
  }
  VYD_FormatDateTime(column16, VYD_DT_PCF, d, t);
}

ChannelRetries ChannelRetryCounts(std::int32_t transportType, std::int32_t shortCount, std::int32_t shortLeft,
                                  std::int32_t longCount, std::int32_t longLeft, std::int32_t shortTimer,
                                  std::int32_t longTimer) {
  if (transportType == 100) return {0, 0, 0};
  const std::int64_t shortRetries = static_cast<std::int64_t>(shortCount) - shortLeft;
  const std::int64_t longRetries = static_cast<std::int64_t>(longCount) - longLeft;
  ChannelRetries r;
  r.shortRetries = Count32(shortRetries);
  r.longRetries = Count32(longRetries);
  // A timer below 1 counts as 1: 3 short retries with timer 0 and 2 long ones with timer 1200 give
  // 3 * 1 + 2 * 1200 = 2403.
  const std::int64_t st = shortTimer < 1 ? 1 : shortTimer;
  const std::int64_t lt = longTimer < 1 ? 1 : longTimer;
  r.retrySeconds = Count32(static_cast<std::int64_t>(r.shortRetries) * st + static_cast<std::int64_t>(r.longRetries) * lt);
  return r;
}

void DescriptionUtf8(char* column, std::size_t width, const char* text, std::size_t textLength, int ccsid) {
  PutUTF8Column(column, static_cast<int>(width), text, static_cast<int>(textLength), ccsid, UTF8Pad::kZeros);
}

void DefinitionValueUtf8(char* column, std::size_t width, const char* value, std::size_t valueWidth,
                         const char* source, int sourceLength, bool fromManager, int ccsid) {
  const int columnWidth = static_cast<int>(width);
  const int valueColumn = static_cast<int>(valueWidth);
  if (!fromManager || source == nullptr) {
    PutUTF8Column(column, columnWidth, value, valueColumn, 0, UTF8Pad::kZeros);
    return;
  }
  // The bytes the value column took from the record, up to its terminator.
  const int limit = sourceLength < valueColumn ? sourceLength : valueColumn;
  const int sent = limit > 0 ? static_cast<int>(strnlen(source, static_cast<std::size_t>(limit))) : 0;
  // The text converted is the value column's; the source only tells how many of its bytes came
  // from the record.
  const int n = PutUTF8Column(column, columnWidth, value, sent, ccsid, UTF8Pad::kZeros);
  // When real text converted to nothing, the column is left as it is instead of being filled with
  // blanks.
  if (n == 0 && sent > 0) return;
  // Blanks stand for the unused rest of the value column, as far as the target has room: 48 wide
  // with 5 sent wants 43, but a 20-byte column holding 5 takes 15.
  int pad = valueColumn - sent;
  if (pad > columnWidth - n) pad = columnWidth - n;
  if (pad > 0) std::memset(column + n, ' ', static_cast<std::size_t>(pad));
}
