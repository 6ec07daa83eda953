// The level and message-id filters (patterns, modes and the repeat window
// on an injected event clock) and the problem-determination logger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>

#include "CxStr.h"
#include "CxSystem.h"
#include "CxThread.h"
#include "JqtObjClass.h"
#include "output/JqtMsgIdFilter.h"
#include "output/JqtPDLogger.h"
#include "output_support.h"

using namespace fyrccl;

namespace {

// The filter takes a va_list, so this wrapper makes one from its own trailing arguments. The
// answer is kept in a local because va_end has to run before the return.
bool Loggable(JqtObj* filter, JqtEvent* e, ...) {
    va_list ap;
    va_start(ap, e);
    bool pass = JqtMsgIdFilterIsLoggable(filter, e, ap);
    va_end(ap);
    return pass;
}

// A trace whose text starts with the given identifier (or none), at time t.
JqtEvent* Event(const char16_t* text, double t = 0) {
    JqtEvent* e = JqtEventCreate(4000, nullptr, nullptr, text);
    // Overwriting the creation time lets a test place the event anywhere on the filter's repeat
    // window without waiting.
    e->time = t;
    return e;
}

class MsgIdFilter : public ::testing::Test {
  protected:
    // The event is freed before the answer is returned, so whatever the filter remembers between
    // two calls has to outlive the event it came from.
    bool Passes(const char16_t* text, double t = 0) {
        JqtEvent* e = Event(text, t);
        bool pass = Loggable(filter_, e);
        JqtEventFree(e);
        return pass;
    }
    // Must stay declared before filter_: members are initialised in this order, so the session is
    // open when JqtGetObject runs. TearDown then releases the filter before the session is
    // destroyed.
    fyrtest::ToolkitSession session_{""};
    JqtObj* filter_ = JqtGetObject("t.ids", "jqt_msgidfilter");
    void TearDown() override { JqtReleaseObject(filter_); }
};

}  // namespace

TEST(MsgIdMatch, patterns) {
    struct Case {
        const char* pattern;
        const char* id;
        bool match;
    };
    // A star stands for any run, even an empty one, and the rest must fit from the first character
    // to the last. "A*BC" on "ABCBC" needs a second try: the first BC leaves "BC" over, the later
    // one ends the text. In the same way "*W" must not settle for the first W of "WARN01W".
    const Case cases[] = {
        {"*W", "ABC1234W", true},      {"*W", "ABC1234E", false},   {"*W", "WARN01W", true},
        {"*W", "WXY1234W", true},      {"*I", "KIB1234I", true},    {"*I", "KIB1234E", false},
        {"A*B*C", "AXBYBC", true},     {"A*BC", "ABCBC", true},     {"**", "X", true},
        {"A*Z*", "AZZ", true},         {"A*Z*", "AZB", false},
        {"AB*", "ABC1234I", true},     {"AB*", "AB", true},          {"AB*", "XAB", false},
        {"AB", "AB", true},            {"AB", "ABC", false},         {"A*Z", "ABCZ", true},
        {"A*Z", "ABZC", false},        {"*W*", "ABC1234W", true},    {"*W*", "ABW1234E", false},
        {"*", "", true},               {"", "ANY", true},            {"*E", "", false},
        {"ABC*4*E", "ABC1234E", true}, {"ABC*9*E", "ABC1234E", false},
    };
    for (const Case& c : cases) EXPECT_EQ(JqtMsgIdMatch(c.pattern, c.id), c.match) << c.pattern << " " << c.id;
    // Null on either side is no match, unlike the empty pattern, which matches any identifier.
    EXPECT_FALSE(JqtMsgIdMatch(nullptr, "A"));
    EXPECT_FALSE(JqtMsgIdMatch("A", nullptr));
    // A run of blanks, tabs and line ends separates entries without making empty ones. That
    // matters because an empty pattern would match everything.
    JqtStringList* l = JqtParseMsgIdList(" *W\t\r\n AB*  ");
    EXPECT_EQ(l->count, 2);
    // One fitting entry is enough: "*W" fails here and "AB*" matches.
    EXPECT_TRUE(JqtMsgIdListMatch(l, "ABC1234E"));
    JqtStringList::Free(l);
}

TEST_F(MsgIdFilter, default_blocks_warnings_and_infos) {
    EXPECT_FALSE(Passes(u"ABC1234W careful"));
    EXPECT_FALSE(Passes(u"ABC1234I fyi"));
    // The severity letter also inside the identifier.
    EXPECT_FALSE(Passes(u"WXY1234W careful"));
    EXPECT_FALSE(Passes(u"KIB1234I fyi"));
    EXPECT_TRUE(Passes(u"ABC1234E broken"));
    // Without an identifier there is nothing to compare with the patterns, so blocking mode lets
    // the text through.
    EXPECT_TRUE(Passes(u"no identifier here"));
}

TEST_F(MsgIdFilter, passthru_passes_only_matches) {
    JqtSetObjProp(filter_, "mode", "passthru");
    JqtSetObjProp(filter_, "msgIds", "*E");
    EXPECT_TRUE(Passes(u"ABC1234E broken"));
    EXPECT_FALSE(Passes(u"ABC1234W careful"));
    // The reverse of blocking mode: no identifier means no match, and here that holds the event
    // back.
    EXPECT_FALSE(Passes(u"no identifier here"));
    JqtSetObjProp(filter_, "mode", "SOMETHING");  // any other word: BLOCK
    // The list is still "*E"; the change of mode alone turns both answers round.
    EXPECT_FALSE(Passes(u"ABC1234E broken"));
    EXPECT_TRUE(Passes(u"no identifier here"));
}

TEST_F(MsgIdFilter, repeats_pass_once_per_window_from_the_last_pass) {
    // With no patterns to block by, the repeat window alone decides the answers below.
    JqtSetObjProp(filter_, "msgIds", "");
    JqtSetObjProp(filter_, "msgIdRepeatTime", "60000");
    const double t0 = 1.0e12;
    struct Step {
        double at;
        const char16_t* text;
        bool pass;
    };
    // ABC1234E passes at 0 and is held until exactly 60000, which starts its next window: 90000 is
    // held, 120000 passes. The held event at 59999 did not restart the window, or 60000 would
    // fail. XYZ9876E counts separately from 45000, so it passes at 105000. Texts without an
    // identifier are not counted at all.
    const Step timeline[] = {
        {0, u"ABC1234E a", true},      {30000, u"ABC1234E a", false}, {45000, u"XYZ9876E b", true},
        {59999, u"ABC1234E a", false}, {60000, u"ABC1234E a", true},  {90000, u"ABC1234E a", false},
        {90000, u"XYZ9876E b", false}, {105000, u"XYZ9876E b", true}, {120000, u"ABC1234E a", true},
        {120000, u"no id", true},      {120001, u"no id", true},
    };
    for (const Step& s : timeline) EXPECT_EQ(Passes(s.text, t0 + s.at), s.pass) << s.at;
    // An unreadable repeat time leaves it as it was.
    JqtSetObjProp(filter_, "msgIdRepeatTime", "soon");
    EXPECT_EQ(static_cast<JqtMsgIdFilterRecord*>(filter_->privateData)->repeatTime, 60000);
}

// The event clock set back a day after an identifier passed: the identifier
// is held back for the repeat time from its next pass, not until the clock
// has caught up with the earlier one. An event stamped a second before the
// last pass (another thread's, reaching the filter later) is a repeat.
TEST_F(MsgIdFilter, clock_set_back_does_not_silence_an_identifier) {
    JqtSetObjProp(filter_, "msgIds", "");
    JqtSetObjProp(filter_, "msgIdRepeatTime", "60000");
    const double t0 = 1.0e12, day = 86400000.0;
    struct Step {
        double at;
        bool pass;
    };
    // The pass at -day starts a new window there. The event at -day + 59000, one second before the
    // last pass, is held and must not move the window's start back from -day + 60000. If it did,
    // -day + 119000 would be a full 60000 later and pass; measured from the true start it is 59000
    // and is held.
    const Step timeline[] = {
        {0, true},     {-day, true},          {-day + 30000, false}, {-day + 60000, true},
        {-day + 59000, false}, {-day + 119000, false}, {-day + 120000, true},
    };
    for (const Step& s : timeline) EXPECT_EQ(Passes(u"ABC1234E a", t0 + s.at), s.pass) << s.at;
}

TEST_F(MsgIdFilter, event_keeps_a_message_id_it_already_has) {
    JqtEvent* e = Event(u"ABC1234E text");
    JqtEventSetMessageId(e, "OWN0001I");
    EXPECT_FALSE(Loggable(filter_, e));  // decided by OWN0001I, not by the text
    JqtEventFree(e);
}

// Filters in a real chain: logger -> filter -> file handler.
TEST(LevelFilter, warn_passes_warnings_and_events_without_level) {
    outtest::Wired w("jqt_filehandler");
    std::string file = w.dir().path() + "/lf.log";
    w.Set("fileName", file);
    JqtObj* f = w.UseFormatter("t.fmt", "jqt_basicformatter");
    // A quoted letter is literal text in a date pattern, which makes the stamp constant and the
    // whole file comparable.
    JqtSetObjProp(f, "dateTimeFormat", "'T'");
    JqtObj* level = JqtGetObject("t.level", "jqt_levelfilter");
    JqtSetObjProp(level, "level", "WARN");
    // The direct link has to go first, or the handler would still get every event past the filter.
    JqtRemoveListener(w.logger(), w.handler());
    JqtAddListener(w.logger(), level);
    JqtAddListener(level, w.handler());
    // Gives up the test's own reference; the links made above keep the filter alive for the events
    // below.
    JqtReleaseObject(level);

    JqtTraceMin(w.logger(), nullptr, nullptr, 0, u"min");
    JqtTrace(w.logger(), u"no level");
    JqtLogWarn(w.logger(), FYRCCL_TEST_BUNDLE, "greeting", u"warn");
    JqtLogFatal(w.logger(), FYRCCL_TEST_BUNDLE, "greeting", u"fatal");
    EXPECT_EQ(outtest::ReadFile(file), "T no level\nT Hello warn\nT Hello fatal\n");
}

namespace {

// What a recording handler saw of the last event's properties.
std::map<std::string, std::string> g_props;
std::string g_messageId;

// Clears the map first so that nothing from an earlier event can be taken for the last one's, and
// copies the texts because they are read after the logging call has returned.
void RecordProps(JqtObj*, JqtEvent* e, va_list) {
    g_props.clear();
    for (auto* p = JqtStringToStringMap::First(e->props); p; p = p->next) g_props[p->key] = p->value ? p->value : "";
    g_messageId = e->messageId ? e->messageId : "<none>";
}

class PDLogger : public ::testing::Test {
  protected:
    void SetUp() override {
        // The class has to be registered before JqtGetObject can create an object of it.
        JqtRegisterHandlerClass("test_recorder", nullptr, nullptr, nullptr, nullptr, RecordProps, nullptr, nullptr);
        rec_ = JqtGetObject("t.rec", "test_recorder");
        pd_ = JqtGetObject("t.pd", "jqt_pdlogger");
        JqtAddListener(pd_, rec_);
    }
    void TearDown() override {
        JqtReleaseObject(rec_);
        JqtReleaseObject(pd_);
    }
    fyrtest::ToolkitSession session_{""};
    JqtObj* rec_ = nullptr;
    JqtObj* pd_ = nullptr;
};

}  // namespace

TEST_F(PDLogger, stamps_only_what_is_set_plus_host_process_and_thread) {
    char host[256];
    ASSERT_EQ(CxSystemHostName(host, sizeof host).kind, '-');
    JqtSetObjProp(pd_, "product", "prod");
    JqtLogInfo(pd_, FYRCCL_TEST_BUNDLE, "count", 3, u"bins");
    EXPECT_EQ(g_props["product"], "prod");
    EXPECT_EQ(g_props["server"], host);
    EXPECT_EQ(g_props["serverFormat"], "IP");
    EXPECT_EQ(g_props["processId"], std::to_string(getpid()));
    EXPECT_EQ(g_props["threadId"], std::to_string(CxThreadSelf()));
    // Uses count because operator[] would insert the missing key and could not tell absent from
    // empty.
    for (const char* absent : {"organization", "component", "client", "productInstance"})
        EXPECT_EQ(g_props.count(absent), 0u) << absent;
    EXPECT_EQ(g_messageId, "KLM0042I");
}

TEST_F(PDLogger, server_can_be_replaced_or_removed) {
    JqtSetObjProp(pd_, "server", "other.host");
    JqtTraceMin(pd_, nullptr, nullptr, 0, u"plain words");
    EXPECT_EQ(g_props["server"], "other.host");
    EXPECT_EQ(g_messageId, "");  // examined, none found
    // Null removes the property altogether, and the host name does not come back in its place.
    JqtSetObjProp(pd_, "server", nullptr);
    JqtTraceMin(pd_, nullptr, nullptr, 0, u"x");
    EXPECT_EQ(g_props.count("server"), 0u);
    // The basic logger's properties still apply.
    JqtSetObjProp(pd_, "level", "ERROR");
    // The next event should not reach the recorder, so the map has to be emptied by hand;
    // otherwise it would still show the previous event.
    g_props.clear();
    JqtTraceMin(pd_, nullptr, nullptr, 0, u"x");
    EXPECT_TRUE(g_props.empty());
}

TEST_F(PDLogger, event_with_a_message_id_keeps_it) {
    JqtEvent* e = JqtEventCreate(4000, nullptr, nullptr, u"ABC1234E text");
    JqtEventSetMessageId(e, "MINE001I");
    va_list none{};
    // Hands the event straight to the logger function. The text has no placeholders, so an empty
    // argument list will do.
    JqtPDLogEvent(pd_, e, none);
    EXPECT_EQ(g_messageId, "MINE001I");
    JqtEventFree(e);
}
