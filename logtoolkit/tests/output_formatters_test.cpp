// The basic and trace formatters, time stamps in custom zones, and the
// console handler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <string>

#include "CxThread.h"
#include "JqtI18Msg.h"
#include "CxStr.h"
#include "JqtObjClass.h"
#include "output/JqtBasicFormatter.h"
#include "output/JqtHandler.h"
#include "output/JqtKeshTraceFormatter.h"
#include "output_support.h"

using namespace fyrccl;
using outtest::Utf8;

namespace {

// 2006-08-16 08:48:55.123 UTC
constexpr double kTime = 1155718135123.0;

// Calls a formatter function directly, without logger or handler. The returned text belongs to the
// caller and is freed here, and a null result shows as "<null>" so that it can't pass for an empty
// line.
std::string Format(JqtFormatFn fn, JqtObj* f, JqtEvent* e, ...) {
    va_list ap;
    va_start(ap, e);
    UChar* t = fn(f, e, ap);
    va_end(ap);
    std::string out = t ? Utf8(t) : "<null>";
    YelMemoryFree(t);
    return out;
}

JqtEvent* Trace(int32_t level, const char16_t* pattern) {
    JqtEvent* e = JqtEventCreate(level, nullptr, nullptr, pattern);
    // A fixed instant in place of the current time lets the tests compare whole lines.
    e->time = kTime;
    return e;
}

class Formatters : public ::testing::Test {
  protected:
    // Declared first so that the session is open before the two formatters are created, and closes
    // after TearDown has released them.
    fyrtest::ToolkitSession session_{""};
    JqtObj* basic_ = JqtGetObject("t.basic", "jqt_basicformatter");
    JqtObj* kesh_ = JqtGetObject("t.kesh", "jqt_keshtraceformatter");
    void TearDown() override {
        JqtReleaseObject(basic_);
        JqtReleaseObject(kesh_);
    }
};

}  // namespace

TEST_F(Formatters, basic_line_is_time_separator_message_and_line_feed) {
    // The zone moves 08:48 UTC to 10:48 and supplies the +02:00 at the end of the stamp.
    outtest::ZoneGuard zone(u"GMT+02:00");
    JqtSetObjProp(basic_, "separator", "|");
    JqtEvent* e = Trace(3000, u"hello {0}");
    EXPECT_EQ(Format(JqtBasicFormat, basic_, e, u"world"), "2006-08-16 10:48:55.123+02:00|hello world\n");
    JqtEventFree(e);
}

TEST_F(Formatters, basic_line_shows_each_present_field_in_order) {
    outtest::ZoneGuard zone(u"GMT+02:00");
    JqtEvent* e = Trace(3000, u"msg");
    // A line without a file still shows: each field stands by itself.
    JqtEventSetPropInt(e, kJqtPropSrcLine, 12);
    EXPECT_EQ(Format(JqtBasicFormat, basic_, e), "2006-08-16 10:48:55.123+02:00 12 msg\n");
    JqtEventSetProp(e, kJqtPropSrcFile, "main.x");
    JqtEventSetProp(e, kJqtPropSrcFunction, "run");
    // The properties are set in the reverse of the order expected in the line, which shows that
    // the formatter, not the order of setting, arranges them. Each value equals its key, so a
    // misplaced field can be read off the output.
    for (const char* p : {"server", "client", "component", "product", "organization"}) JqtEventSetProp(e, p, p);
    // The function comes before the line number, although the line was set first.
    EXPECT_EQ(Format(JqtBasicFormat, basic_, e),
              "2006-08-16 10:48:55.123+02:00 main.x run 12 organization product component client server msg\n");
    JqtEventFree(e);
}

TEST_F(Formatters, time_stamp_carries_the_zone_offset_of_the_default_zone) {
    struct Case {
        const char16_t* zone;
        const char* text;
    };
    // GMT-00:30 has zero hours, so its sign can't be taken from the hour part: 08:48 less 30
    // minutes is 08:18, written with -00:30.
    const Case cases[] = {
        {u"GMT+05:30", "2006-08-16 14:18:55.123+05:30"},
        {u"GMT-03:30", "2006-08-16 05:18:55.123-03:30"},
        {u"GMT-00:30", "2006-08-16 08:18:55.123-00:30"},
        {u"GMT", "2006-08-16 08:48:55.123+00:00"},
        // Daylight saving time is part of the offset.
        {u"America/New_York", "2006-08-16 04:48:55.123-04:00"},
    };
    // The same formatter stamps the same instant in each zone, so text kept for that second must
    // not be reused once the default zone has changed.
    for (const Case& c : cases) {
        outtest::ZoneGuard zone(c.zone);
        UChar* t = JqtFormatTimestamp(basic_, kTime);
        EXPECT_EQ(Utf8(t), c.text) << Utf8(reinterpret_cast<const UChar*>(c.zone));
        YelMemoryFree(t);
    }
}

// Stamps within one second reuse that second's text with their own fraction;
// the next second, a daylight-saving change on a whole second and patterns
// with the fraction twice or milliseconds in day are formatted afresh.
TEST_F(Formatters, time_stamp_fraction_follows_each_record_across_seconds) {
    outtest::ZoneGuard zone(u"America/New_York");
    const double step = 1155718135000.0;  // 2006-08-16 04:48:55.000-04:00
    struct Case {
        double time;
        const char* text;
    };
    // The fraction is padded to three digits (7 gives .007) and cut, not rounded (123.5 gives
    // .123). That last case also goes back to a second already left behind. In the October pair
    // the clock falls from 01:59:59 to 01:00:00, so hour and offset must both be worked out anew.
    const Case cases[] = {
        {step + 123, "2006-08-16 04:48:55.123-04:00"},
        {step + 7, "2006-08-16 04:48:55.007-04:00"},
        {step + 999, "2006-08-16 04:48:55.999-04:00"},
        {step + 1000, "2006-08-16 04:48:56.000-04:00"},
        {step + 1450, "2006-08-16 04:48:56.450-04:00"},
        {step + 123.5, "2006-08-16 04:48:55.123-04:00"},
        // 2006-10-29 05:59:59.500 UTC is 01:59:59 EDT; a second later EST.
        {1162101599500.0, "2006-10-29 01:59:59.500-04:00"},
        {1162101600250.0, "2006-10-29 01:00:00.250-05:00"},
    };
    for (const Case& c : cases) {
        UChar* t = JqtFormatTimestamp(basic_, c.time);
        EXPECT_EQ(Utf8(t), c.text) << c.time;
        YelMemoryFree(t);
    }
    struct Pattern {
        const char* pattern;
        const char* first;
        const char* second;
    };
    // Short fractions are cut (123 as SS is 12) and long ones are filled with zeros on the right
    // (1230). The quoted S is plain text and must survive. A counts milliseconds since midnight:
    // 04:48:55.123 is 17335 seconds and 123, hence 17335123.
    const Pattern patterns[] = {
        {"ss.SSS 'S' SS", "55.123 S 12", "55.456 S 45"},
        {"ss A", "55 17335123", "55 17335456"},
        {"ss.S", "55.1", "55.4"},
        {"ss.SSSS", "55.1230", "55.4560"},
        {"HH:mm:ss", "04:48:55", "04:48:55"},
    };
    for (const Pattern& p : patterns) {
        // A new pattern must also displace any text kept under the previous one, since the times
        // stay within the same second.
        JqtSetObjProp(basic_, "dateTimeFormat", p.pattern);
        // Both times lie in one second, so the second stamp is the one that would show a stale
        // fraction.
        for (auto [time, text] : {std::pair{step + 123, p.first}, std::pair{step + 456, p.second}}) {
            UChar* t = JqtFormatTimestamp(basic_, time);
            EXPECT_EQ(Utf8(t), text) << p.pattern;
            YelMemoryFree(t);
        }
    }
}

TEST_F(Formatters, date_time_pattern_replaces_the_stamp_without_offset) {
    outtest::ZoneGuard zone(u"GMT+05:30");
    JqtSetObjProp(basic_, "dateTimeFormat", "HH:mm");
    JqtEvent* e = Trace(3000, u"x");
    // 08:48 UTC plus 05:30 is 14:18. With a pattern of its own the stamp gets no offset added.
    EXPECT_EQ(Format(JqtBasicFormat, basic_, e), "14:18 x\n");
    JqtEventFree(e);
}

TEST_F(Formatters, locale_changes_the_message_language_not_the_time_stamp) {
    outtest::ZoneGuard zone(u"GMT");
    JqtSetObjProp(basic_, "locale", "de");
    JqtSetObjProp(basic_, "separator", "|");
    // The text comes from the bundle by key, so the formatter's locale can choose its language; a
    // literal pattern would read the same in any locale.
    JqtEvent* e = JqtEventCreate(4000, FYRCCL_TEST_BUNDLE, "greeting", nullptr);
    e->time = kTime;
    EXPECT_EQ(Format(JqtBasicFormat, basic_, e, u"Welt"), "2006-08-16 08:48:55.123+00:00|Hallo Welt\n");
    JqtEventFree(e);
}

TEST_F(Formatters, trace_line_of_a_stamped_message) {
    outtest::ZoneGuard zone(u"GMT+02:00");
    JqtEvent* e = JqtEventCreate(4000, FYRCCL_TEST_BUNDLE, "count", nullptr);
    e->time = kTime;
    JqtEventSetProp(e, "server", "h1.example.com");
    JqtEventSetPropInt(e, "processId", 42);
    JqtEventSetProp(e, "threadId", "7");
    // The server is cut to its first label (h1), and process and thread become p42:t7. No source
    // was set, so that field is empty but keeps its separators. The event has no identifier of its
    // own; KLM0042I is taken from the start of the formatted text and stays in the message as
    // well.
    EXPECT_EQ(Format(JqtKeshTraceFormat, kesh_, e, 5, u"boxes"),
              "\x1e[2006-08-16 10:48:55.123+02:00] - INFO  - h1 - p42:t7 -  - KLM0042I - "
              "KLM0042I Counted 5 items in boxes\n");
    JqtEventFree(e);
}

// An empty own identifier only says none was found when the event was last
// looked at: the trace line shows the one its text starts with, as the XML
// record does.
TEST_F(Formatters, trace_line_of_a_message_with_an_empty_own_id_shows_the_recognised_one) {
    outtest::ZoneGuard zone(u"GMT+02:00");
    JqtEvent* e = JqtEventCreate(4000, FYRCCL_TEST_BUNDLE, "count", nullptr);
    e->time = kTime;
    // Empty is not the same as unset here: taken as a real identifier, it would leave the field
    // blank.
    JqtEventSetMessageId(e, "");
    EXPECT_EQ(Format(JqtKeshTraceFormat, kesh_, e, 5, u"boxes"),
              "\x1e[2006-08-16 10:48:55.123+02:00] - INFO  -  -  -  - KLM0042I - "
              "KLM0042I Counted 5 items in boxes\n");
    JqtEventFree(e);
}

TEST_F(Formatters, trace_line_of_a_plain_trace_has_empty_fields) {
    outtest::ZoneGuard zone(u"GMT+02:00");
    JqtEvent* e = Trace(3000, u"just {0}");
    // The level words carry their own padding, so " MIN " between separators shows two blanks on
    // each side. A text without an identifier leaves that field empty.
    EXPECT_EQ(Format(JqtKeshTraceFormat, kesh_, e, u"this"),
              "\x1e[2006-08-16 10:48:55.123+02:00] -  MIN  -  -  -  -  - just this\n");
    JqtEventSetProp(e, kJqtPropSrcFile, "a.c");
    JqtEventSetProp(e, kJqtPropSrcFunction, "f");
    JqtEventSetPropInt(e, kJqtPropSrcLine, 9);
    // With a thread but no process the field is just t3, without the p part or the colon.
    JqtEventSetPropInt(e, "threadId", 3);
    // The trace formatter has no settings: a date pattern is only stored.
    JqtSetObjProp(kesh_, "dateTimeFormat", "HH:mm");
    EXPECT_EQ(Format(JqtKeshTraceFormat, kesh_, e, u"this"),
              "\x1e[2006-08-16 10:48:55.123+02:00] -  MIN  -  - t3 - a.c:f(9) -  - just this\n");
    JqtEventFree(e);
}

// The default stamp keeps its shape, a Gregorian date in ASCII digits, also
// in a default locale with a calendar or digits of its own (Persian, Thai
// Buddhist, Arabic digits), in the basic and in the trace formatter.
TEST(DefaultStamp, is_gregorian_in_ascii_digits_whatever_the_default_locale) {
    // Given the locale already in force, this changes nothing by itself; the loop below switches
    // the default through the static Set.
    outtest::LocaleGuard keep(uloc_getDefault());
    outtest::ZoneGuard zone(u"GMT");
    auto yearOf = [](time_t t) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        return std::to_string(tm.tm_year + 1900);
    };
    // The optional prefix lets one expression serve both formatters. The digit classes are ASCII
    // only, so Arabic digits would fail, and the captured year is compared with the clock to catch
    // another calendar, such as the Thai Buddhist one, which runs 543 years ahead.
    const std::regex stamp("^(?:\x1e\\[)?([0-9]{4})-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\+00:00.*");
    for (const char* cls : {"jqt_basicformatter", "jqt_keshtraceformatter"}) {
        outtest::Wired w("jqt_filehandler");
        std::string file = w.dir().path() + "/stamps.log";
        w.Set("fileName", file);
        w.UseFormatter("t.fmt", cls);
        // These events carry the current time. The year is read before and after logging and
        // either is accepted, so the test holds even across New Year.
        const std::string before = yearOf(time(nullptr));
        for (const char* locale : {"fa_IR", "th_TH", "ar_EG"}) {
            outtest::LocaleGuard::Set(locale);
            JqtTraceMin(w.logger(), nullptr, nullptr, 0, u"t");
        }
        const std::string after = yearOf(time(nullptr));
        std::vector<std::string> lines = outtest::Lines(outtest::ReadFile(file));
        // Checked before the loop because a file with no lines would otherwise pass without a
        // single comparison.
        ASSERT_EQ(lines.size(), 3u) << cls;
        for (const std::string& line : lines) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, stamp)) << cls << ": " << line;
            EXPECT_TRUE(m[1] == before || m[1] == after) << cls << ": " << line;
        }
    }
}

TEST(TraceLevelWords, are_five_characters_and_fatal_is_error) {
    // Only the exact levels have a word: 4500 is OTHER, not rounded to INFO or WARN. The blanks in
    // "INFO " and " MIN " are part of the word and keep it five characters wide.
    const std::pair<int32_t, const char*> cases[] = {{4000, "INFO "}, {5000, "WARN "}, {6000, "ERROR"},
                                                     {7000, "ERROR"}, {3000, " MIN "}, {2000, " MID "},
                                                     {1000, " MAX "}, {-9999, "OTHER"}, {4500, "OTHER"}};
    for (auto& [level, word] : cases) EXPECT_STREQ(JqtKeshTraceLevelWord(level), word) << level;
}

// The console handler, with standard output captured.
namespace {

// Returns a fresh copy and not the literal, so that a caller may free it.
char* TestHead(JqtObj*) { return CxStrDup("HEAD"); }
char* TestTail(JqtObj*) { return CxStrDup("TAIL"); }

const std::regex kStampedLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (.*))");

// Returns the message without its stamp, which changes from run to run. A line that has no valid
// stamp comes back in angle brackets, so "HEAD" gives "<HEAD>" and a comparison with the bare
// message fails visibly.
std::string Stripped(const std::string& line) {
    std::smatch m;
    return std::regex_match(line, m, kStampedLine) ? m[1].str() : "<" + line + ">";
}

class Console : public ::testing::Test {
  protected:
    outtest::Wired w_{"jqt_consolehandler"};
    // A file handler listening to the console shows what the console passes on.
    std::string AddListeningFile() {
        std::string path = w_.dir().path() + "/passed.log";
        JqtObj* f = JqtGetObject("t.passed", "jqt_filehandler");
        JqtSetObjProp(f, "fileName", path.c_str());
        JqtAddListener(w_.handler(), f);
        // The listener link holds the file handler from here on, so the test's own reference can
        // go.
        JqtReleaseObject(f);
        return path;
    }
};

}  // namespace

TEST_F(Console, each_record_is_one_line_and_an_empty_line) {
    // Capturing has to begin before the first record, and fetching the output ends it.
    testing::internal::CaptureStdout();
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"one {0}", u"x");
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"two");
    auto lines = outtest::Lines(testing::internal::GetCapturedStdout());
    // Two records give four lines. This has to be an ASSERT because the lines are indexed next.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(Stripped(lines[0]), "one x");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(Stripped(lines[2]), "two");
    EXPECT_EQ(lines[3], "");
}

TEST_F(Console, disabled_console_writes_nothing_and_passes_nothing_on) {
    std::string passed = AddListeningFile();
    w_.Set("logging", "false");
    testing::internal::CaptureStdout();
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"hidden");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The file handler makes its file only when a record arrives, so a missing file shows that
    // nothing was passed on.
    EXPECT_FALSE(outtest::Exists(passed));
}

TEST_F(Console, formatter_that_cannot_be_had_writes_nothing_but_listeners_still_hear) {
    std::string passed = AddListeningFile();
    // A name that can't be resolved clears the formatter instead of keeping the previous one.
    w_.Set("formatterName", "no.such.object");
    EXPECT_EQ(w_.handler()->formatter, nullptr);
    testing::internal::CaptureStdout();
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"heard");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // An object of another type is accepted as formatter and gives no text.
    w_.Set("formatterName", "t.app");
    // "t.app" is the logger itself, stored although it can't format anything.
    EXPECT_EQ(w_.handler()->formatter, w_.logger());
    testing::internal::CaptureStdout();
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"heard too");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    auto lines = outtest::Lines(outtest::ReadFile(passed));
    // Both events went on to the listener, which writes them with its own formatter. This is the
    // difference from a disabled console, which stops events for its listeners too.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Stripped(lines[0]), "heard");
    EXPECT_EQ(Stripped(lines[1]), "heard too");
}

TEST_F(Console, same_formatter_named_twice_is_held_once) {
    JqtObj* f = JqtGetObject("t.fmt", "jqt_basicformatter");
    // Read while the test holds its own reference, so the difference below is the handler's share
    // alone.
    int32_t before = f->refCount;
    w_.Set("formatterName", "t.fmt");
    w_.Set("formatterName", "t.fmt");
    EXPECT_EQ(w_.handler()->formatter, f);
    // Naming the formatter again must leave the count balanced: one reference for two settings. A
    // second one would never be given back.
    EXPECT_EQ(f->refCount, before + 1);
    JqtReleaseObject(f);
}

TEST_F(Console, head_once_before_the_first_record_and_tail_at_tear_down) {
    JqtRegisterFormatterClass("test_headfmt", nullptr, nullptr, nullptr, nullptr, JqtBasicFormat, TestHead, TestTail,
                              nullptr);
    JqtObj* console = JqtGetObject("t.console2", "jqt_consolehandler");
    JqtSetObjProp(console, "formatterName", "t.headfmt");  // not configured: no class
    EXPECT_EQ(console->formatter, nullptr);
    JqtObj* f = JqtGetObject("t.headfmt", "test_headfmt");
    // Handed over as an object, since setting the name above found nothing. The handler takes its
    // own reference, which is why the release on the next line does not end the formatter.
    JqtHandlerSetFormatter(console, f);
    JqtReleaseObject(f);
    JqtAddListener(w_.logger(), console);

    testing::internal::CaptureStdout();
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"a");
    JqtTraceMin(w_.logger(), nullptr, nullptr, 0, u"b");
    // The link holds a reference too, so it must be removed first. Only then is the release below
    // the last one, which tears the handler down and writes the tail while output is still being
    // captured.
    JqtRemoveListener(w_.logger(), console);
    JqtReleaseObject(console);  // torn down: the tail
    auto lines = outtest::Lines(testing::internal::GetCapturedStdout());
    // The test handler t.out (basic formatter) writes too; keep the head/tail
    // handler's lines apart by their texts.
    std::vector<std::string> mine;
    for (auto& l : lines)
        if (l == "HEAD" || l == "TAIL") mine.push_back(l);
    // Two records were logged, yet the head appears once.
    EXPECT_EQ(mine, (std::vector<std::string>{"HEAD", "TAIL"}));
    // Nothing follows the tail, not even output from the other console handler.
    EXPECT_EQ(lines.back(), "TAIL");
}
