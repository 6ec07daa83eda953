// Conversions of what the queue manager reports into the fixed-width text
// columns of table rows: framework timestamps, intervals, rates, hex and
// printable renderings and enumeration names. All functions work on caller
// buffers only; none allocates, keeps state or takes a lock.
//
// Framework timestamp: 16 characters CYYMMDDHHMMSSmmm without terminator; C
// is the century digit (0 for 1900-1999, 1 for 2000-2099). Sixteen '0'
// characters mean "no time known".
#ifndef FOUNDATION_CONVERSIONS_H
#define FOUNDATION_CONVERSIONS_H

#include <cstdint>
#include <ctime>

// Length of a framework timestamp.
inline constexpr int VYD_TIMESTAMP_LEN = 16;
// Size of the enumeration-name buffer VYD_Enumerate fills (with terminator).
inline constexpr int VYD_ENUM_NAME_SIZE = 32;

// Kinds of VYD_FormatDateTime.
inline constexpr int VYD_DT_PCF = 0;    // date YYYY-MM-DD, time HH.MM.SS, taken as is
inline constexpr int VYD_DT_MQMD = 1;   // date YYYYMMDD, time HHMMSS.. in UTC, shown local

// Writes a framework timestamp from a date and time text into buffer (16
// characters, no terminator) and returns buffer. Unusable texts give sixteen
// '0': a digit position without a digit (a descriptor date needs 8 digits,
// its time 6), a PCF text with a digit where its separator belongs (another
// layout), a year outside 1900-2899 (before or after the shift into local
// time), and a month, day, hour, minute or second that names no real time
// (a PCF text too short to hold its month or day reads them as 00). A leap
// second shows as second 59. An unknown kind is reported with message 62.
char* VYD_FormatDateTime(char* buffer, int kind, const char* date, const char* time);

// Calendar fields of a date and time text.
struct VYD_DateTimeFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The one reading of a date and time text that names a moment. Kind
// VYD_DT_PCF: "YYYY-MM-DD" and "HH.MM.SS", any character but a digit as
// separator; kind VYD_DT_MQMD: "YYYYMMDD" and "HHMMSS" (what follows, such
// as hundredths, is the caller's). Texts are read no further than the
// places named, so unterminated fixed fields of that length are fine. False,
// with fields untouched, when a digit place holds no digit or lies past the
// end, a separator place holds a digit, or the fields name no real date and
// time of the years 1900-2899 (month 0 or 13, day 0 or past the month's end,
// hour 24 or more, minute 60 or more): made into a time such fields would
// roll into another date. A leap second (60) reads as second 59, staying in
// its minute.
bool VYD_ReadDateTime(int kind, const char* date, const char* time, VYD_DateTimeFields* fields);

// The fields as a broken-down time (no summer-time flag set), for mktime,
// timegm and their kin.
std::tm VYD_BrokenDown(const VYD_DateTimeFields& fields);

// Years since 1900 of `year` as the first three digits of a framework
// timestamp (the century digit, then the year within the century), for the
// years 1900 to 2899; -1 for any other year, which each caller shows by its
// own rule.
int VYD_TimestampYears(int year);

// True when the fields name a real calendar date and time of a year a
// framework timestamp can show (1900-2899); a leap second (60) is accepted,
// and each reader shows it as second 59. Out-of-range fields must never
// reach a stamp or timegm, which would carry month 13 or hour 25 into
// another day or year.
bool VYD_ValidDateTime(int year, int month, int day, int hour, int minute, int second);

// Writes an interval given in hundredths of a second as "MMM:SS" (minutes
// below 1000) or "MMMMMM" (minutes, capped at 999999) into buffer, which must
// hold at least 8 characters; returns buffer. The text is terminated. A
// negative interval shows as 0.
char* VYD_IntervalTime(char* buffer, int interval);

// True when the local date "YYYY-MM-DD" and time "HH.MM.SS" plus `hours`
// lie in the past. False for hours 0 or above 596523 and for texts that
// VYD_ReadDateTime does not read as a real time.
bool VYD_IntervalTime(int hours, const char* date, const char* time);

// Count per second with `decimals` implied decimal places, rounded half up,
// for an interval in hundredths of a second; 0 unless interval and count > 0.
int VYD_SetRate(int interval, int count, int decimals);

// Kilobytes (1024 bytes) per second with two implied decimals of the two byte
// counts over an interval in hundredths of a second; 0 for interval 0.
int VYD_SetChRate(int interval, int first, int second);

// Kinds of VYD_Enumerate values.
inline constexpr int VYD_ENUM_TEXT = 0;
inline constexpr int VYD_ENUM_INT_NAMED = 1;
inline constexpr int VYD_ENUM_INT = 2;
inline constexpr int VYD_ENUM_HEX32 = 3;
inline constexpr int VYD_ENUM_TENTHS_NAMED = 4;
inline constexpr int VYD_ENUM_BYTES = 5;
inline constexpr int VYD_ENUM_TIME = 6;
inline constexpr int VYD_ENUM_HEXBYTES = 7;

// Fills `width` characters of column (blank-padded, no terminator) from a
// value of `valueLength` bytes of the given kind: text (0), 32-bit integers
// (1-4: value points at an int32_t), bytes (5, 7) or a framework timestamp
// (6). Kinds 1 and 4 also look `key` up in enumeration table `table` (0-5)
// and write prefix + row name into `name` (VYD_ENUM_NAME_SIZE bytes), else
// the empty text. Nothing is ever written past `width`. Unknown kinds and
// tables are reported with message 62. `name` may be null when unused.
void VYD_Enumerate(char* column, int width, const void* value, int valueLength, int kind, int table, int key,
                   char* name);

// Writes byteCount bytes as upper-case hex into textLength characters, no
// terminator. Mode 1: continuous digits padded with '0'. Mode 0: groups of
// eight digits separated by a blank, padded with blanks. Stops when fewer
// than two positions are left.
void VYD_HexToChars(char* text, const unsigned char* bytes, int textLength, int byteCount, int mode);

// Reads hex text (pairs of digits) into the zeroed byte buffer; a text of
// length 1 is the high half of one byte. It reads leniently: a pair with a
// character that is no digit reads as its leading digits or 0, and what lies
// past byteLength bytes is ignored. A text that a requester gives as an id
// must pass VYD_IsHexText first.
void VYD_CharsToHex(unsigned char* bytes, const char* text, int byteLength, int textLength);

// True when `text` is exactly `digits` hexadecimal digits (either case),
// followed by nothing but blanks up to its terminator: the one form in which
// a requester names an id. Any other text ("0G...", an id with characters
// appended, a short id, null) names no object; read by VYD_CharsToHex it
// would name another object's id.
bool VYD_IsHexText(const char* text, int digits);

// Copies length bytes, each byte outside 0x20-0x7E replaced by '.'.
void VYD_CharDots(char* destination, const void* source, int length);

// Writes a hex dump of `length` bytes at data to the program trace: a title
// line (unless the title is empty), then 16 bytes a line with runs of equal
// lines folded. The trace unit is "SnapHex".
void SnapHex(const void* data, int length, const char* title);

// Writes the framework timestamp of time value t (local time) over `length`
// characters of destination, padded with '0'; t == 0 leaves it untouched.
// A time whose local year lies outside 1900-2899 gives all '0' (no time).
void convertToWYTime(std::time_t t, char* destination, int length);

// Parses a message-descriptor date "YYYYMMDD" and time "HHMMSSTH" (UTC) into
// a time value and hundredths; texts without 8 leading digits, unreadable,
// or naming no real time of the years 1900-2899 give 0 and 0. A leap second
// reads as second 59.
void convertFromWYTime(const char* date, const char* time, std::time_t* t, int* hundredths);

// Writes the 8-byte unit-of-recovery id as "%d.%d" of its two native 32-bit
// halves; at most length characters, no terminator.
void VYD_FormatQMURID(char* text, const unsigned char* id, int length);

#endif  // FOUNDATION_CONVERSIONS_H
