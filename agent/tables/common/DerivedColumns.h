// Columns the queue and channel tables compute rather than copy: fill
// level, time until empty or full, rates, retention expiry, page-set text,
// the interval as text, dates and times as framework timestamps and the
// channel retry counts. Every table that shows one of them calls the one
// function here, so the same sample gives the same value in every table.
//
// Counts and intervals come in as 64-bit sums (foundation/CounterArithmetic.h
// holds how counters add up); every result is computed wide and capped at
// 2147483647 rather than wrapping, and a computed value never lands on the
// codes -1 to -4 except where a code is what it means.
#pragma once

#include <cstddef>
#include <cstdint>

// Current depth in tenths of a percent of the maximum depth, truncated
// (depth 250 of 1000 gives 250); 0 when the maximum depth is not positive.
std::int32_t QueuePercentFull(std::int32_t depth, std::int32_t maxDepth);

// Time until a queue is empty and until it is full at the rates of one
// sample, in the unit of the interval (hundredths of a second). Both are -4
// when the interval is not positive. Otherwise, for empty (and full, with the roles of
// put and got swapped and the free room M - D in place of D): 0 when the
// queue already is, D * I / (got - put) when it drains, -2 without any
// traffic, -1 when put equals got, -3 when it fills instead.
struct QueueTimes {
  std::int32_t untilEmpty;  // qtimezero
  std::int32_t untilFull;   // qtimefull
};
QueueTimes QueueTimesToEmptyAndFull(std::int64_t interval, std::int32_t depth, std::int32_t maxDepth,
                                    std::int64_t put, std::int64_t got);

// Messages per second in tenths over an interval in hundredths of a second,
// rounded half up; 0 for an interval or count that is not positive.
std::int32_t QueueRate(std::int64_t interval, std::int64_t count);

// qretintex: 1 when the queue's creation (date "YYYY-MM-DD", time
// "HH.MM.SS", fixed-width fields of dateWidth and timeWidth bytes) plus
// `hours` lies in the past, else 0 (also for 0 hours, too many hours, or
// texts that cannot be read).
std::int32_t RetentionExpired(std::int32_t hours, const char* date, std::size_t dateWidth, const char* time,
                              std::size_t timeWidth);

// A page set or buffer pool id as a 4-character column: two decimal digits
// and two blanks ("07  "), or "n/a " for -1.
void PageSetText(char* column4, std::int32_t id);

// Hundredths of a kilobyte (1024 bytes) per second of the bytes received
// and sent over an interval in hundredths of a second, truncated; 0 for an
// interval that is not positive.
std::int32_t ChannelRate(std::int64_t interval, std::int64_t received, std::int64_t sent);

// int_timec: the interval (hundredths of a second) as "MMM:SS" or, from
// 1000 minutes on, "MMMMMM", rounded to the second, then a zero byte; the
// eighth byte is a blank. A negative interval shows as 0, a longer one than
// a column holds as the longest.
void IntervalText(char* column8, std::int64_t interval);

// A date and time field pair (fixed width, not terminated) as a 16-character
// framework timestamp; sixteen '0' when they cannot be read, also for a
// missing date (no digit but '0': twelve '0', blanks or zero bytes).
void DateTimeColumn(char* column16, const char* date, std::size_t dateWidth, const char* time,
                    std::size_t timeWidth);

// Retries a channel has made: the configured counts less what is left (0
// when not positive), and the seconds spent retrying (timers below 1 count
// as 1). All 0 for transport type 100.
struct ChannelRetries {
  std::int32_t shortRetries;  // shtretry
  std::int32_t longRetries;   // lngretry
  std::int32_t retrySeconds;  // timretry
};
ChannelRetries ChannelRetryCounts(std::int32_t transportType, std::int32_t shortCount, std::int32_t shortLeft,
                                  std::int32_t longCount, std::int32_t longLeft, std::int32_t shortTimer,
                                  std::int32_t longTimer);

// A description column in UTF-8 (uqdesc, uchdesc, uparm_val): the column
// (width bytes) cleared to 0 bytes, then the text of textLength bytes,
// from `ccsid` (0 = the local code page), converted into it, trailing
// blanks included; a UTF-8 form longer than the column keeps the whole
// characters that fit. A text that cannot be converted leaves the column
// all 0.
void DescriptionUtf8(char* column, std::size_t width, const char* text, std::size_t textLength, int ccsid);
// A definition value's UTF-8 column (uparm_val) from its value column
// (`value`, valueWidth bytes: the text, then blanks). Only what the queue
// manager sent is in its code page: the text taken from `source` (at most
// sourceLength bytes, up to a terminator) when `fromManager`. The rest is
// the agent's own, in the local code page: the numbers it prints, names
// from its configuration and the blanks behind a text. Read as an EBCDIC
// manager's, those would come out as other characters. A text that cannot
// be converted leaves the column all 0.
void DefinitionValueUtf8(char* column, std::size_t width, const char* value, std::size_t valueWidth,
                         const char* source, int sourceLength, bool fromManager, int ccsid);
