// Conversions into table columns: timestamps, intervals, rates, enumeration
// names, hex and printable renderings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "exc_support.h"
#include "foundation/Conversions.h"
#include "foundation/EnumerationTables.h"
#include "juv/bss1.h"
#include "juv/ras1.h"

namespace {

// Takes exactly VYD_TIMESTAMP_LEN characters, because a stamp carries no terminator to stop at.
std::string Ts(const char* buf) { return std::string(buf, VYD_TIMESTAMP_LEN); }

// Runs the body with TZ set, restoring it afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The old value is copied into old_ at once, since the setenv that follows may invalidate the
    // pointer getenv returned.
    const char* old = std::getenv("TZ");
    // Tells an unset TZ from an empty one, so the destructor can unset the variable instead of
    // leaving an empty text behind.
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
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

// A stamp is one century digit counted from 1900, then YYMMDDHHMMSS and three more digits:
// 2008-03-07 14.05.09 becomes 1, 080307, 140509, 000. The year 2100 gives the digit 2, and 2899
// gives 9, the last century one digit can hold. A leading blank or an empty date gives all zeros.
TEST(FormatDateTime, pcf_dates_and_the_century_digit) {
  struct Case {
    const char* date;
    const char* time;
    const char* want;
  } cases[] = {
      {"2008-03-07", "14.05.09", "1080307140509000"},
      {"1999-12-31", "23.59.58", "0991231235958000"},
      {"2100-01-01", "00.00.01", "2000101000001000"},  // not 2000-01-01
      {"2899-12-31", "23.59.59", "9991231235959000"},
      {" 2008-03-07", "14.05.09", "0000000000000000"},
      {"", "14.05.09", "0000000000000000"},
      {"2008-03", "14", "1080300140000000"},  // short texts read as zeros, never past their end
  };
  for (const Case& c : cases) {
    char buf[VYD_TIMESTAMP_LEN + 1] = {};
    EXPECT_EQ(Ts(VYD_FormatDateTime(buf, VYD_DT_PCF, c.date, c.time)), c.want) << c.date;
    EXPECT_EQ(buf[VYD_TIMESTAMP_LEN], '\0') << "no terminator written";
  }
}

TEST(FormatDateTime, descriptor_time_is_utc_shown_in_local_time) {
  // CET-1 is a POSIX zone one hour ahead of UTC, so 23:30:12 on 31 December 2008 shows as 00:30:12
  // on 1 January 2009, with day, month and year all carried. The trailing 34 of the time text does
  // not reach the stamp, which ends in 000.
  TimeZone tz("CET-1");
  char buf[VYD_TIMESTAMP_LEN];
  EXPECT_EQ(Ts(VYD_FormatDateTime(buf, VYD_DT_MQMD, "20081231", "23301234")), "1090101003012000");
  // Unlike the PCF kind, which reads a short text as far as it goes, the descriptor kind answers
  // short or non-numeric input with zeros throughout.
  EXPECT_EQ(Ts(VYD_FormatDateTime(buf, VYD_DT_MQMD, "2008123", "2330")), "0000000000000000");
  EXPECT_EQ(Ts(VYD_FormatDateTime(buf, VYD_DT_MQMD, "x", "233012")), "0000000000000000");
}

// The zone is set the way the agent's registry environment sets it, while
// times are already being shown: put times across daylight-saving changes
// (the repeated and the missing hour, Lord Howe's half hour) and a zone
// with a 45-minute offset show the local time of the new zone.
TEST(FormatDateTime, descriptor_time_follows_a_zone_set_while_running) {
  // Held for the whole test, because its destructor is what puts TZ back after the loop has
  // changed it through BSS1_SetEnv.
  TimeZone utc("UTC");
  char buf[VYD_TIMESTAMP_LEN];
  // One conversion under UTC comes first, so a zone is already in use when the loop changes it; a
  // converter that kept its first zone would fail the rows that follow.
  ASSERT_EQ(Ts(VYD_FormatDateTime(buf, VYD_DT_MQMD, "20261025", "003000")), "1261025003000000");
  struct Case {
    const char* zone;
    const char* date;
    const char* time;
    const char* want;
  } cases[] = {
      {"Asia/Kathmandu", "20261025", "003000", "1261025061500000"},
      {"Europe/Berlin", "20261025", "003000", "1261025023000000"},  // 02:30 summer time
      {"Europe/Berlin", "20261025", "013000", "1261025023000000"},  // 02:30 again, winter time
      {"Europe/Berlin", "20260329", "010000", "1260329030000000"},  // 02:00-03:00 does not exist
      {"Australia/Lord_Howe", "20260404", "143000", "1260405013000000"},
      {"Australia/Lord_Howe", "20260404", "153000", "1260405020000000"},  // back by half an hour
      {"America/New_York", "20261101", "053000", "1261101013000000"},
      {"America/New_York", "20261101", "063000", "1261101013000000"},
  };
  // Each row takes over from the zone of the row before. Kathmandu is 5:45 ahead, so 00:30 UTC
  // shows as 06:15. Berlin shows 02:30 both for 00:30 UTC at two hours ahead and for 01:30 UTC at
  // one hour. Lord Howe goes from 11 hours ahead to 10:30, so 14:30 UTC is 01:30 and 15:30 UTC is
  // 02:00.
  for (const Case& c : cases) {
    ASSERT_EQ(BSS1_SetEnv("TZ", c.zone), 0);
    EXPECT_EQ(Ts(VYD_FormatDateTime(buf, VYD_DT_MQMD, c.date, c.time)), c.want) << c.zone << " " << c.time;
  }
}

TEST(FormatDateTime, unknown_kinds_log_message_62_and_give_zeros) {
  exc_test::CapturedLog log;
  char buf[VYD_TIMESTAMP_LEN];
  // Kind 2 is reported even with empty texts, whereas kind 5 first needs a usable date: with an
  // empty one it returns zeros silently and the count stays at 1, and only the call with a real
  // date adds its message.
  EXPECT_EQ(Ts(VYD_FormatDateTime(buf, 2, "", "")), "0000000000000000");
  EXPECT_EQ(log.Count("VYDMI162E VYD_FormatDateTime encountered unexpected value=2"), 1);
  EXPECT_EQ(Ts(VYD_FormatDateTime(buf, 5, "", "")), "0000000000000000");
  EXPECT_EQ(log.Count("VYDMI162E"), 1) << "other kinds check the date first";
  VYD_FormatDateTime(buf, 5, "2008-03-07", "14.05.09");
  EXPECT_EQ(log.Count("value=5"), 1);
}

// The interval is in hundredths of a second and is rounded to whole seconds: 72500 is 725 seconds,
// or 012:05, 149 rounds down to one second, and 599950 rounds up to 6000 seconds, or 100:00. From
// 1000 minutes on, the text changes to six digits of minutes alone, so 5999950, rounded to 60000
// seconds, is already 001000.
TEST(IntervalTime, interval_texts) {
  struct Case {
    int interval;
    const char* want;
  } cases[] = {{0, "000:00"},       {72500, "012:05"},   {599950, "100:00"},      {149, "000:01"},
               {5999950, "001000"}, {6000000, "001000"}, {2147483647, "357913"}};
  for (const Case& c : cases) {
    char buf[8];
    EXPECT_STREQ(VYD_IntervalTime(buf, c.interval), c.want) << c.interval;
  }
}

// This overload takes a number and two texts and answers yes or no, unlike the one that fills a
// buffer. A future date, a zero interval and separators other than dashes and dots all give false.
// 596523 times 3600 is 2147482800, which still fits a signed 32-bit integer; 596524 times 3600
// does not.
TEST(IntervalTime, age_test_of_a_local_date_and_time) {
  EXPECT_TRUE(VYD_IntervalTime(1, "2001-01-01", "10.00.00"));
  EXPECT_FALSE(VYD_IntervalTime(1, "2999-01-01", "10.00.00"));
  EXPECT_FALSE(VYD_IntervalTime(0, "2001-01-01", "10.00.00"));
  EXPECT_FALSE(VYD_IntervalTime(596524, "2001-01-01", "10.00.00"));
  EXPECT_TRUE(VYD_IntervalTime(596523, "1901-01-01", "10.00.00"));
  EXPECT_FALSE(VYD_IntervalTime(1, "2001/01/01", "10.00.00"));
  EXPECT_FALSE(VYD_IntervalTime(1, "2001-01-01", "10:00:00"));
}

TEST(Rates, per_second_and_kilobytes_per_second) {
  // The interval comes first, in hundredths of a second, and a last argument of 1 asks for tenths:
  // 30 events in 60 seconds are 0.5 per second, returned as 5. With 0 the result is in whole
  // units, so 7 events in one second give 7. Zero or negative input gives 0 instead of a division
  // error.
  EXPECT_EQ(VYD_SetRate(6000, 30, 1), 5);
  EXPECT_EQ(VYD_SetRate(6000, 29, 1), 5);  // 4.83 rounds up
  EXPECT_EQ(VYD_SetRate(100, 7, 0), 7);
  EXPECT_EQ(VYD_SetRate(0, 30, 1), 0);
  EXPECT_EQ(VYD_SetRate(6000, 0, 1), 0);
  EXPECT_EQ(VYD_SetRate(-5, 30, 1), 0);
  // The two byte counts are added, and the result is in hundredths of a kilobyte per second: 1024
  // bytes in one second give 100. 1000 bytes in three seconds give 32.55, cut to 32 where
  // VYD_SetRate would round.
  EXPECT_EQ(VYD_SetChRate(100, 1024, 0), 100);
  EXPECT_EQ(VYD_SetChRate(100, 512, 512), 100);
  EXPECT_EQ(VYD_SetChRate(300, 1000, 0), 32);  // 32.55 truncated
  EXPECT_EQ(VYD_SetChRate(0, 1024, 0), 0);
  // Near 2^31: computed wide, capped, never wrapped or negative.
  EXPECT_EQ(VYD_SetRate(100, 2147483647, 1), 2147483647);
  // 2147483647 times 1000 leaves 32 bits, yet dividing by 6000 brings the result back to
  // 357913941, so only the final value may be capped, not the product.
  EXPECT_EQ(VYD_SetRate(6000, 2147483647, 1), 357913941);
  EXPECT_EQ(VYD_SetChRate(1, 2147483647, 2147483647), 2147483647);
  EXPECT_EQ(VYD_SetChRate(-100, 1024, 0), 0);
}

std::string Column(int width, const void* value, int valueLength, int kind, int table = 0, int key = 0,
                   std::string* name = nullptr) {
  // The column is built wider than the width passed on, so an overrun lands in the guard bytes and
  // fails the check instead of damaging memory.
  std::string col(width + 4, '#');  // guard bytes past the width
  char nm[VYD_ENUM_NAME_SIZE];
  // Filled with x so that an empty name has to come from the call: it must write the terminator
  // itself, and leftover zeros cannot pass for one.
  std::memset(nm, 'x', sizeof nm);
  VYD_Enumerate(col.data(), width, value, valueLength, kind, table, key, nm);
  if (name != nullptr) *name = nm;
  EXPECT_EQ(col.substr(width), "####") << "kind " << kind << " wrote past the width";
  return col.substr(0, width);
}

TEST(Enumerate, every_kind) {
  std::int32_t v = 125;
  std::string name;
  // The text ends at its embedded zero although the length given is 5, and the rest of the column
  // is blanks.
  EXPECT_EQ(Column(8, "AB\0CD", 5, VYD_ENUM_TEXT), "AB      ");
  EXPECT_EQ(Column(4, "ABCDEFG", 7, VYD_ENUM_TEXT), "ABCD");
  EXPECT_EQ(Column(14, &v, 4, VYD_ENUM_INT_NAMED, 0, 3, &name), "125           ");
  EXPECT_EQ(name, "QMQ_DEF.QTYPE");
  EXPECT_EQ(Column(14, &v, 4, VYD_ENUM_INT, 0, 3, &name), "125           ");
  EXPECT_EQ(name, "");
  std::int32_t h = 0x1A2B;
  EXPECT_EQ(Column(10, &h, 4, VYD_ENUM_HEX32), "00001A2B  ");
  // How the value is shown depends on the table: key 999 has no name in table 1, so 125 is shown
  // in tenths as 12.5, while key 2 is named and the same value stays 125.
  EXPECT_EQ(Column(14, &v, 4, VYD_ENUM_TENTHS_NAMED, 1, 999, &name), "12.5          ");
  EXPECT_EQ(name, "");
  EXPECT_EQ(Column(14, &v, 4, VYD_ENUM_TENTHS_NAMED, 1, 2, &name), "125           ");
  EXPECT_EQ(name, "QMCH_DEF.CHLTYPE");
  // The literal is split because a hex escape takes in every hex digit that follows, so an unsplit
  // b would become part of the first escape. Bytes outside printable ASCII appear as dots.
  EXPECT_EQ(Column(6, "a\x01" "b\x7f\xff", 5, VYD_ENUM_BYTES), "a.b.. ");
  // Only the time part of the stamp is used: the seven digits 1080307 are skipped, and 140509123
  // becomes 14:05:09.123.
  EXPECT_EQ(Column(14, "1080307140509123", 16, VYD_ENUM_TIME), "14:05:09.123  ");
  const unsigned char bytes[] = {0xDE, 0xAD, 0x01};
  EXPECT_EQ(Column(8, bytes, 3, VYD_ENUM_HEXBYTES), "DEAD01  ");
}

TEST(Enumerate, narrow_columns_are_never_overrun) {
  // As 32 bits this is F8A432EB. Narrow columns keep the leading characters, so the hex kind gives
  // F8A in three places and the integer kind gives -123 in four.
  std::int32_t v = -123456789;
  EXPECT_EQ(Column(5, "1080307140509123", 16, VYD_ENUM_TIME), "14:05");
  EXPECT_EQ(Column(12, "1080307140509123", 16, VYD_ENUM_TIME), "14:05:09.123");
  const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Column(5, bytes, 8, VYD_ENUM_HEXBYTES), "01020");  // mode 1 pads with zeros
  EXPECT_EQ(Column(6, bytes, 8, VYD_ENUM_HEXBYTES), "010203");
  EXPECT_EQ(Column(4, &v, 4, VYD_ENUM_INT), "-123");
  EXPECT_EQ(Column(3, &v, 4, VYD_ENUM_HEX32), "F8A");
}

// A bad kind leaves the column blank, while a bad table costs only the name: the value is still
// shown. Both report the offending number in the message.
TEST(Enumerate, bad_kind_and_table_log_message_62) {
  exc_test::CapturedLog log;
  std::int32_t v = 1;
  std::string name;
  EXPECT_EQ(Column(4, &v, 4, 9), "    ");
  EXPECT_EQ(log.Count("VYD_Enumerate encountered unexpected value=9"), 1);
  EXPECT_EQ(Column(4, &v, 4, VYD_ENUM_INT_NAMED, 6, 3, &name), "1   ");
  EXPECT_EQ(name, "");
  EXPECT_EQ(log.Count("VYD_Enumerate encountered unexpected value=6"), 1);
}

TEST(Enumerate, tables_have_their_sizes_and_spot_rows) {
  // Row counts in table order from 0 to 5, so adding or removing a row means changing the number
  // here as well.
  const std::size_t sizes[] = {31, 22, 69, 226, 27, 12};
  for (int t = 0; t < 6; ++t) ASSERT_EQ(VYD_EnumerationTable(t)->count, sizes[t]) << t;
  EXPECT_EQ(VYD_EnumerationTable(6), nullptr);
  EXPECT_EQ(VYD_EnumerationTable(-1), nullptr);
  struct Spot {
    int table, key;
    const char* name;
  } spots[] = {{0, 3, "QMQ_DEF.QTYPE"},        {0, 60, "QMQ_DEF.PROPCTL"},     {1, 75, "QMCH_DEF.AFFINITY"},
               {2, 15, "QMAN_DEF.PLATFORM"},   {2, 158, "QMAN_DEF.SCYCASE"},  {3, 1106, "QMEV_DET.CONSTANT"},
               {3, 0, "QMEV_DET.EVENT"},       {3, 1524, "QMEV_DET.PARM_NAME"}, {3, 208, "QMEV_DET.T_TYPE"},
               {4, 73, "QMMSG_DET.PARM_73"},   {4, 1, "QMMSG_DET.PARM_1"},    {5, 4119, "QM_DETD.PUTAPPL"},
               {5, 4006, "QM_DETD.REASNCODE"}, {0, 7, ""},                    {4, 7, ""}};
  // The value 1 is a filler, as only the name is checked. Key 7 is absent from tables 0 and 4, and
  // a missing key gives an empty name.
  for (const Spot& s : spots) {
    std::int32_t v = 1;
    std::string name;
    Column(12, &v, 4, VYD_ENUM_INT_NAMED, s.table, s.key, &name);
    EXPECT_EQ(name, s.name) << s.table << "/" << s.key;
  }
}

TEST(HexText, hex_to_chars_modes_and_chars_to_hex) {
  const unsigned char bytes[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  char text[20];
  // Mode 0 puts a blank after four bytes and pads with blanks; mode 1 runs the digits together and
  // pads with zeros.
  VYD_HexToChars(text, bytes, sizeof text, 8, 0);
  EXPECT_EQ(std::string(text, sizeof text), "01234567 89ABCDEF   ");
  // Seven places hold three whole pairs, 012345. The last place gets a padding zero, not the 6
  // that begins the next byte.
  VYD_HexToChars(text, bytes, 7, 8, 1);
  EXPECT_EQ(std::string(text, 7), "0123450");
  VYD_HexToChars(text, bytes, 12, 2, 1);
  EXPECT_EQ(std::string(text, 12), "012300000000");

  unsigned char out[4];
  // A text of one digit fills the high half of the byte, giving A0, while the odd digit at the end
  // of the longer text in the next call is ignored.
  VYD_CharsToHex(out, "A", 4, 1);
  EXPECT_EQ(out[0], 0xA0);
  VYD_CharsToHex(out, "0aFF1", 4, 5);
  EXPECT_EQ(out[0], 0x0A);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x00) << "half a pair is not read";
  // The output size wins over the text length: five pairs are offered, but only two bytes are
  // written.
  VYD_CharsToHex(out, "0102030405", 2, 10);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // Each pair counts up to its first character that is not a hex digit: 1G gives 1 and G1 gives 0.
  VYD_CharsToHex(out, "1GG1", 4, 4);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 0);

  char dots[5];
  VYD_CharDots(dots, "a\tb~\x80", 5);
  EXPECT_EQ(std::string(dots, 5), "a.b~.");
}

// SnapHex writes to the trace, so each test starts with an empty capture and empties it again
// afterwards; the searches would otherwise find text left by another test.
class SnapHexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RAS1_CaptureReset();
    RAS1_CaptureStart();
  }
  void TearDown() override {
    RAS1_CaptureStop();
    RAS1_CaptureReset();
  }
  static std::string Trace() { return RAS1_CaptureText(); }
};

TEST_F(SnapHexTest, layout_of_full_and_short_lines) {
  const char data[] = "ABCDEFGHIJKLMNOP%q\x01";
  // The length 19 leaves out the literal's terminating zero: sixteen bytes fill the first line,
  // and three go to the line at offset 0010. The percent sign in the data has to come out as plain
  // text.
  SnapHex(data, 19, "");
  std::string t = Trace();
  EXPECT_NE(t.find("0000-41424344 45464748 494A4B4C 4D4E4F50 *ABCDEFGHIJKLMNOP*"), std::string::npos) << t;
  EXPECT_NE(t.find("0010-257101 *%q.*"), std::string::npos) << t;
  EXPECT_EQ(t.find("@"), std::string::npos) << "no title line for an empty title";
}

TEST_F(SnapHexTest, title_line_and_nothing_for_empty_data) {
  // With length 0 the title line still appears and shows the size as (0), but no line with an
  // offset follows.
  SnapHex("x", 0, "Title");
  std::string t = Trace();
  EXPECT_NE(t.find("Title   @"), std::string::npos) << t;
  EXPECT_NE(t.find("(0)"), std::string::npos) << t;
  EXPECT_EQ(t.find("0000-"), std::string::npos);
}

TEST_F(SnapHexTest, equal_lines_are_folded) {
  unsigned char data[16 * 6];
  std::memset(data, 'Z', sizeof data);
  SnapHex(data, 16 * 6, "");  // lines 1..4 equal line 0; line 5 is the last
  std::string t = Trace();
  EXPECT_NE(t.find("    *** 4 lines same as above ***"), std::string::npos) << t;
  EXPECT_NE(t.find("0050-"), std::string::npos) << "the last line is always printed";
  EXPECT_EQ(t.find("0010-"), std::string::npos);

  RAS1_CaptureReset();
  SnapHex(data, 16 * 3, "");  // exactly one skipped line is printed after all
  t = Trace();
  EXPECT_NE(t.find("0010-"), std::string::npos) << t;
  EXPECT_NE(t.find("0020-"), std::string::npos) << t;
  EXPECT_EQ(t.find("***"), std::string::npos);
}

TEST(FrameworkTime, round_trip_through_descriptor_and_timestamp) {
  // A zone with no offset lets the digits that go in come out unchanged.
  TimeZone tz("UTC0");
  std::time_t t = 0;
  int hundredths = -1;
  convertFromWYTime("20991231", "23595999", &t, &hundredths);
  EXPECT_EQ(hundredths, 99);
  char out[20];
  std::memset(out, '#', sizeof out);
  // Takes only whole seconds, so the 99 hundredths come back separately and are not in the stamp.
  // The length decides how much is written: 18 adds two zeros to the usual 16 characters, 4 keeps
  // just 0991, and no terminator follows, as the guard character shows.
  convertToWYTime(t, out, 18);
  EXPECT_EQ(std::string(out, 19), "199123123595900000#");
  convertFromWYTime("19991231", "23595900", &t, &hundredths);
  convertToWYTime(t, out, 16);
  EXPECT_EQ(std::string(out, 16), "0991231235959000");
  convertToWYTime(t, out, 4);
  EXPECT_EQ(std::string(out, 4), "0991");
}

TEST(FrameworkTime, unset_and_unreadable_values) {
  char out[16];
  std::memset(out, '#', sizeof out);
  // Time 0 means unset and leaves the buffer as it was, so a caller must fill the buffer
  // beforehand if it is going to read it regardless.
  convertToWYTime(0, out, 16);
  EXPECT_EQ(std::string(out, 16), std::string(16, '#'));
  // Start values other than zero show that an unreadable date makes the call write zeros, not
  // leave the variables alone.
  std::time_t t = 5;
  int h = 5;
  convertFromWYTime("2008010", "10000000", &t, &h);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(h, 0);
  convertFromWYTime("2008AB01", "10000000", &t, &h);
  EXPECT_EQ(t, 0);
}

TEST(UnitOfRecovery, two_signed_halves) {
  unsigned char id[8];
  // The identifier is read as two 32-bit integers in the machine's own byte order, so memcpy
  // builds it here without alignment trouble, and the negative half keeps its sign.
  std::int32_t hi = 12, lo = -7;
  std::memcpy(id, &hi, 4);
  std::memcpy(id + 4, &lo, 4);
  char text[12];
  std::memset(text, '#', sizeof text);
  VYD_FormatQMURID(text, id, sizeof text);
  EXPECT_EQ(std::string(text, 6), "12.-7#");
  // With room for two characters only 12 is written; the dot after it is left from the call
  // before, which shows that no terminator was added.
  VYD_FormatQMURID(text, id, 2);
  EXPECT_EQ(std::string(text, 3), "12.");
}

}  // namespace
