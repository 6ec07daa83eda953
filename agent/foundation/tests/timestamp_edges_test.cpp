// Dates and times the queue manager or an application hands over that no
// framework timestamp can show, or that name no real time: they must give
// "no time known" (sixteen '0'), never a neighbouring day, a shifted or
// signed text, or another century.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/Conversions.h"

namespace {

const std::string kNoTime(VYD_TIMESTAMP_LEN, '0');

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_F(UtcZone, descriptor_and_pcf_dates_outside_the_calendar_give_no_time) {
  struct Case {
    int kind;
    const char* date;
    const char* time;
    std::string want;
  } cases[] = {
      {VYD_DT_MQMD, "20081231", "23595900", "1081231235959000"},
      {VYD_DT_MQMD, "20081231", "23596000", "1081231235959000"},  // leap second stays in its day
      {VYD_DT_MQMD, "99991231", "23595900", kNoTime},
      {VYD_DT_MQMD, "29001231", "23595900", kNoTime},
      {VYD_DT_MQMD, "00000000", "00000000", kNoTime},
      {VYD_DT_MQMD, "18500101", "00000000", kNoTime},
      {VYD_DT_MQMD, "20081399", "00000000", kNoTime},
      {VYD_DT_MQMD, "20090229", "12000000", kNoTime},
      {VYD_DT_MQMD, "20080230", "25000000", kNoTime},
      {VYD_DT_MQMD, "-0010101", "00000000", kNoTime},
      {VYD_DT_PCF, "9999-12-31", "23.59.59", kNoTime},
      {VYD_DT_PCF, "0000-00-00", "00.00.00", kNoTime},
      {VYD_DT_PCF, "1850-01-01", "00.00.00", kNoTime},
      {VYD_DT_PCF, "20x8-03-07", "14.05.09", kNoTime},
      {VYD_DT_PCF, "2008-03-07", "14.0 .09", kNoTime},
      // Blanks or a shorter text where the descriptor has digits: no time,
      // not the numbers a scan would pick out of them.
      {VYD_DT_MQMD, "2008 3 7", "14050900", kNoTime},
      {VYD_DT_MQMD, "2008037", "14050900", kNoTime},
      {VYD_DT_MQMD, "20080307", "1 2 3   ", kNoTime},
      {VYD_DT_MQMD, "20080307", "+1+2+3", kNoTime},
      // Another layout given as a PCF date or time: not its digits at the
      // PCF positions (2008-22-00 23:95:00).
      {VYD_DT_PCF, "20240229", "23.59.59", kNoTime},
      {VYD_DT_PCF, "2024-02-29", "235959", kNoTime},
      // A text ending inside a field: not that field with zeros for its
      // missing digits (the 10th, 2020, minute 30).
      {VYD_DT_PCF, "2024-01-1", "14.05.09", kNoTime},
      {VYD_DT_PCF, "202", "14.05.09", kNoTime},
      {VYD_DT_PCF, "2024-01-01", "14.3", kNoTime},
      // A queue manager's texts naming no real time: not the date they
      // would roll into, and not a month 13 shown as such.
      {VYD_DT_PCF, "2008-13-07", "14.05.09", kNoTime},
      {VYD_DT_PCF, "2008-04-31", "14.05.09", kNoTime},
      {VYD_DT_PCF, "2009-02-29", "14.05.09", kNoTime},
      {VYD_DT_PCF, "2008-03-07", "24.00.00", kNoTime},
      {VYD_DT_PCF, "2008-03-07", "14.60.09", kNoTime},
      {VYD_DT_PCF, "2008-12-31", "23.59.60", "1081231235959000"},
  };
  for (const Case& c : cases) {
    char buf[VYD_TIMESTAMP_LEN + 1] = {};
    VYD_FormatDateTime(buf, c.kind, c.date, c.time);
    EXPECT_EQ(std::string(buf, VYD_TIMESTAMP_LEN), c.want) << c.kind << " " << c.date << " " << c.time;
  }
}

TEST_F(UtcZone, time_values_beyond_the_timestamp_years_give_no_time) {
  struct Case {
    std::time_t t;
    std::string want;
  } cases[] = {
      {1, "0700101000001000"},
      {32503680000, kNoTime},                // 3000-01-01
      {253402300799, kNoTime},               // 9999-12-31
      {static_cast<std::time_t>(1) << 45, kNoTime},
      {-2208988801, kNoTime},                // 1899-12-31 23:59:59
  };
  for (const Case& c : cases) {
    char buf[VYD_TIMESTAMP_LEN];
    std::memset(buf, 'x', sizeof buf);
    convertToWYTime(c.t, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, sizeof buf), c.want) << c.t;
  }
}

TEST_F(UtcZone, descriptor_texts_naming_no_real_time_read_as_unset) {
  struct Case {
    const char* date;
    const char* time;
    std::time_t t;
    int hundredths;
  } cases[] = {
      {"20081231", "23595912", 1230767999, 12},
      {"20081231", "23596012", 1230767999, 12},  // leap second: the same day
      {"99999999", "99999999", 0, 0},
      {"00000000", "00000000", 0, 0},
      {"20081301", "00000000", 0, 0},
      {"20081231", "24000000", 0, 0},
      {"2008 1 1", "23595912", 0, 0},
      {"20081231", "2359 9 1", 0, 0},
  };
  for (const Case& c : cases) {
    std::time_t t = -1;
    int h = -1;
    convertFromWYTime(c.date, c.time, &t, &h);
    EXPECT_EQ(t, c.t) << c.date << " " << c.time;
    EXPECT_EQ(h, c.hundredths) << c.date << " " << c.time;
  }
}

TEST(IntervalText, negative_intervals_show_as_zero) {
  for (int interval : {-1, -150, -6000, -2147483647 - 1}) {
    char buf[9] = {};
    EXPECT_STREQ(VYD_IntervalTime(buf, interval), "000:00") << interval;
  }
}

}  // namespace
