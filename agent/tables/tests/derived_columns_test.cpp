// The computed columns shared by the queue and channel tables, against the
// worked values users see in the tables, and inputs that would overflow 32
// bits.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "tables/common/DerivedColumns.h"

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(DerivedColumns, TimeUntilEmptyAndFull) {
  struct Case {
    std::int64_t interval;
    std::int32_t depth, maxDepth;
    std::int64_t put, got;
    std::int32_t empty, full;
  } cases[] = {
      {0, 100, 5000, 50, 150, -4, -4},        // first sample: no interval yet
      {-6000, 100, 5000, 50, 150, -4, -4},    // a clock set back: no time below 0 but the code
      {6000, 1000000, kMax, 0, 4294967296, 1, -3},          // 2^32 got in a minute
      {12000, 0, kMax, 4000000000, 0, 0, 6442},             // a summary's 64-bit count
      {6000, 100, 5000, 50, 150, 6000, -3},   // draining one minute's worth
      {6000, 100, 5000, 150, 50, -3, 294000}, // filling: 4900 * 6000 / 100
      {6000, 0, 5000, 50, 10, 0, 750000},     // empty whatever the rates
      {6000, 5000, 5000, 10, 50, 750000, 0},    // full whatever the rates
      {6000, 10, 5000, 0, 0, -2, -2},         // no traffic
      {6000, 10, 5000, 7, 7, -1, -1},         // balanced
      {kMax, kMax, kMax, 0, 1, kMax, 0},      // capped, not wrapped
      {kMax, 0, kMax, kMax, std::numeric_limits<std::int32_t>::min(), 0, 1073741823},
  };
  for (const Case& c : cases) {
    QueueTimes t = QueueTimesToEmptyAndFull(c.interval, c.depth, c.maxDepth, c.put, c.got);
    EXPECT_EQ(t.untilEmpty, c.empty) << c.interval << "/" << c.depth << "/" << c.put << "/" << c.got;
    EXPECT_EQ(t.untilFull, c.full) << c.interval << "/" << c.depth << "/" << c.put << "/" << c.got;
  }
}

TEST(DerivedColumns, FillLevelAndRates) {
  EXPECT_EQ(QueuePercentFull(250, 1000), 250);
  EXPECT_EQ(QueuePercentFull(1, 3), 333);
  EXPECT_EQ(QueuePercentFull(5, 0), 0);
  EXPECT_EQ(QueuePercentFull(5, -1), 0);
  // depth * 1000 beyond 32 bits must not wrap to a negative level
  EXPECT_EQ(QueuePercentFull(3000000, 3000000), 1000);
  EXPECT_EQ(QueuePercentFull(kMax, 1), kMax);

  EXPECT_EQ(QueueRate(6000, 150), 25);  // 2.5 a second
  EXPECT_EQ(QueueRate(6000, 50), 8);    // 8.333 rounded
  EXPECT_EQ(QueueRate(0, 50), 0);
  EXPECT_EQ(QueueRate(-6000, 50), 0);
  // Counts near 2^31 and 2^32 and 64-bit sums: computed wide, capped.
  EXPECT_EQ(QueueRate(100, kMax), kMax);
  EXPECT_EQ(QueueRate(6000, kMax), 357913941);
  EXPECT_EQ(QueueRate(6000, 4294967295), 715827883);
  EXPECT_EQ(QueueRate(12000, 4000000000), 333333333);
  EXPECT_EQ(QueuePercentFull(-1, 1000), 0) << "never the code -1";

  EXPECT_EQ(ChannelRate(6000, 204800, 409600), 1000);
  EXPECT_EQ(ChannelRate(100, 1024, 1024), 200);
  EXPECT_EQ(ChannelRate(300, 1024, 1024), 66);  // truncated, not rounded
  EXPECT_EQ(ChannelRate(0, 1024, 1024), 0);
  EXPECT_EQ(ChannelRate(1, kMax, kMax), kMax);
  EXPECT_EQ(ChannelRate(-100, 1024, 0), 0);
  EXPECT_NEAR(ChannelRate(18000, 0, 4500000000), 2441406, 2);  // three passes of 1.5e9 bytes
  EXPECT_NEAR(ChannelRate(6000, 4294967295, 0), 6990506, 2);
}

TEST(DerivedColumns, Texts) {
  struct {
    std::int32_t interval;
    const char* text;  // 8 bytes: six characters, a zero byte, a blank
  } intervals[] = {
      {5950, "001:00\0 "}, {359950, "060:00\0 "}, {6000000, "001000\0 "}, {0, "000:00\0 "},
      {6000, "001:00\0 "}, {kMax, "357913\0 "},
  };
  for (const auto& c : intervals) {
    char column[8];
    std::memset(column, 'x', sizeof column);
    IntervalText(column, c.interval);
    EXPECT_EQ(std::string(column, 8), std::string(c.text, 8)) << c.interval;
  }

  char ps[4];
  PageSetText(ps, 7);
  EXPECT_EQ(std::string(ps, 4), "07  ");
  PageSetText(ps, -1);
  EXPECT_EQ(std::string(ps, 4), "n/a ");
  PageSetText(ps, 42);
  EXPECT_EQ(std::string(ps, 4), "42  ");

  char ts[16];
  DateTimeColumn(ts, "2024-03-05xx", 10, "14.30.00", 8);
  EXPECT_EQ(std::string(ts, 16), "1240305143000000");
  // A date the reply did not carry: sixteen '0', not year 2000 month 00.
  for (const char* missing : {"000000000000", "            ", "0000-00-00  "}) {
    DateTimeColumn(ts, missing, 12, "00000000", 8);
    EXPECT_EQ(std::string(ts, 16), std::string(16, '0')) << missing;
  }
}

TEST(DerivedColumns, RetentionExpiry) {
  const char old[12] = {'2', '0', '0', '0', '-', '0', '1', '-', '0', '1', ' ', ' '};
  EXPECT_EQ(RetentionExpired(1, old, 12, "10.00.00", 8), 1);
  EXPECT_EQ(RetentionExpired(0, old, 12, "10.00.00", 8), 0);      // no retention set
  EXPECT_EQ(RetentionExpired(999999, old, 12, "10.00.00", 8), 0); // beyond what can be added
  EXPECT_EQ(RetentionExpired(1, "2999-01-01", 10, "10.00.00", 8), 0);
  EXPECT_EQ(RetentionExpired(1, "??", 2, "10.00.00", 8), 0);
  // A creation date and time naming no real time tells no age: it must not
  // roll into another date and expire.
  const struct {
    const char* date;
    const char* time;
    std::int32_t expired;
  } created[] = {
      {"2000-13-01", "10.00.00", 0}, {"2000-00-01", "10.00.00", 0}, {"2000-04-31", "10.00.00", 0},
      {"2001-02-29", "10.00.00", 0}, {"2000-01-01", "24.00.00", 0}, {"2000-01-01", "10.60.00", 0},
      {"2000-01-01", "-1.00.00", 0}, {"2000-02-29", "23.59.60", 1},  // a leap day and second are real
  };
  for (const auto& c : created)
    EXPECT_EQ(RetentionExpired(1, c.date, 10, c.time, 8), c.expired) << c.date << " " << c.time;
}

TEST(DerivedColumns, ChannelRetries) {
  struct {
    std::int32_t transport, shortCount, shortLeft, longCount, longLeft, shortTimer, longTimer;
    ChannelRetries expected;
  } cases[] = {
      {2, 10, 7, 20, 20, 60, 1200, {3, 0, 180}},
      {2, 10, 12, 20, 15, 60, 1200, {0, 5, 6000}},   // more left than configured counts nothing
      {2, 10, 7, 20, 20, 0, 1200, {3, 0, 3}},        // a timer of 0 counts as 1 second
      {100, 10, 7, 20, 10, 60, 1200, {0, 0, 0}},
      {2, kMax, 0, kMax, 0, kMax, kMax, {kMax, kMax, kMax}},  // capped, not wrapped
  };
  for (const auto& c : cases) {
    ChannelRetries r = ChannelRetryCounts(c.transport, c.shortCount, c.shortLeft, c.longCount, c.longLeft,
                                          c.shortTimer, c.longTimer);
    EXPECT_EQ(r.shortRetries, c.expected.shortRetries);
    EXPECT_EQ(r.longRetries, c.expected.longRetries);
    EXPECT_EQ(r.retrySeconds, c.expected.retrySeconds);
  }
}

}  // namespace
