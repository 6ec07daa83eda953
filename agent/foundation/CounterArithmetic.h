// How counters add up, in one place for the whole agent. Counts from the
// queue manager arrive as 32-bit values; sums of them are kept in 64 bits,
// and a value derived from them (a rate, a percentage, a time) is computed
// wide. Only where a value is stored in a 32-bit field or column is it
// capped, never wrapped. A derived value is never negative, so it cannot be
// mistaken for one of the codes -1 to -4 that columns use for "not known".
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace counters {

inline constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
inline constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();

// A wide value in a signed 32-bit field: clamped to the field's range.
constexpr std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(value > kMax32 ? kMax32 : (value < kMin32 ? kMin32 : value));
}

// A count, a sum of counts or an interval in a 32-bit field: 0 below 0, at
// most 2147483647.
constexpr std::int32_t Count32(std::int64_t value) { return value < 0 ? 0 : Clamp32(value); }

// A derived value computed in floating point, truncated toward zero: 0 for
// NaN and below 0, at most 2147483647.
inline std::int32_t Derived32(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(kMax32)) return static_cast<std::int32_t>(kMax32);
  return static_cast<std::int32_t>(value);
}

// Two 32-bit values added without wrapping: the sum, clamped to the field.
constexpr std::int32_t SaturatingAdd(std::int32_t a, std::int32_t b) {
  return Clamp32(static_cast<std::int64_t>(a) + b);
}

// A percentage as tenths of a percent (80 gives 800), clamped to the field.
constexpr std::int32_t PercentInTenths(std::int32_t percent) {
  return Clamp32(static_cast<std::int64_t>(percent) * 10);
}

// How full something is, in tenths of a percent of `whole`, truncated
// (250 of 1000 gives 250): 0 when `whole` is not positive or `part` is
// negative, at most 2147483647.
constexpr std::int32_t FillInTenths(std::int64_t part, std::int64_t whole) {
  if (whole <= 0 || part <= 0) return 0;
  // part below 2^53 keeps part * 1000 inside 64 bits.
  return Count32(part > (std::int64_t{1} << 53) ? kMax32 : part * 1000 / whole);
}

// value * 100 / divisor, truncated toward zero and clamped to the field: a
// per-second rate in hundredths from a count over `divisor` seconds. A
// divisor below 1 counts as 1. Exact for any 64-bit value.
inline std::int32_t Hundredths(std::int64_t value, std::int64_t divisor) {
  const std::int64_t d = divisor < 1 ? 1 : divisor;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 100;
  if (value <= kLimit && value >= -kLimit) return Clamp32(value * 100 / d);
  // value * 100 would pass 64 bits: such a quotient is capped unless the
  // divisor is as large.
  const long double q = static_cast<long double>(value) * 100 / static_cast<long double>(d);
  if (q >= static_cast<long double>(kMax32)) return static_cast<std::int32_t>(kMax32);
  if (q <= static_cast<long double>(kMin32)) return static_cast<std::int32_t>(kMin32);
  return static_cast<std::int32_t>(q);
}

// A counter the queue manager keeps in a 32-bit field counts up unsigned:
// past 2^31 it arrives negative, past 2^32 it wraps to 0. Only -1 (all bits
// set) is no count: it says the value is not available.
inline constexpr std::uint32_t kNotAvailable32 = 0xFFFFFFFFu;

// The count a raw 32-bit counter stands for: 0 to 4294967294, 0 when it is
// not available.
constexpr std::int64_t CounterValue(std::int32_t raw) {
  const auto value = static_cast<std::uint32_t>(raw);
  return value == kNotAvailable32 ? 0 : value;
}

// The count a raw 32-bit counter stands for, -1 (no count) when it is not
// available: for a column that tells an absent count from none.
constexpr std::int64_t CounterOrUnknown(std::int32_t raw) {
  return static_cast<std::uint32_t>(raw) == kNotAvailable32 ? -1 : CounterValue(raw);
}

// A raw 32-bit counter shown as it stands in a signed 32-bit column: its
// count, at most 2147483647, so a counter past 2^31 never shows negative;
// -1 (no count) when it is not available.
constexpr std::int32_t CounterColumn(std::int32_t raw) { return Clamp32(CounterOrUnknown(raw)); }

// How much a raw 32-bit counter grew from one sample (`previous`) to the
// next (`current`); never negative. A counter that fell by more than half
// its range wrapped past 2^32 and grew by the difference modulo 2^32; one
// that fell by less started over in between (a restart or a reset nobody
// told the agent of) and grew by its current value. Growth from or to a
// value that is not available is 0.
constexpr std::int64_t CounterGrowth(std::int32_t previous, std::int32_t current) {
  const auto before = static_cast<std::uint32_t>(previous);
  const auto now = static_cast<std::uint32_t>(current);
  if (before == kNotAvailable32 || now == kNotAvailable32) return 0;
  if (now >= before) return now - before;
  if (before - now > 0x80000000u) return static_cast<std::uint32_t>(now - before);
  return now;
}

// A per-second rate in hundredths of `count` over `seconds` (below 1
// counts as 1), as Hundredths; -1 (not known) for a count below 0, which is
// a count the queue manager did not give, never traffic.
inline std::int32_t RateOfCount(std::int64_t count, std::int64_t seconds) {
  return count < 0 ? -1 : Hundredths(count, seconds);
}

// `count` events over `interval` hundredths of a second as events per second
// with `decimals` decimal places (1: tenths), rounded half up: 0 when either
// is not positive, at most 2147483647.
inline std::int32_t RatePerSecond(std::int64_t count, std::int64_t interval, int decimals) {
  if (interval <= 0 || count <= 0) return 0;
  const double rate =
      static_cast<double>(count) * 100.0 * std::pow(10.0, decimals) / static_cast<double>(interval);
  return Derived32(rate + 0.5);
}

}  // namespace counters
