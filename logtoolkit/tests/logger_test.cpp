// Levels, events, logger entry points and the result of a logging call.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <string>

#include "CxUString.h"
#include "JqtEvent.h"
#include "JqtI18Msg.h"
#include "JqtLevel.h"
#include "JqtLogger.h"
#include "JqtObj.h"
#include "test_support.h"

using namespace fyrccl;

namespace {

// What the recording handler saw of the last event.
struct Seen {
    int count = 0;
    int32_t level = 0;
    uint8_t isMessage = 0;
    std::string text;  // the message formatted with the caller's arguments
    std::string srcFile, srcFunction;
    int32_t srcLine = -1;
    bool hasFile = false, hasLine = false, hasFunction = false;
    bool arrivedBare = true;  // no locale, message id or property left from before
};
// Global because the toolkit calls the recorder through a plain function pointer, which cannot
// reach the fixture. It outlives each test, so Open resets it.
Seen g_seen;

// A missing property and an empty one both come back as empty text; found is what tells them
// apart.
std::string Prop(JqtEvent* e, const char* name, bool* found) {
    char* v = JqtEventGetProp(e, name, found);
    std::string out = v ? v : "";
    YelMemoryFree(v);
    return out;
}

// Formats every event as a formatter would and fails with the error number
// in its property "failWith", if any.
void RecPublish(JqtObj* h, JqtEvent* e, va_list args) {
    ++g_seen.count;
    // With "eventLocale", stamps the event as formatters and filters do.
    g_seen.arrivedBare = e->locale == nullptr && e->messageId == nullptr && e->message->locale == nullptr;
    bool stamp = false;
    char* locale = JqtGetObjProp(h, "eventLocale", &stamp);
    if (stamp) {
        // The locale has to be set before the message is formatted below, as it selects the
        // language: "greeting" then gives "Hallo". The check for a bare event comes earlier still,
        // or it would see these very stamps.
        JqtEventSetLocale(e, locale);
        JqtEventSetMessageId(e, "KLM0042I");
        JqtEventSetProp(e, "server", "s1");
    }
    YelMemoryFree(locale);
    g_seen.level = e->level;
    g_seen.isMessage = e->isMessage;
    UChar* text = JqtEventFormatMessage(e, JqtI18MsgFormat, args);
    char* bytes = CxUStringDupUCharToStr(text);
    g_seen.text = bytes ? bytes : "";
    YelMemoryFree(bytes);
    YelMemoryFree(text);
    g_seen.srcFile = Prop(e, kJqtPropSrcFile, &g_seen.hasFile);
    g_seen.srcFunction = Prop(e, kJqtPropSrcFunction, &g_seen.hasFunction);
    g_seen.srcLine = JqtEventGetPropInt(e, kJqtPropSrcLine, &g_seen.hasLine);
    bool found = false;
    int32_t fail = JqtGetObjPropInt(h, "failWith", &found);
    // The error travels on the event, so a handler that fails later in the same call replaces it.
    if (found) JqtEventSetError(e, CxError{'p', fail});
    JqtDispatchToListeners(h, e, args);
}

// A test calls Open first, then Get for the objects it uses. The toolkit stays locked from Open
// until TearDown, so the test body and the handlers it triggers run under that lock.
class LoggerTest : public ::testing::Test {
  protected:
    void Open(const std::string& props) {
        session_ = std::make_unique<fyrtest::ToolkitSession>(props);
        ASSERT_TRUE(session_->opened());
        ASSERT_TRUE(JqtLockToolkit());
        // The properties may already name test_recorder as a class, so it must be registered
        // before Get builds the first object that uses it.
        JqtRegisterHandlerClass("test_recorder", nullptr, nullptr, nullptr, JqtConfigureCommon, RecPublish, nullptr,
                                nullptr);
        g_seen = Seen{};
    }
    JqtObj* Get(const char* name) {
        // No class is given, so the object must be one that the toolkit or the properties passed
        // to Open describe.
        JqtObj* o = JqtGetObject(name, nullptr);
        held_.push_back(o);
        return o;
    }
    void TearDown() override {
        // Order matters: objects are released while the lock is held and the toolkit is open, then
        // the lock is given up, and only then does the session end.
        for (JqtObj* o : held_) JqtReleaseObject(o);
        if (session_) JqtUnlockToolkit();
        session_.reset();
    }

  private:
    std::unique_ptr<fyrtest::ToolkitSession> session_;
    std::vector<JqtObj*> held_;
};

// JqtFilterIsLoggable wants a va_list, which only a variadic function can make; the tests pass no
// further arguments.
bool FilterIsLoggable(JqtObj* filter, JqtEvent* e, ...) {
    va_list args;
    va_start(args, e);
    bool ok = JqtFilterIsLoggable(filter, e, args);
    va_end(args);
    return ok;
}

// Sets no level, so tests that need one append their own "app.level" line.
const char* kRecordingLogger =
    "app.className = jqt_basiclogger\n"
    "app.listenerNames = rec\n"
    "rec.className = test_recorder\n";

}  // namespace

TEST(Levels, from_text) {
    // A leading number is read and what follows it is ignored, so "12WARN" is 12. Names match in
    // any case and by their start, as "MINX" shows. Blanks before a number are skipped, but before
    // a name they make it unreadable. Blank text is 0, the same as ALL, while null and unknown
    // words give -9999, the mark for no level.
    const struct {
        const char* text;
        int32_t level;
    } cases[] = {
        {nullptr, -9999}, {"", 0},          {"   ", 0},       {"4500", 4500},      {" -5", -5},
        {"12WARN", 12},   {"info", 4000},   {"FATAL", 7000},  {"Error", 6000},     {"WARNING", 5000},
        {"MINX", 3000},   {"debug_min", 3000}, {"DEBUG_MID", 2000}, {"mid", 2000}, {"DEBUG_MAX", 1000},
        {"max", 1000},    {"all", 0},       {"OFF", 9999},    {"bogus", -9999},    {" INFO", -9999},
    };
    for (const auto& c : cases) EXPECT_EQ(JqtLevelFromString(c.text), c.level) << (c.text ? c.text : "(null)");
}

TEST_F(LoggerTest, level_off_stops_leveled_calls_but_not_levelless_ones) {
    // OFF is 9999, above even FATAL at 7000, so no named level reaches it.
    Open(std::string(kRecordingLogger) + "app.level = OFF\n");
    JqtObj* app = Get("app");
    JqtLogInfo(app, nullptr, nullptr);
    JqtLogWarn(app, nullptr, nullptr);
    JqtLogError(app, nullptr, nullptr);
    JqtLogFatal(app, nullptr, nullptr);
    EXPECT_EQ(g_seen.count, 0);
    // These two calls carry no level, recorded as -9999, and the logger does not hold that against
    // its own.
    JqtLog(app, nullptr, nullptr);
    JqtTrace(app, u"t");
    EXPECT_EQ(g_seen.count, 2);
    EXPECT_EQ(g_seen.level, -9999);
}

TEST_F(LoggerTest, unreadable_level_passes_everything) {
    Open(std::string(kRecordingLogger) + "app.level = sometimes\n");
    JqtObj* app = Get("app");
    // The unknown word leaves the logger without a level, so even the lowest trace, at 1000, gets
    // through.
    EXPECT_EQ(app->level, -9999);
    JqtTraceMax(app, nullptr, nullptr, 0, u"x");
    JqtLogFatal(app, nullptr, nullptr);
    EXPECT_EQ(g_seen.count, 2);
}

TEST_F(LoggerTest, a_new_logger_passes_trace_min_only) {
    Open(kRecordingLogger);
    JqtObj* app = Get("app");
    // The default of 3000 equals the level of a min trace; mid at 2000 and max at 1000 fall below
    // it.
    EXPECT_EQ(app->level, 3000);
    JqtTraceMin(app, nullptr, nullptr, 0, u"min");
    JqtTraceMid(app, nullptr, nullptr, 0, u"mid");
    JqtTraceMax(app, nullptr, nullptr, 0, u"max");
    EXPECT_EQ(g_seen.count, 1);
    EXPECT_EQ(g_seen.text, "min");
    EXPECT_EQ(g_seen.isMessage, 0);
}

TEST_F(LoggerTest, traces_record_their_source_position) {
    Open(kRecordingLogger);
    JqtObj* app = Get("app");
    JqtTraceMin(app, nullptr, "Fn", 42, u"{0} and {1}", u"one", u"two");
    EXPECT_EQ(g_seen.text, "one and two");
    EXPECT_TRUE(g_seen.hasFunction);
    EXPECT_EQ(g_seen.srcFunction, "Fn");
    // No file was passed, which also costs the line number 42 its place in the event.
    EXPECT_FALSE(g_seen.hasFile);
    EXPECT_FALSE(g_seen.hasLine);  // a line without a file is not kept
    JqtTraceMin(app, "file.c", nullptr, 42, u"x");
    EXPECT_EQ(g_seen.srcFile, "file.c");
    EXPECT_EQ(g_seen.srcLine, 42);
    // The function name of the first trace must not linger in the second one's event.
    EXPECT_FALSE(g_seen.hasFunction);
}

TEST_F(LoggerTest, a_logger_without_listeners_returns_the_neutral_result) {
    Open("lonely.className = jqt_basiclogger\n");
    JqtObj* lonely = Get("lonely");
    // With no listener nothing formats the message, so the missing key goes unnoticed and the
    // status stays 0. With listeners the same key is reported as U_MISSING_RESOURCE_ERROR.
    JqtLogResult r = JqtLogError(lonely, FYRCCL_TEST_BUNDLE, "no_such_key");
    EXPECT_EQ(r.errorKind, '-');
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_EQ(r.formatStatus, 0);
    // A null logger is accepted and gives the neutral result too.
    r = JqtLogInfo(nullptr, nullptr, nullptr);
    EXPECT_EQ(r.errorKind, '-');
}

TEST_F(LoggerTest, result_carries_the_last_failing_handler_and_the_format_status) {
    Open(
        "app.className = jqt_basiclogger\n"
        "app.listenerNames = ok bad1 bad2\n"
        "ok.className = test_recorder\n"
        "bad1.className = test_recorder\n"
        "bad1.failWith = 28\n"
        "bad2.className = test_recorder\n"
        "bad2.failWith = 5\n");
    JqtObj* app = Get("app");
    JqtLogResult r = JqtLogError(app, FYRCCL_TEST_BUNDLE, "greeting", u"you");
    // A failing handler does not stop the ones listed after it: bad1 sets 28, bad2 still runs and
    // replaces it with 5, which is what the result carries.
    EXPECT_EQ(g_seen.count, 3);
    EXPECT_EQ(g_seen.text, "Hello you");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, 5);
    EXPECT_EQ(r.formatStatus, 0);
    r = JqtLogError(app, FYRCCL_TEST_BUNDLE, "no_such_key");
    // A missing text does not keep the handlers from being called; they get nothing to write, and
    // the status tells the caller why.
    EXPECT_EQ(r.formatStatus, U_MISSING_RESOURCE_ERROR);
    EXPECT_EQ(g_seen.text, "");
}

// What handlers add to the event of one call (locale, message id,
// properties) goes with that call; the next call starts bare.
TEST_F(LoggerTest, what_handlers_add_to_an_event_ends_with_its_call) {
    Open(std::string(kRecordingLogger) + "rec.eventLocale = de\n");
    JqtObj* app = Get("app");
    // Two calls are needed: the first one's stamps would show up in the second if the event, or
    // its message, were carried over.
    for (const char16_t* who : {u"Welt", u"Leute"}) {
        JqtLogResult r = JqtLogInfo(app, FYRCCL_TEST_BUNDLE, "greeting", who);
        EXPECT_EQ(r.errorKind, '-');
        EXPECT_TRUE(g_seen.arrivedBare);
    }
    EXPECT_EQ(g_seen.text, "Hallo Leute");
    // A trace has its own pattern instead of a bundle text, and must start just as bare after
    // messages that were stamped.
    JqtTraceMin(app, "main.x", "run", 12, u"trace {0}", u"t");
    EXPECT_TRUE(g_seen.arrivedBare);
    EXPECT_EQ(g_seen.text, "trace t");
}

TEST_F(LoggerTest, level_filters_pass_on_what_they_accept) {
    Open(
        "app.className = jqt_basiclogger\n"
        "app.level = ALL\n"
        "app.listenerNames = gate\n"
        "gate.className = jqt_levelfilter\n"
        "gate.level = ERROR\n"
        "gate.listenerNames = rec\n"
        "rec.className = test_recorder\n"
        "open.className = jqt_levelfilter\n");
    JqtObj* app = Get("app");
    // The logger passes everything, so the filter alone decides: a warning at 5000 is below its
    // 6000 and stops there.
    JqtLogWarn(app, nullptr, nullptr);
    EXPECT_EQ(g_seen.count, 0);
    // An error at exactly 6000 is accepted, and so is an event without a level, which makes two.
    JqtLogError(app, nullptr, nullptr);
    JqtLog(app, nullptr, nullptr);
    EXPECT_EQ(g_seen.count, 2);
    JqtObj* gate = Get("gate");
    // Switching logging off takes effect at once and outranks the level: even a fatal event is no
    // longer passed on.
    JqtSetObjProp(gate, "logging", "off");
    JqtLogFatal(app, nullptr, nullptr);
    EXPECT_EQ(g_seen.count, 2);
    // A filter whose level was never set passes every event.
    JqtObj* open = Get("open");
    // This filter is no one's listener, so it is asked directly, with an event at the lowest trace
    // level.
    JqtEvent* e = JqtEventCreate(1000, nullptr, nullptr, u"x");
    EXPECT_TRUE(FilterIsLoggable(open, e));
    // The logger's level is ALL, so the refusal is not about the level: a logger is simply no
    // filter.
    EXPECT_FALSE(FilterIsLoggable(app, e));
    JqtEventFree(e);
}

TEST_F(LoggerTest, disabled_logger_and_non_logger_log_nothing) {
    Open(std::string(kRecordingLogger) + "app.logging = false\n");
    JqtObj* app = Get("app");
    // Null here is how a caller sees that this logger would write nothing.
    EXPECT_EQ(JqtGetLogFunction(app), nullptr);
    JqtLogFatal(app, nullptr, nullptr);
    JqtObj* rec = Get("rec");
    // The recorder is a handler and would count any event that reached it, so a count of zero
    // shows the call stopped before its publish function.
    JqtLogFatal(rec, nullptr, nullptr);
    EXPECT_EQ(g_seen.count, 0);
}

TEST_F(LoggerTest, toolkit_errors_go_to_the_default_console) {
    Open("");
    JqtObj* errorLogger = Get("ravlit.errorLogger");
    // No listener is configured, so the toolkit's own error logger must reach standard output by
    // default; capturing has to start before the first call.
    testing::internal::CaptureStdout();
    JqtLogResult r = JqtLogError(errorLogger, FYRCCL_TEST_BUNDLE, "greeting", u"x");
    EXPECT_EQ(r.errorKind, '-');
    // Takes a level in place of a logger and goes through the same error logger, whose threshold
    // then drops the event at 1000.
    r = JqtLogToolkitError(6000, FYRCCL_TEST_BUNDLE, "greeting", u"y");
    EXPECT_EQ(r.errorKind, '-');
    r = JqtLogToolkitError(1000, FYRCCL_TEST_BUNDLE, "greeting", u"z");  // below the error logger's level
    std::string out = testing::internal::GetCapturedStdout();
    // The text is followed by two line ends, so a blank line separates the records on the console.
    EXPECT_NE(out.find("Hello x\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Hello y\n\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Hello z"), std::string::npos) << out;
}

TEST(Events, fields_properties_and_release) {
    // A bundle and key without a pattern make a message; the pattern alone, further down, makes a
    // trace.
    JqtEvent* e = JqtEventCreate(4000, "bundle", "key", nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(JqtEventIsMessage(e), 1);
    EXPECT_GT(JqtEventGetTime(e), 0.0);
    EXPECT_EQ(JqtEventGetLevel(e), 4000);
    // Reading from a null event gives neutral values, -9999 for the level and 0.0 for the time.
    EXPECT_EQ(JqtEventGetLevel(nullptr), -9999);
    EXPECT_EQ(JqtEventGetTime(nullptr), 0.0);
    JqtEventSetLocale(e, "de");
    JqtEventSetMessageId(e, "ABC1234I");
    // The caller gets a copy to free, separate from the id that goes with the event.
    char* id = JqtEventGetMessageId(e);
    EXPECT_STREQ(id, "ABC1234I");
    YelMemoryFree(id);
    EXPECT_TRUE(JqtEventSetPropInt64(e, "wide", -3));
    bool found = false;
    EXPECT_EQ(JqtEventGetPropInt64(e, "wide", &found), -3);
    EXPECT_TRUE(found);
    EXPECT_EQ(JqtEventGetError(e).kind, '-');
    JqtEventFree(e);  // locale and id go with it
    JqtEvent* t = JqtEventCreate(-9999, nullptr, nullptr, u"pattern");
    EXPECT_EQ(JqtEventIsMessage(t), 0);
    JqtEventFree(t);
}
