#include "tables/common/DerivedColumns.h"

#include <cstring>
#include <limits>

#include "foundation/Conversions.h"
#include "foundation/UTF8Helpers.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();

std::int32_t Capped(std::int64_t value) {
  if (value > kMax) return static_cast<std::int32_t>(kMax);
  if (value < kMin) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(value);
}

// amount * interval / (faster - slower) in floating point, truncated.
std::int32_t TimeAtRate(std::int64_t amount, std::int32_t interval, std::int64_t difference) {
  const double t = static_cast<double>(amount) * interval / static_cast<double>(difference);
  if (t >= static_cast<double>(kMax)) return static_cast<std::int32_t>(kMax);
  if (t <= static_cast<double>(kMin)) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(t);
}

// One direction: `room` left to go, `toward` the count that moves the queue
// that way, `away` the other one.
std::int32_t TimeUntil(std::int64_t room, std::int32_t interval, std::int32_t toward, std::int32_t away) {
  if (room <= 0) return 0;
  if (toward > away) return TimeAtRate(room, interval, static_cast<std::int64_t>(toward) - away);
  if (toward == 0 && away == 0) return -2;
  if (toward == away) return -1;
  return -3;
}

template <std::size_t N>
void Terminated(char (&out)[N], const char* field, std::size_t width) {
  std::size_t n = field == nullptr ? 0 : (width < N - 1 ? width : N - 1);
  if (n > 0) std::memcpy(out, field, n);
  out[n] = '\0';
}

}  // namespace

std::int32_t QueuePercentFull(std::int32_t depth, std::int32_t maxDepth) {
  if (maxDepth <= 0) return 0;
  return Capped(static_cast<std::int64_t>(depth) * 1000 / maxDepth);
}

QueueTimes QueueTimesToEmptyAndFull(std::int32_t interval, std::int32_t depth, std::int32_t maxDepth,
                                    std::int32_t put, std::int32_t got) {
  if (interval == 0) return {-4, -4};
  QueueTimes times;
  // An empty queue is empty whatever the rates; a full one is full.
  times.untilEmpty = TimeUntil(depth, interval, got, put);
  times.untilFull = TimeUntil(static_cast<std::int64_t>(maxDepth) - depth, interval, put, got);
  return times;
}

std::int32_t QueueRate(std::int32_t interval, std::int32_t count) { return VYD_SetRate(interval, count, 1); }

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
  const std::int64_t v = id < 0 ? -static_cast<std::int64_t>(id) : id;
  column4[0] = static_cast<char>('0' + (v / 10) % 10);
  column4[1] = static_cast<char>('0' + v % 10);
}

std::int32_t ChannelRate(std::int32_t interval, std::int32_t received, std::int32_t sent) {
  if (interval == 0) return 0;
  // Single precision, as the channel status values have always been shown.
  const float bytes = static_cast<float>(received) + static_cast<float>(sent);
  const float rate = bytes * 10000.0f / (static_cast<float>(interval) * 1024.0f);
  if (rate >= 2147483647.0f) return static_cast<std::int32_t>(kMax);
  if (rate <= -2147483648.0f) return static_cast<std::int32_t>(kMin);
  return static_cast<std::int32_t>(rate);
}

void IntervalText(char* column8, std::int32_t interval) {
  char text[8];
  VYD_IntervalTime(text, interval < 0 ? 0 : interval);
  std::memcpy(column8, text, 8);
  column8[7] = ' ';
}

void DateTimeColumn(char* column16, const char* date, std::size_t dateWidth, const char* time,
                    std::size_t timeWidth) {
  char d[13];
  char t[9];
  Terminated(d, date, dateWidth);
  Terminated(t, time, timeWidth);
  VYD_FormatDateTime(column16, VYD_DT_PCF, d, t);
}

ChannelRetries ChannelRetryCounts(std::int32_t transportType, std::int32_t shortCount, std::int32_t shortLeft,
                                  std::int32_t longCount, std::int32_t longLeft, std::int32_t shortTimer,
                                  std::int32_t longTimer) {
  if (transportType == 100) return {0, 0, 0};
  const std::int64_t shortRetries = static_cast<std::int64_t>(shortCount) - shortLeft;
  const std::int64_t longRetries = static_cast<std::int64_t>(longCount) - longLeft;
  ChannelRetries r;
  r.shortRetries = shortRetries > 0 ? Capped(shortRetries) : 0;
  r.longRetries = longRetries > 0 ? Capped(longRetries) : 0;
  const std::int64_t st = shortTimer < 1 ? 1 : shortTimer;
  const std::int64_t lt = longTimer < 1 ? 1 : longTimer;
  r.retrySeconds = Capped(static_cast<std::int64_t>(r.shortRetries) * st + static_cast<std::int64_t>(r.longRetries) * lt);
  return r;
}

void DescriptionUtf8(char* column, std::size_t width, const char* text, std::size_t textLength, int ccsid) {
  std::memset(column, 0, width);
  if (text == nullptr || textLength == 0) return;
  ConvertStringToUTF8(0, column, static_cast<int>(width), text, static_cast<int>(textLength), ccsid, 0);
}
