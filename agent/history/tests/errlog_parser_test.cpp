// The error-log entry parser: hand-made entries in both reading modes, every
// heading language, the date forms, entries split over reads, malformed
// entries and CRLF logs.
#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <chrono>

#include "errlog_world.h"
#include "juv/ras1.h"
#include "vog/goz.h"
#include "vog/harness.h"

using errlogtest::LocaleScope;
using errlogtest::Text;
using errlogtest::World;

namespace {

// Feeds hand-written log text to an ErrLogCollector and compares the samples it pushes with
// expected field values. Each test builds a World, then a LocaleScope, then the collector: the
// locale in force at construction decides between plain and locale mode, and destruction in
// reverse order ends the collector before the directory and globals it works with. Apart from the
// helper test, which calls the parser's small functions directly, a test reads the empty log once
// to fix the start position, appends text, reads again and inspects world.table.pushed. The clock,
// the locale and the trace capture are process-wide, so tests set them around the calls that
// depend on them.
const char kPlainEntry[] =
    "05/27/09 11:23:45 - Process(4711.1) User(ops) Program(runzb)\n"
    "    Host(box1) Installation(Inst1)\n"
    "\n"
    "AZB9050I: Channel 'TO.QM2' ended.\n"
    "\n"
    "EXPLANATION:\n"
    "The channel was stopped\n"
    "by the operator.\n"
    "ACTION:\n"
    "Start it again.\n"
    "----- zbmchan.c : 10 ----------------------------------------\n";

// Counts occurrences, not lines: the search resumes one character behind each hit, so two hits on
// one line count twice and overlapping hits count too.
std::size_t Lines(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Expects text with bare line feeds. A line that already ended in CR LF would get a second CR,
// since each line feed is replaced whatever stands before it.
std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// A locale-mode entry with the given headings (ERKLÄRUNG: and so on as the
// bytes the queue manager writes in that language's code page).
std::string LocalEntry(const std::string& date, const std::string& explanHeading, const std::string& actionHeading) {
  // The date is free text placed before " - Process(", so callers can pass a longer prefix or a
  // word that is no date. Both headings stand alone on their lines, and the closing dashes with
  // their newline are what completes the entry.
  return date + " - Process(12.1) User(ops) Program(runzb)\nHost(box2) Installation(Inst1)\n"
         "AZB7105W: Queue 'APP.IN' is full.\n" +
         explanHeading + "\nThe queue holds its maximum.\n" + actionHeading + "\nRead from it.\n-----\n";
}

// One row of the table below. In the columns from id to host, null means the field is not
// compared, while "" demands an empty field; the two must not be swapped, or a check silently
// disappears. The strings are literals and need no owner; text is a std::string because several
// rows build it at run time.
struct Case {
  const char* name;
  const char* icu;  // ICU default locale; null = plain mode
  std::string text;
  int samples;
  // Sixteen digits: the year less 1900 in three digits, then month, day, hour, minute, second and
  // three zeros. 2009 gives 109, so 05/27/09 11:23:45 becomes 1090527112345000; the year 2100
  // gives 200 and stays distinct from 2000, which would give 100.
  const char* stamp;  // null: not checked; "now": the generated stamp
  const char* id;
  const char* msg;
  const char* explan;
  const char* action;
  // Taken from the first quoted name in the message, or from the explanation if the message has no
  // quote. An unpaired quote in the message leaves it empty: "It's broken." yields "" although the
  // explanation names 'X'.
  const char* involved;
  const char* host;
};

// Rows with a broken entry put a good one behind it and still expect one sample, so they show both
// that the bad entry is dropped and that parsing recovers at the next one. The PM rows guard the
// hour: 11:23:45 PM becomes 23, 12:05:00 AM becomes 00, and letters PM inside a program name
// change nothing. The language rows differ in their heading bytes, which are spelled as escapes
// because they belong to different code pages.
std::vector<Case> Cases() {
  // A 24-hour date in the German order, day before month. Rows that check its stamp expect
  // 1090527232345000, which a month-first reading could not give, as there is no month 27.
  const std::string de = "27.05.09, 23:23:45";
  return {
      {"plain_two_digit_year", nullptr, kPlainEntry, 1, "1090527112345000", "AZB9050I", "Channel 'TO.QM2' ended.",
       "The channel was stopped by the operator.", "Start it again.", "TO.QM2", "box1"},
      {"plain_crlf", nullptr, Crlf(kPlainEntry), 1, "1090527112345000", "AZB9050I", "Channel 'TO.QM2' ended.",
       "The channel was stopped by the operator.", "Start it again.", "TO.QM2", "box1"},
      {"plain_pm_four_digit_year_no_host", nullptr,
       "05/27/2009 11:23:45 PM - Process(1.1)\nAZB1000W: Disk space is low.\nEXPLANATION:\nLittle room.\n"
       "ACTION:\nFree some.\n-----\n",
       1, "1090527232345000", "AZB1000W", "Disk space is low.", "Little room.", "Free some.", "", ""},
      {"plain_twelve_am_with_pm_elsewhere", nullptr,
       "05/27/2009 12:05:00 AM - Program(PMRUNNER)\nAZB1001I: Midnight.\nEXPLANATION:\nx\n-----\n", 1,
       "1090527000500000", "AZB1001I", "Midnight.", "x", "", "", ""},
      {"plain_24_hour_with_pm_in_program", nullptr,
       "05/27/2009 11:10:00 - Program(PMTOOL)\nAZB1002I: Morning.\nEXPLANATION:\nx\n-----\n", 1,
       "1090527111000000", "AZB1002I", "Morning.", "x", "", "", ""},
      {"plain_long_message_kept_to_128", nullptr,
       "05/27/09 11:23:45\nAZB2000E: " + std::string(70, 'A') + "\n" + std::string(70, 'B') + "\n" +
           std::string(60, 'C') + "\nEXPLANATION:\nx\n-----\n",
       1, nullptr, "AZB2000E", nullptr, "x", "", "", ""},
      {"plain_explanation_ends_in_dashes", nullptr,
       "05/27/09 11:23:45\nAZB3000E: A queue is full.\nEXPLANATION:\nQueue 'APP.IN' holds its maximum.\n"
       "---------\n",
       1, nullptr, "AZB3000E", "A queue is full.", "Queue 'APP.IN' holds its maximum.", "", "APP.IN", ""},
      {"plain_unpaired_quote_in_message", nullptr,
       "05/27/09 11:23:45\nAZB3001E: It's broken.\nEXPLANATION:\nQueue 'X' waits.\n-----\n", 1, nullptr,
       "AZB3001E", "It's broken.", "Queue 'X' waits.", "", "", ""},
      {"plain_heading_with_text_is_not_a_heading", nullptr,
       "05/27/09 11:23:45\nAZB3002E: Text.\nEXPLANATION: more\nEXPLANATION:\nReal.\n-----\n", 1, nullptr,
       "AZB3002E", "Text. EXPLANATION: more", "Real.", "", "", ""},
      {"plain_malformed_entry_is_skipped_to_its_separator", nullptr,
       "05/27/09 10:00:00\nno colon here\nEXPLANATION:\nx\n-----\n" + std::string(kPlainEntry), 1, nullptr,
       "AZB9050I", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"plain_entry_without_explanation_is_skipped", nullptr,
       "05/27/09 10:00:00\nAZB1: no headings\n-----\n" + std::string(kPlainEntry), 1, nullptr, "AZB9050I", nullptr,
       nullptr, nullptr, nullptr, nullptr},
      {"plain_dashes_before_the_date_line", nullptr, "----------\n" + std::string(kPlainEntry), 1, nullptr,
       "AZB9050I", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"plain_impossible_date_is_no_date_line", nullptr,
       "13/45/09 11:23:45\n" + std::string(kPlainEntry), 1, "1090527112345000", "AZB9050I", nullptr, nullptr,
       nullptr, nullptr, nullptr},
      {"plain_day_past_its_month_is_no_date_line", nullptr,
       "02/30/2026 11:23:45\n" + std::string(kPlainEntry), 1, "1090527112345000", "AZB9050I", nullptr, nullptr,
       nullptr, nullptr, nullptr},
      {"plain_leap_day", nullptr, "02/29/2028 11:23:45\nAZB1: t\nEXPLANATION:\nx\n-----\n", 1, "1280229112345000",
       "AZB1", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"plain_leap_second_stays_in_its_minute", nullptr, "12/31/2016 11:59:60 PM\nAZB1: t\nEXPLANATION:\nx\n-----\n", 1,
       "1161231235959000", "AZB1", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"locale_de_headings_and_date", "de_DE", LocalEntry(de, "ERKL\xC4RUNG:", "AKTION:"), 1, "1090527232345000",
       "AZB7105W", "Queue 'APP.IN' is full.", "The queue holds its maximum.", "Read from it.", "APP.IN", "box2"},
      {"locale_year_2100_is_not_2000", "de_DE", LocalEntry("27.05.2100, 23:23:45", "ERKL\xC4RUNG:", "AKTION:"), 1,
       "2000527232345000", "AZB7105W", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"locale_english_heading_with_text_behind", "de_DE",
       de + "\nAZB1: Text.\nEXPLANATION: dropped\nKept.\nACTION: dropped too\nDo.\n-----\n", 1, nullptr, "AZB1",
       "Text.", "Kept.", "Do.", "", ""},
      {"locale_crlf", "de_DE", Crlf(LocalEntry(de, "EXPLANATION:", "ACTION:")), 1, "1090527232345000", "AZB7105W",
       nullptr, "The queue holds its maximum.", "Read from it.", nullptr, "box2"},
      {"locale_mid_entry_start_resyncs", "de_DE",
       "holds its maximum.\nACTION:\nRead.\n-----\n" + LocalEntry(de, "EXPLANATION:", "ACTION:"), 1,
       "1090527232345000", "AZB7105W", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"locale_long_date_line_keeps_its_date", "de_DE",
       LocalEntry(de + " - Program(" + std::string(1100, 'p') + ")", "EXPLANATION:", "ACTION:"), 1,
       "1090527232345000", "AZB7105W", nullptr, nullptr, nullptr, nullptr, nullptr},
      {"locale_unparsable_date_gets_the_current_time", "de_DE",
       LocalEntry("Sometime", "EXPLANATION:", "ACTION:"), 1, "now", "AZB7105W", nullptr, nullptr, nullptr,
       nullptr, nullptr},
      {"locale_es", "es_ES", LocalEntry(de, "EXPLICACI\xE0N:", "ACCI\xE0N:"), 1, nullptr, "AZB7105W", nullptr,
       "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_fr", "fr_FR", LocalEntry(de, "EXPLICATION :", "ACTION :"), 1, nullptr, "AZB7105W", nullptr,
       "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_hu", "hu_HU", LocalEntry(de, "MAGYAR\xB5ZAT:", "TEEND\x8A:"), 1, nullptr, "AZB7105W", nullptr,
       "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_it", "it_IT", LocalEntry(de, "SPIEGAZIONE:", "AZIONE:"), 1, nullptr, "AZB7105W", nullptr,
       "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_ja_jp", "ja_JP", LocalEntry(de, "\x90\xE0\x96\xBE:", "\x8F\x88\x92\x75:"), 1, nullptr, "AZB7105W",
       nullptr, "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_ja_without_country", "ja", LocalEntry(de, "\xC0\xE2\xCC\xC0:", "\xBD\xE8\xC3\xD6:"), 1, nullptr,
       "AZB7105W", nullptr, "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_ko", "ko_KR", LocalEntry(de, "\xBC\xB3\xB8\xED:", "{ACTION}"), 1, nullptr, "AZB7105W", nullptr,
       "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_pt", "pt_BR", LocalEntry(de, "EXPLICA\x80\xC7O:", "A\x80\xC7O:"), 1, nullptr, "AZB7105W", nullptr,
       "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_ru", "ru_RU",
       LocalEntry(de, "\x8E\xA1\xEA\xEF\xE1\xAD\xA5\xAD\xA8\xA5:", "\x84\xA5\xA9\xE1\xE2\xA2\xA8\xA5:"), 1,
       nullptr, "AZB7105W", nullptr, "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_zh_cn_local", "zh_CN", LocalEntry(de, "\xCB\xB5\xC3\xF7\xA3\xBA", "\xB2\xD9\xD7\xF7\xA3\xBA"), 1,
       nullptr, "AZB7105W", nullptr, "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_zh_cn_utf8", "zh_CN",
       LocalEntry(de, "\xE8\xAF\xB4\xE6\x98\x8E\xEF\xBC\x9A", "\xE6\x93\x8D\xE4\xBD\x9C\xEF\xBC\x9A"), 1, nullptr,
       "AZB7105W", nullptr, "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
      {"locale_zh_tw", "zh_TW", LocalEntry(de, "\xBB\xA1\xA9\xFA\xA1\x47", "{ACTION}"), 1, nullptr, "AZB7105W",
       nullptr, "The queue holds its maximum.", "Read from it.", nullptr, nullptr},
  };
}

// Carries no state of its own; each row gets its own World, and with it an empty log and an empty
// table.
class ParserCase : public ::testing::TestWithParam<Case> {};

TEST_P(ParserCase, entry_becomes_the_expected_sample) {
  const Case& k = GetParam();
  World world;
  LocaleScope locale(k.icu);
  // Pins the time so that the row expecting "now" can compute the same stamp again further down.
  vog::SetClockForTest(1780000000, 0);
  ErrLogCollector c("QM1");
  // Confirms that the locale trick worked before anything is parsed. In the wrong mode the later
  // mismatches would look like parser errors.
  ASSERT_EQ(c.LocaleMode(), k.icu != nullptr);
  // The file must exist and be read while empty. That first read sets the position, so the text
  // appended later counts as new.
  World::Write(world.First(), "");
  c.read();  // positioned at the (empty) end
  std::string text = k.text;
  // Rows for Korean and Traditional Chinese write {ACTION} in place of the heading, and the
  // collector's own heading for the current locale is put in. The 8 is the length of the
  // placeholder. An empty heading is refused first, because it would leave a blank line and the
  // entry would have no action section to find.
  if (std::size_t at = text.find("{ACTION}"); at != std::string::npos) {
    ASSERT_STRNE(c.ActionHeading(), "");
    text.replace(at, 8, c.ActionHeading());
  }
  World::Append(world.First(), text);
  c.read();
  // Comes before the first check that depends on the result, so a wrong sample count, which leaves
  // the test at once, does not leave the pinned time behind for later tests.
  vog::SetClockForTest(0, 0);
  ASSERT_EQ(static_cast<int>(world.table.pushed.size()), k.samples);
  // back() on an empty vector is undefined, so a row expecting no sample must stop here.
  if (k.samples == 0) return;
  const ErrorLogSample& s = world.table.pushed.back();
  if (k.stamp != nullptr) {
    std::string expected = k.stamp;
    if (expected == "now") {
      // Sixteen characters and a terminator. The clock is pinned again to the same second as
      // during the read, so the generated stamp matches exactly instead of differing by the time
      // the test took.
      char now[17] = {};
      vog::SetClockForTest(1780000000, 0);
      GOZ_GenerateTimeStamp(now, 0);
      vog::SetClockForTest(0, 0);
      expected.assign(now, 16);
    }
    // Text stops at the field width or at the first zero byte, so a field filled to its last byte,
    // without a terminator, can still be compared.
    EXPECT_EQ(Text(s.LogDateTime, 16), expected);
  }
  if (k.id) {
    EXPECT_EQ(Text(s.MsgId, 12), k.id);
  }
  if (k.msg) {
    EXPECT_EQ(Text(s.MsgText, 128), k.msg);
  }
  // Lines of a section are joined by one blank: "The channel was stopped" and "by the operator."
  // become one sentence.
  if (k.explan) {
    EXPECT_EQ(Text(s.Explan, 512), k.explan);
  }
  if (k.action) {
    EXPECT_EQ(Text(s.UserAction, 512), k.action);
  }
  if (k.involved) {
    EXPECT_EQ(Text(s.InvolvedObj, 64), k.involved);
  }
  if (k.host) {
    EXPECT_EQ(Text(s.HostName, 48), k.host);
  }
  // UTF-8 forms only in locale mode (the texts here are ASCII).
  EXPECT_EQ(Text(s.uMsgText, 256), k.icu ? Text(s.MsgText, 128) : "");
  EXPECT_EQ(Text(s.uExplan, 1024), k.icu ? Text(s.Explan, 512) : "");
}

// The name column becomes the test name, so it must be unique and hold nothing but letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Entries, ParserCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(ErrLogParser, long_message_is_its_first_128_characters_joined_by_blanks) {
  World world;
  LocaleScope locale(nullptr);
  ErrLogCollector c("QM1");
  World::Write(world.First(), "");
  c.read();
  World::Append(world.First(), "05/27/09 11:23:45\nAZB2000E: " + std::string(70, 'A') + "\n" +
                                   std::string(70, 'B') + "\n" + std::string(60, 'C') +
                                   "\nEXPLANATION:\n" + std::string(600, 'x') + "\nmore\n-----\n");
  c.read();
  ASSERT_EQ(world.table.pushed.size(), 1u);
  // 70 letters A, one blank and 57 letters B make 128, so the cut falls inside the second line and
  // the C line contributes nothing.
  EXPECT_EQ(Text(world.table.pushed[0].MsgText, 128), std::string(70, 'A') + " " + std::string(57, 'B'));
  // The first explanation line alone exceeds the field, 600 against 512, so "more" must not show
  // up either.
  EXPECT_EQ(Text(world.table.pushed[0].Explan, 512), std::string(512, 'x'));
}

// Texts cut to their fields in a multi-byte code page end between two
// characters, so neither the local column nor its UTF-8 form carries half
// of one (or a replacement character for it); a line of which no whole
// character fits adds nothing, not even its blank.
TEST(ErrLogParser, texts_cut_to_their_fields_keep_characters_whole) {
  World world;
  LocaleScope locale("de_DE");
  ErrLogCollector c("QM1");
  World::Write(world.First(), "");
  c.read();
  // Builds n copies of one three-byte character. None of the field widths used below is a multiple
  // of three once the leading ASCII is counted, so a cut by bytes alone would split a character.
  auto chars = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xE8\xAF\xB4";  // three bytes each
    return s;
  };
  World::Append(world.First(), "27.05.09, 10:00:01\nHost(h" + chars(20) + ")\nAZB7107E: A" + chars(60) +
                                   "\nEXPLANATION:\nQ'" + chars(30) + "' " + chars(200) + "\nACTION:\n" +
                                   chars(200) + "\n" + chars(5) + "\n-----\n");
  c.read();
  ASSERT_EQ(world.table.pushed.size(), 1u);
  const ErrorLogSample& s = world.table.pushed[0];
  // Worked widths: the message holds 1 + 42 * 3 = 127 of 128 bytes, the host 1 + 15 * 3 = 46 of
  // 48, the involved object 21 * 3 = 63 of 64. The explanation has 94 bytes up to the blank behind
  // the quote, and 139 * 3 more make 511 of 512. The action's first line fills 170 * 3 = 510; its
  // second would need a blank and three bytes, so nothing is added. The UTF-8 columns are wider
  // but repeat the cut text.
  struct Field {
    const char* name;
    std::string text, whole;
  } fields[] = {
      {"MsgText", Text(s.MsgText, 128), "A" + chars(42)},
      {"uMsgText", Text(s.uMsgText, 256), "A" + chars(42)},
      {"Explan", Text(s.Explan, 512), "Q'" + chars(30) + "' " + chars(139)},
      {"uExplan", Text(s.uExplan, 1024), "Q'" + chars(30) + "' " + chars(139)},
      {"UserAction", Text(s.UserAction, 512), chars(170)},
      {"InvolvedObj", Text(s.InvolvedObj, 64), chars(21)},
      {"HostName", Text(s.HostName, 48), "h" + chars(15)},
  };
  // A non-fatal check labelled with the column name, so one run reports each column that is wrong.
  for (const Field& f : fields) EXPECT_EQ(f.text, f.whole) << f.name;
}

// A run of malformed entries costs no date-format search and one pair of
// trace lines; nor does it make the search give up: a good entry behind it
// in the same read, and the next ones, carry their own dates.
TEST(ErrLogParser, a_flood_of_malformed_entries_neither_holds_the_read_nor_costs_later_dates) {
  World world;
  LocaleScope locale("de_DE");
  ErrLogCollector c("QM1");
  World::Write(world.First(), "");
  c.read();
  std::string flood;
  // Each is a complete entry, closed by its own dashes, whose first line holds no date and whose
  // second holds no colon.
  for (int i = 0; i < 3000; ++i) flood += "x\nx\n---\n";
  flood += LocalEntry("27.05.09, 10:00:01", "EXPLANATION:", "ACTION:");
  World::Append(world.First(), flood);
  // Capture begins just before the read under test and its text is copied before the stop and
  // reset, so the counts below cover this read alone.
  RAS1_CaptureReset();
  RAS1_CaptureStart();
  const auto started = std::chrono::steady_clock::now();
  c.read();
  const auto took = std::chrono::steady_clock::now() - started;
  const std::string trace = RAS1_CaptureText();
  RAS1_CaptureStop();
  RAS1_CaptureReset();
  EXPECT_EQ(Lines(trace, "sscanf failed"), 1u);
  EXPECT_EQ(Lines(trace, "Malformed error-log entry"), 1u);
  // A search for each entry takes several seconds here.
  EXPECT_LT(took, std::chrono::seconds(4));
  // The log was empty before, so the position equals the appended length: one read consumed all
  // 3000 bad entries and the good one.
  EXPECT_EQ(c.SavedPosition(), static_cast<std::int64_t>(flood.size()));
  World::Append(world.First(), LocalEntry("27.05.09, 10:00:02", "EXPLANATION:", "ACTION:"));
  c.read();
  ASSERT_EQ(world.table.pushed.size(), 2u);
  // Seconds 01 and 02 tell the two entries apart. A search given up during the flood would leave
  // one of them without its logged time.
  EXPECT_EQ(Text(world.table.pushed[0].LogDateTime, 16), "1090527100001000");
  EXPECT_EQ(Text(world.table.pushed[1].LogDateTime, 16), "1090527100002000");
}

TEST(ErrLogParser, entry_split_over_reads_is_reported_once_when_complete) {
  // Both modes have their own reading path, so each gets a fresh World, log and collector. The
  // stamp is not compared, because the entry's month-first date is written for plain mode.
  for (const char* icu : {static_cast<const char*>(nullptr), "de_DE"}) {
    World world;
    LocaleScope locale(icu);
    ErrLogCollector c("QM1");
    World::Write(world.First(), "");
    c.read();
    std::string entry = kPlainEntry;
    // The first part ends with a whole line inside the explanation, so a reader that reports
    // whatever it has so far would push a sample here.
    std::size_t cut = entry.find("ACTION:");
    World::Append(world.First(), entry.substr(0, cut));
    c.read();
    EXPECT_EQ(world.table.pushed.size(), 0u);
    // The separator without its newline is not complete yet either.
    World::Append(world.First(), entry.substr(cut, entry.size() - cut - 1));
    c.read();
    EXPECT_EQ(world.table.pushed.size(), 0u);
    World::Append(world.First(), "\n");
    // The second read finds nothing new. It would push a duplicate if the position had not moved
    // past the finished entry.
    c.read();
    c.read();
    ASSERT_EQ(world.table.pushed.size(), 1u) << (icu ? icu : "plain");
    EXPECT_EQ(Text(world.table.pushed[0].UserAction, 512), "Start it again.");
  }
}

TEST(ErrLogParser, a_malformed_entry_no_longer_blocks_later_reads) {
  World world;
  LocaleScope locale("de_DE");
  ErrLogCollector c("QM1");
  World::Write(world.First(), "");
  c.read();
  World::Append(world.First(), "27.05.09, 10:00:00\nno colon on this line\nEXPLANATION:\nx\n-----\n");
  c.read();
  EXPECT_EQ(world.table.pushed.size(), 0u);
  // A position above zero shows that the bad entry was consumed, not kept for another try, even
  // though it produced no sample.
  const auto after = c.SavedPosition();
  EXPECT_GT(after, 0);
  World::Append(world.First(), LocalEntry("27.05.09, 10:00:01", "EXPLANATION:", "ACTION:"));
  c.read();
  ASSERT_EQ(world.table.pushed.size(), 1u);
  EXPECT_EQ(Text(world.table.pushed[0].MsgId, 12), "AZB7105W");
}

TEST(ErrLogParser, helpers_edit_patterns_and_plain_dates) {
  World world;
  LocaleScope locale("en_US");
  ErrLogCollector c("QM1");
  UChar pattern[32] = {'h', ':', 'm', 'm', ' ', 'a', ' ', ' ', 0};
  // Removing the "a" leaves blanks on both sides of the gap, so trimming has to come last: "h:mm a
  // " turns into "h:mm   ", then "H:mm   ", then "H:mm".
  EXPECT_EQ(c.removeStrings(pattern, "a"), 1);
  c.replaceChar(pattern, "h", "H");
  c.trimUChar(pattern);
  const UChar expected[] = {'H', ':', 'm', 'm', 0};
  EXPECT_EQ(u_strcmp(pattern, expected), 0);
  // The plain form wants the heading to be the whole line. The NLS2 form takes both lengths,
  // accepts text behind the heading and rejects a line shorter than the heading. The table rows
  // with text behind a heading rest on this difference.
  EXPECT_EQ(c.isEndOfField("ACTION:", "ACTION:"), 1);
  EXPECT_EQ(c.isEndOfField("ACTION: x", "ACTION:"), 0);
  EXPECT_EQ(c.isEndOfField_NLS2("ACTION: x", 9, "ACTION:", 7), 1);
  EXPECT_EQ(c.isEndOfField_NLS2("ACT", 3, "ACTION:", 7), 0);
  char stamp[17] = {};
  // Numbers too large for a stamp are no date: the stamp never overflows.
  EXPECT_EQ(c.getDateTime("05/27/99999 11:23:45", stamp), 1);
  // The month is the largest unsigned 32-bit number, which would turn into -1 if forced into a
  // signed int.
  EXPECT_EQ(c.getDateTime("4294967295/1/09 1:1:1", stamp), 1);
  EXPECT_EQ(c.getDateTime("EXPLANATION:", stamp), 1);
  // Here 0 means a date was found and 1 means none, the reverse of the heading checks above. Noon
  // stays 12 and 2099 gives 199, the last year before the leading digit becomes 2.
  EXPECT_EQ(c.getDateTime("12/31/2099 12:00:00 PM", stamp), 0);
  EXPECT_STREQ(stamp, "1991231120000000");
}

}  // namespace
