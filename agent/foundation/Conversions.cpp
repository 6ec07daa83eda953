#include "foundation/Conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/CounterArithmetic.h"
#include "foundation/EnumerationTables.h"
#include "foundation/Log.h"
#include "juv/bss1.h"
#include "juv/ras1.h"

RAS1_UNIT("SnapHex");

namespace {

constexpr int kUnexpectedValue = 62;  // "%s encountered unexpected value=%i"

void LogUnexpected(const char* where, int value) {
  if (g_log != nullptr) g_log->LogError(kUnexpectedValue, where, value);
}

// Character at pos of a terminated text, '0' past its end: short date and
// time texts must not be read beyond their terminator.
char DigitAt(const char* text, std::size_t len, std::size_t pos) {
  return pos < len ? text[pos] : '0';
}


// Writes the framework timestamp of a broken-down local time into out (16
// characters, no terminator). A year the timestamp cannot hold leaves out
// as it is: three digits of years since 1900 would otherwise spill into
// the month, or carry a minus sign.
bool FormatBrokenDown(const std::tm& tm, char* out) {
  const int years = VYD_TimestampYears(tm.tm_year + 1900);
  if (years < 0) return false;
  char tmp[64];
  std::snprintf(tmp, sizeof tmp, "%03d%02d%02d%02d%02d%02d000", years, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  std::memcpy(out, tmp, VYD_TIMESTAMP_LEN);
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when positions from .. from + count - 1 of a terminated text all hold
// digits. A descriptor's date and time are fixed digit fields; a blank or a
// sign there ("2024 2 9", "1 2 3 ") is no date, though a scan for numbers
// would read one out of it.
bool DigitsAt(const char* text, std::size_t from, std::size_t count) {
  const std::size_t len = strnlen(text, from + count);
  if (len < from + count) return false;
  for (std::size_t i = from; i < from + count; ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

// True when the separator positions of a PCF date (YYYY-MM-DD) or time
// (HH.MM.SS) that the text reaches hold no digit. Digits there mean another
// layout ("20240229", "235959"), whose digits at the PCF positions would
// make another date.
bool PcfSeparators(const char* text, std::size_t first, std::size_t second) {
  const std::size_t len = std::strlen(text);
  return !(first < len && IsDigit(text[first])) && !(second < len && IsDigit(text[second]));
}

// True when a PCF date (YYYY-MM-DD) or time (HH.MM.SS) of `len` characters
// ends inside one of its fields: the missing digits would read as zeros,
// "2024-01-1" as the 10th and a year "202" as 2020. A field the text stops
// before reads as 00, as short texts always have.
bool PcfFieldCut(std::size_t len, bool date) {
  static constexpr std::size_t kDate[][2] = {{0, 4}, {5, 7}, {8, 10}}, kTime[][2] = {{0, 2}, {3, 5}, {6, 8}};
  for (const auto& field : date ? kDate : kTime)
    if (len > field[0] && len < field[1]) return true;
  return false;
}

// Value of the count digits at from; the caller has checked them.
int NumberAt(const char* text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

const char kHex[] = "0123456789ABCDEF";

// Digit values by character, -1 for a character that is no hexadecimal
// digit. A table: ids arrive as random digits and letters, on which the
// range tests mispredict for nearly every character.
constexpr std::array<signed char, 256> kHexValues = [] {
  std::array<signed char, 256> values{};
  for (auto& v : values) v = -1;
  for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
  return values;
}();

int HexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// Copies at most width characters of a formatted text into the column.
void PutText(char* column, int width, const char* text) {
  std::size_t n = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(width));
  std::memcpy(column, text, n);
}

std::int32_t IntValue(const void* value, int valueLength) {
  std::int32_t v = 0;
  if (value != nullptr && valueLength >= static_cast<int>(sizeof v)) std::memcpy(&v, value, sizeof v);
  return v;
}

// One SnapHex line of up to 16 bytes at data + offset.
std::string SnapLine(const unsigned char* data, int offset, int count) {
  char buf[128];
  int pos = std::snprintf(buf, sizeof buf, "%04X-", static_cast<unsigned>(offset));
  for (int i = 0; i < count; ++i) {
    buf[pos++] = kHex[data[offset + i] >> 4];
    buf[pos++] = kHex[data[offset + i] & 0x0F];
    if (i % 4 == 3 || i == count - 1) buf[pos++] = ' ';
  }
  buf[pos++] = '*';
  for (int i = 0; i < count; ++i) {
    unsigned char c = data[offset + i];
    buf[pos++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
  }
  buf[pos++] = '*';
  return std::string(buf, pos);
}

}  // namespace

char* VYD_FormatDateTime(char* buffer, int kind, const char* date, const char* time) {
  std::memset(buffer, '0', VYD_TIMESTAMP_LEN);
  if (kind == 2) {
    LogUnexpected("VYD_FormatDateTime", kind);
    return buffer;
  }
  if (date == nullptr || date[0] == '\0' || date[0] == ' ') return buffer;
  if (time == nullptr) time = "";
  if (kind == VYD_DT_PCF) {
    std::size_t dl = std::strlen(date);
    std::size_t tl = std::strlen(time);
    // The century digit counts from 1900: 2100-01-01 must not show as
    // 2000-01-01. A year the digit cannot hold (9999, 0000) and a position
    // that holds no digit give no time rather than a wrong one.
    int year = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = DigitAt(date, dl, i);
      year = (IsDigit(c) && year >= 0) ? year * 10 + (c - '0') : -1;
    }
    const int years = VYD_TimestampYears(year);
    if (years < 0 || !PcfSeparators(date, 4, 7) || !PcfSeparators(time, 2, 5) || PcfFieldCut(dl, true) ||
        PcfFieldCut(tl, false))
      return buffer;
    const std::size_t datePos[] = {2, 3, 5, 6, 8, 9};
    const std::size_t timePos[] = {0, 1, 3, 4, 6, 7};
    char stamp[VYD_TIMESTAMP_LEN];
    std::memset(stamp, '0', sizeof stamp);
    stamp[0] = static_cast<char>('0' + years / 100);
    for (int i = 0; i < 6; ++i) stamp[1 + i] = DigitAt(date, dl, datePos[i]);
    for (int i = 0; i < 6; ++i) stamp[7 + i] = DigitAt(time, tl, timePos[i]);
    for (int i = 1; i < 13; ++i)
      if (!IsDigit(stamp[i])) return buffer;
    // Fields the text holds must name a real date and time (month 13 or
    // minute 60 is no time); a month or day the text stops before reads as
    // 00, as short texts always have.
    const int month = dl <= 5 ? 1 : NumberAt(stamp, 3, 2);
    const int day = dl <= 8 ? 1 : NumberAt(stamp, 5, 2);
    if (!VYD_ValidDateTime(year, month, day, NumberAt(stamp, 7, 2), NumberAt(stamp, 9, 2), NumberAt(stamp, 11, 2)))
      return buffer;
    // A leap second stays in its minute, as in every other reading.
    if (stamp[11] == '6') std::memcpy(stamp + 11, "59", 2);
    std::memcpy(buffer, stamp, sizeof stamp);
    return buffer;
  }
  if (kind == VYD_DT_MQMD) {
    VYD_DateTimeFields f;
    if (!VYD_ReadDateTime(VYD_DT_MQMD, date, time, &f)) return buffer;
    std::tm tm = VYD_BrokenDown(f);
    std::time_t t = timegm(&tm);
    std::tm local{};
    if (hmvreltm(&t, &local) == nullptr) return buffer;
    FormatBrokenDown(local, buffer);
    return buffer;
  }
  LogUnexpected("VYD_FormatDateTime", kind);
  return buffer;
}

bool VYD_ReadDateTime(int kind, const char* date, const char* time, VYD_DateTimeFields* fields) {
  if (date == nullptr || time == nullptr || fields == nullptr) return false;
  if (kind != VYD_DT_PCF && kind != VYD_DT_MQMD) return false;
  const bool pcf = kind == VYD_DT_PCF;
  // Where month, day, minute and second begin in each layout.
  const std::size_t monthAt = pcf ? 5 : 4, dayAt = pcf ? 8 : 6, minuteAt = pcf ? 3 : 2, secondAt = pcf ? 6 : 4;
  if (!DigitsAt(date, 0, 4) || !DigitsAt(date, monthAt, 2) || !DigitsAt(date, dayAt, 2) || !DigitsAt(time, 0, 2) ||
      !DigitsAt(time, minuteAt, 2) || !DigitsAt(time, secondAt, 2))
    return false;
  if (pcf && (!PcfSeparators(date, 4, 7) || !PcfSeparators(time, 2, 5))) return false;
  VYD_DateTimeFields f;
  f.year = NumberAt(date, 0, 4);
  f.month = NumberAt(date, monthAt, 2);
  f.day = NumberAt(date, dayAt, 2);
  f.hour = NumberAt(time, 0, 2);
  f.minute = NumberAt(time, minuteAt, 2);
  f.second = NumberAt(time, secondAt, 2);
  if (!VYD_ValidDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second)) return false;
  // A leap second stays in its minute instead of carrying into the next
  // minute, hour or day.
  if (f.second == 60) f.second = 59;
  *fields = f;
  return true;
}

std::tm VYD_BrokenDown(const VYD_DateTimeFields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  return tm;
}

int VYD_TimestampYears(int year) { return year >= 1900 && year <= 2899 ? year - 1900 : -1; }

bool VYD_ValidDateTime(int year, int month, int day, int hour, int minute, int second) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (VYD_TimestampYears(year) < 0 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

char* VYD_IntervalTime(char* buffer, int interval) {
  std::memset(buffer, ' ', 8);
  // A negative interval (a clock set back between two samples) is no
  // duration; formatted it would show "000:-1" or "-357913".
  if (interval < 0) interval = 0;
  int minutes = interval / 6000;
  int rest = interval % 6000;
  int seconds = rest / 100;
  if (rest % 100 >= 50) {
    if (++seconds == 60) {
      seconds = 0;
      ++minutes;
    }
  }
  // The column holds seven characters; format wide and keep the first seven.
  char text[24];
  if (minutes < 1000) {
    std::snprintf(text, sizeof text, "%03d:%02d", minutes, seconds);
  } else {
    std::snprintf(text, sizeof text, "%06d", std::min(minutes, 999999));
  }
  std::size_t n = std::min<std::size_t>(std::strlen(text), 7);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}

bool VYD_IntervalTime(int hours, const char* date, const char* time) {
  if (hours <= 0 || hours > 596523) return false;
  // An impossible creation date (month 13, day 45) would roll into another
  // date and expire, or keep, what it should not. Only the fixed layout is
  // read, as the timestamp of the same texts is: "2024-2-9" is refused. Unlike
  // a statistics record's texts, the separators must be '-' and '.' too.
  VYD_DateTimeFields f;
  if (!VYD_ReadDateTime(VYD_DT_PCF, date, time, &f)) return false;
  if (date[4] != '-' || date[7] != '-' || time[2] != '.' || time[5] != '.') return false;
  std::tm tm = VYD_BrokenDown(f);
  tm.tm_isdst = -1;
  std::time_t t = hmvlocmk(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  return t + static_cast<std::time_t>(hours) * 3600 < BSS1_GetTime();
}

int VYD_SetRate(int interval, int count, int decimals) { return counters::RatePerSecond(count, interval, decimals); }

int VYD_SetChRate(int interval, int first, int second) {
  if (interval <= 0) return 0;
  float bytes = static_cast<float>(first) + static_cast<float>(second);
  return counters::Derived32(bytes * 10000.0f / (static_cast<float>(interval) * 1024.0f));
}

void VYD_Enumerate(char* column, int width, const void* value, int valueLength, int kind, int table, int key,
                   char* name) {
  if (column == nullptr || width <= 0) return;
  std::memset(column, ' ', width);
  if (name != nullptr) name[0] = '\0';
  int n = std::max(0, std::min(width, valueLength));
  char tmp[64];
  bool lookUp = false;
  std::int32_t iv = 0;
  switch (kind) {
    case VYD_ENUM_TEXT: {
      const char* text = static_cast<const char*>(value);
      if (text != nullptr) {
        const void* end = std::memchr(text, '\0', n);
        std::memcpy(column, text, end != nullptr ? static_cast<const char*>(end) - text : n);
      }
      break;
    }
    case VYD_ENUM_INT_NAMED:
    case VYD_ENUM_INT:
    case VYD_ENUM_TENTHS_NAMED:
      iv = IntValue(value, valueLength);
      std::snprintf(tmp, sizeof tmp, "%-11ld", static_cast<long>(iv));
      PutText(column, width, tmp);
      lookUp = kind != VYD_ENUM_INT;
      break;
    case VYD_ENUM_HEX32:
      std::snprintf(tmp, sizeof tmp, "%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(
                                                 IntValue(value, valueLength))));
      PutText(column, width, tmp);
      break;
    case VYD_ENUM_BYTES:
      if (value != nullptr) VYD_CharDots(column, value, n);
      break;
    case VYD_ENUM_TIME: {
      // A short or missing timestamp reads as zeros rather than past its end.
      char ts[VYD_TIMESTAMP_LEN];
      std::memset(ts, '0', sizeof ts);
      if (value != nullptr) std::memcpy(ts, value, std::min<int>(std::max(valueLength, 0), VYD_TIMESTAMP_LEN));
      std::snprintf(tmp, sizeof tmp, "%.2s:%.2s:%.2s.%.3s", ts + 7, ts + 9, ts + 11, ts + 13);
      PutText(column, width, tmp);
      break;
    }
    case VYD_ENUM_HEXBYTES:
      if (value != nullptr && valueLength > 0) {
        int textLength = static_cast<int>(std::min<long>(2L * valueLength, width));
        VYD_HexToChars(column, static_cast<const unsigned char*>(value), textLength, valueLength, 1);
      }
      break;
    default:
      LogUnexpected("VYD_Enumerate", kind);
      return;
  }
  char found[VYD_ENUM_NAME_SIZE] = "";
  if (lookUp) {
    const EnumTable* t = VYD_EnumerationTable(table);
    const char* row = t != nullptr ? VYD_EnumerationName(*t, key) : nullptr;
    if (t == nullptr) LogUnexpected("VYD_Enumerate", table);
    if (row != nullptr) std::snprintf(found, sizeof found, "%s%s", t->prefix, row);
    if (name != nullptr) std::memcpy(name, found, sizeof found);
  }
  if (kind == VYD_ENUM_TENTHS_NAMED && found[0] == '\0') {
    std::memset(column, ' ', width);
    std::snprintf(tmp, sizeof tmp, "%-11.1f", iv / 10.0);
    PutText(column, width, tmp);
  }
  void* term = std::memchr(column, '\0', width);
  if (term != nullptr) *static_cast<char*>(term) = ' ';
}

void VYD_HexToChars(char* text, const unsigned char* bytes, int textLength, int byteCount, int mode) {
  if (text == nullptr || textLength <= 0) return;
  std::memset(text, mode == 1 ? '0' : ' ', textLength);
  if (bytes == nullptr) return;
  int pos = 0;
  for (int i = 0; i < byteCount && pos + 1 < textLength; ++i) {
    text[pos] = kHex[bytes[i] >> 4];
    text[pos + 1] = kHex[bytes[i] & 0x0F];
    pos += 2;
    if (mode == 0 && i % 4 == 3) ++pos;
  }
}

void VYD_CharsToHex(unsigned char* bytes, const char* text, int byteLength, int textLength) {
  if (bytes == nullptr || byteLength <= 0) return;
  std::memset(bytes, 0, byteLength);
  if (text == nullptr || textLength <= 0) return;
  if (textLength == 1) {
    int v = HexValue(text[0]);
    bytes[0] = static_cast<unsigned char>(v < 0 ? 0 : v << 4);
    return;
  }
  for (int i = 0; i < byteLength && 2 * i + 1 < textLength; ++i) {
    // Like "%2x": leading digits of the pair; a pair without one gives 0.
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      int d = HexValue(text[2 * i + j]);
      if (d < 0) break;
      v = v * 16 + d;
    }
    bytes[i] = static_cast<unsigned char>(v);
  }
}

bool VYD_IsHexText(const char* text, int digits) {
  if (text == nullptr || digits <= 0) return false;
  for (int i = 0; i < digits; ++i)
    if (HexValue(text[i]) < 0) return false;  // also stops at the terminator
  for (const char* rest = text + digits; *rest != '\0'; ++rest)
    if (*rest != ' ') return false;
  return true;
}

void VYD_CharDots(char* destination, const void* source, int length) {
  const unsigned char* src = static_cast<const unsigned char*>(source);
  for (int i = 0; i < length; ++i) destination[i] = (src[i] >= 0x20 && src[i] <= 0x7E) ? src[i] : '.';
}

void SnapHex(const void* data, int length, const char* title) {
  if (title != nullptr && title[0] != '\0') RAS1_PRINTF("%s   @%p(%d)\n", title, data, length);
  if (length <= 0 || data == nullptr) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  int offset = 0;
  while (offset < length) {
    if (offset > 0 && length - offset > 16 && std::memcmp(bytes + offset, bytes + offset - 16, 16) == 0) {
      int first = offset;
      int skipped = 0;
      while (length - offset > 16 && std::memcmp(bytes + offset, bytes + first - 16, 16) == 0) {
        ++skipped;
        offset += 16;
      }
      if (skipped == 1) {
        RAS1_PRINTF("%s", SnapLine(bytes, first, 16).c_str());
      } else {
        RAS1_PRINTF("    *** %d lines same as above ***", skipped);
      }
      continue;
    }
    int count = std::min(16, length - offset);
    RAS1_PRINTF("%s", SnapLine(bytes, offset, count).c_str());
    offset += count;
  }
}

void convertToWYTime(std::time_t t, char* destination, int length) {
  if (t == 0 || destination == nullptr || length <= 0) return;
  std::tm local{};
  char ts[VYD_TIMESTAMP_LEN];
  std::memset(ts, '0', sizeof ts);
  if (hmvreltm(&t, &local) != nullptr) FormatBrokenDown(local, ts);
  std::memset(destination, '0', length);
  std::memcpy(destination, ts, std::min(length, VYD_TIMESTAMP_LEN));
}

void convertFromWYTime(const char* date, const char* time, std::time_t* t, int* hundredths) {
  std::time_t value = 0;
  int th = 0;
  VYD_DateTimeFields f;
  // Hundredths are part of this reader's time: all eight places are digits.
  if (time != nullptr && DigitsAt(time, 0, 8) && VYD_ReadDateTime(VYD_DT_MQMD, date, time, &f)) {
    std::tm tm = VYD_BrokenDown(f);
    value = timegm(&tm);
    th = NumberAt(time, 6, 2);
  }
  if (t != nullptr) *t = value;
  if (hundredths != nullptr) *hundredths = th;
}

void VYD_FormatQMURID(char* text, const unsigned char* id, int length) {
  if (text == nullptr || id == nullptr || length <= 0) return;
  std::int32_t hi = 0;
  std::int32_t lo = 0;
  std::memcpy(&hi, id, 4);
  std::memcpy(&lo, id + 4, 4);
  char tmp[32];
  int n = std::snprintf(tmp, sizeof tmp, "%d.%d", hi, lo);
  std::memcpy(text, tmp, std::min(n, length));
}
