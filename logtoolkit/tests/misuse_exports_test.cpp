// Callers that use the exported calls wrongly: null and empty arguments,
// objects of the wrong kind where a logger is expected, settings out of
// range, calls before the toolkit is open, and many threads fetching,
// configuring and logging through one logger at once. Each call must come
// back with its neutral answer; nothing may crash, leak or claim success.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fyrccl.h"
#include "held_objects.h"
#include "output_support.h"

namespace {

JqtLogResult Log(JqtLogResult (*fn)(JqtObj*, const char*, const char*, va_list), JqtObj* logger,
                 const char* bundle, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = fn(logger, bundle, key, ap);
    va_end(ap);
    return r;
}

bool Neutral(const JqtLogResult& r) { return r.errorKind == '-' && r.errorCode == 0 && r.formatStatus == 0; }

class MisuseExports : public fyrtest::HeldObjectsTest {
  protected:
    void Open() {
        bundle_ = outtest::MakeBundle(dir_.path(), "  one { \"ABC1234W {0}\" }\n");
        CxError e{'-', 0};
        ASSERT_EQ(JqtOpenToolkit(nullptr, &e), 1);
    }
    std::string bundle_;
};

}  // namespace

// Before the toolkit is open no object exists and none can be had; logging
// through nothing answers neutrally.
TEST_F(MisuseExports, calls_before_open_answer_nothing) {
    fyrccl::JqtCloseToolkit();
    EXPECT_EQ(JqtGetObject("early", "jqt_basiclogger"), nullptr);
    EXPECT_EQ(JqtGetObject("early", nullptr), nullptr);
    unsigned char found = 7;
    EXPECT_EQ(JqtGetObjProp(nullptr, "level", &found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(Neutral(Log(JqtLogErrorVA, nullptr, "b", "k")));
}

// Every pointer argument null or empty, and objects of the wrong kind given
// where a logger is wanted.
TEST_F(MisuseExports, null_empty_and_wrong_kind_arguments_are_refused) {
    Open();
    JqtObj* logger = Get("mis.logger", "jqt_basiclogger");
    JqtObj* handler = Get("mis.handler", "jqt_filehandler");
    JqtObj* formatter = Get("mis.fmt", "jqt_basicformatter");
    JqtObj* filter = Get("mis.filter", "jqt_levelfilter");
    ASSERT_TRUE(logger && handler && formatter && filter);
    JqtSetObjProp(handler, "fileName", (dir_.path() + "/mis.log").c_str());
    JqtSetObjProp(logger, "listenerNames", "mis.handler");
    JqtSetObjProp(logger, "level", "ALL");

    // Object fetches that cannot give an object.
    struct Fetch {
        const char* name;
        const char* cls;
    };
    for (const Fetch& f : {Fetch{nullptr, nullptr}, Fetch{nullptr, "jqt_basiclogger"}, Fetch{"mis.none", nullptr},
                           Fetch{"mis.none", ""}, Fetch{"mis.none", "no_such_class"},
                           Fetch{"mis.logger", "jqt_filehandler"}}) {
        SCOPED_TRACE(std::string(f.name ? f.name : "(null)") + "/" + (f.cls ? f.cls : "(null)"));
        EXPECT_EQ(JqtGetObject(f.name, f.cls), nullptr);
    }

    // Property reads with nothing to read.
    struct Read {
        JqtObj* object;
        const char* name;
    };
    for (const Read& r : {Read{nullptr, "level"}, Read{logger, nullptr}, Read{logger, ""}, Read{logger, "mis.none"}}) {
        unsigned char found = 9;
        EXPECT_EQ(JqtGetObjProp(r.object, r.name, &found), nullptr);
        EXPECT_EQ(found, 0);
        EXPECT_EQ(JqtGetObjProp(r.object, r.name, nullptr), nullptr);
    }

    // Property writes: null object, null name, null, empty and nonsense
    // values, numbers out of range. None may crash, and the logger still
    // logs afterwards.
    struct Write {
        JqtObj* object;
        const char* name;
        const char* value;
    };
    const Write writes[] = {
        {nullptr, "level", "ALL"},       {logger, nullptr, "x"},          {logger, "", "x"},
        {logger, "level", nullptr},      {logger, "level", ""},           {logger, "level", "NO_SUCH_LEVEL"},
        {logger, "listenerNames", nullptr}, {logger, "listenerNames", "mis.none mis.none"},
        {logger, "listenerNames", "mis.logger"}, {logger, "logging", nullptr},
        {handler, "fileName", nullptr},  {handler, "fileName", ""},       {handler, "formatterName", nullptr},
        {handler, "formatterName", "mis.logger"}, {handler, "maxFileSize", "-1"},
        {handler, "maxFileSize", "99999999999999999999"}, {handler, "maxFiles", "-5"},
        {handler, "maxFiles", "2147483647"}, {handler, "filePermission", "9999999999"},
        {handler, "fileEncoding", nullptr}, {handler, "fileEncoding", "no-such-encoding"},
        {formatter, "separator", nullptr}, {formatter, "dateTimeFormat", nullptr}, {formatter, "locale", nullptr},
        {filter, "level", nullptr},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(w.name ? w.name : "(null)") + "=" + (w.value ? w.value : "(null)"));
        JqtSetObjProp(w.object, w.name, w.value);
    }
    // Wiring that names objects of the wrong kind, or the logger itself:
    // logging through it comes back.
    struct Wiring {
        JqtObj* object;
        const char* name;
        const char* value;
    };
    const Wiring wirings[] = {
        {logger, "listenerNames", "mis.logger"},          {logger, "listenerNames", "mis.fmt"},
        {logger, "listenerNames", "mis.filter mis.logger"}, {filter, "listenerNames", "mis.filter"},
        {logger, "listenerNames", "mis.handler"},         {handler, "formatterName", "mis.logger"},
        {handler, "formatterName", "mis.handler"},        {handler, "listenerNames", "mis.logger"},
    };
    JqtSetObjProp(logger, "level", "ALL");
    for (const Wiring& w : wirings) {
        SCOPED_TRACE(std::string(w.name) + "=" + w.value);
        JqtSetObjProp(w.object, w.name, w.value);
        Log(JqtLogErrorVA, logger, bundle_.c_str(), "one", u"wired");
    }
    JqtSetObjProp(handler, "listenerNames", "");
    JqtSetObjProp(filter, "listenerNames", "");
    JqtSetObjProp(handler, "fileName", (dir_.path() + "/mis.log").c_str());
    JqtSetObjProp(handler, "formatterName", "mis.fmt");
    JqtSetObjProp(handler, "maxFileSize", "100000");
    JqtSetObjProp(handler, "maxFiles", "2");
    JqtSetObjProp(handler, "fileEncoding", "UTF-8");
    JqtSetObjProp(logger, "listenerNames", "mis.handler");
    JqtSetObjProp(logger, "level", "ALL");
    JqtSetObjProp(logger, "logging", "true");

    // Logging through nothing, through objects that are no logger, and with
    // no bundle or key: neutral answers, nothing written.
    using Fn = JqtLogResult (*)(JqtObj*, const char*, const char*, va_list);
    for (Fn fn : {Fn{JqtLogInfoVA}, Fn{JqtLogWarnVA}, Fn{JqtLogErrorVA}}) {
        for (JqtObj* notLogger : {static_cast<JqtObj*>(nullptr), handler, formatter, filter})
            EXPECT_TRUE(Neutral(Log(fn, notLogger, bundle_.c_str(), "one", u"x")));
        JqtLogResult r = Log(fn, logger, nullptr, nullptr);
        EXPECT_EQ(r.errorKind, '-');
        r = Log(fn, logger, "", "");
        EXPECT_EQ(r.errorKind, '-');
    }
    // A real message still gets through after all of that.
    EXPECT_EQ(Log(JqtLogErrorVA, logger, bundle_.c_str(), "one", u"after").errorKind, '-');
    EXPECT_NE(outtest::ReadFile(dir_.path() + "/mis.log").find("ABC1234W after"), std::string::npos);

    // The helpers at the edges of their arguments.
    for (char kind : {'p', 'w'})
        for (int32_t code : {INT32_MIN, -1, 0, 100000, INT32_MAX}) {
            const char* text = JqtGetPlatformErrStr(kind, code);
            ASSERT_NE(text, nullptr);
            EXPECT_LT(std::strlen(text), 512u);
        }
    for (char kind : {'\0', '-', 'x', static_cast<char>(0xff)}) EXPECT_EQ(JqtGetPlatformErrStr(kind, 1), nullptr);
    EXPECT_EQ(CxUStringDupStrToUChar(nullptr), nullptr);
    for (const char* text : {"", "\xff\xfe\xc3", "\xed\xa0\x80"}) {
        JqtUChar* u = CxUStringDupStrToUChar(text);
        YelMemoryFree(u);
    }
    YelMemoryFree(nullptr);
}

// Filters that share their listeners, level after level: a record reaches
// each handler once, whatever number of paths lead to it (with a delivery
// per path, n levels of two filters mean 2^n deliveries of one record, all
// under the toolkit lock: 16 levels already write it 65536 times, 40 never
// return). A handler behind a filter that blocks the record on one path
// still gets it along another.
TEST_F(MisuseExports, shared_listeners_take_a_record_once) {
    Open();
    const std::string file = dir_.path() + "/diamond.log";
    const std::string other = dir_.path() + "/other.log";
    JqtSetObjProp(Get("dm.out", "jqt_filehandler"), "fileName", file.c_str());
    JqtSetObjProp(Get("dm.other", "jqt_filehandler"), "fileName", other.c_str());
    std::string next = "dm.out dm.other";
    for (int i = 16; i > 0; --i) {
        std::string a = "dm." + std::to_string(i) + "a", b = "dm." + std::to_string(i) + "b";
        for (const std::string& n : {a, b})
            JqtSetObjProp(Get(n.c_str(), "jqt_levelfilter"), "listenerNames", next.c_str());
        next = a + " " + b;
    }
    // On the first level one path blocks everything below FATAL.
    JqtSetObjProp(Get("dm.1a", "jqt_levelfilter"), "level", "FATAL");
    JqtObj* l = Get("dm", "jqt_basiclogger");
    JqtSetObjProp(l, "level", "ALL");
    JqtSetObjProp(l, "listenerNames", next.c_str());
    EXPECT_EQ(Log(JqtLogErrorVA, l, bundle_.c_str(), "one", u"once").errorKind, '-');
    for (const std::string& f : {file, other}) {
        std::vector<std::string> lines = outtest::Lines(outtest::ReadFile(f));
        ASSERT_EQ(lines.size(), 1u) << f;
        EXPECT_NE(lines[0].find("ABC1234W once"), std::string::npos);
    }
}

// A second open, opens of paths that are no properties file: the first
// configuration stays, and the answers say what happened.
TEST_F(MisuseExports, bad_open_arguments_are_answered) {
    CxError e{'-', 0};
    EXPECT_EQ(JqtOpenToolkit("", &e), 0);
    fyrccl::JqtCloseToolkit();
    EXPECT_EQ(JqtOpenToolkit(dir_.path().c_str(), &e), 0);
    fyrccl::JqtCloseToolkit();
    e = CxError{'-', 0};
    EXPECT_EQ(JqtOpenToolkit((dir_.path() + "/missing.properties").c_str(), &e), 0);
    EXPECT_NE(e.kind, '-');
    fyrccl::JqtCloseToolkit();
    EXPECT_EQ(JqtOpenToolkit(nullptr, nullptr), 1);
    EXPECT_EQ(JqtOpenToolkit("/no/such/file", nullptr), 1);
}

// Several threads opening the toolkit at once and fetching at once: one
// open reads, every thread sees an open toolkit and the same objects.
TEST_F(MisuseExports, opens_and_fetches_from_many_threads_at_once) {
    fyrccl::JqtCloseToolkit();
    std::string props = dir_.Write("race.properties", "race.className = jqt_basiclogger\nrace.level = WARN\n");
    std::atomic<int> opened{0};
    std::vector<JqtObj*> got(8, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            CxError e{'-', 0};
            if (JqtOpenToolkit(props.c_str(), &e) == 1) ++opened;
            got[t] = JqtGetObject("race", nullptr);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened, 8);
    for (JqtObj* o : got) {
        EXPECT_EQ(o, got[0]);
        if (o != nullptr) held_.push_back(o);
    }
    ASSERT_NE(got[0], nullptr);
    char* level = JqtGetObjProp(got[0], "level", nullptr);
    EXPECT_STREQ(level, "WARN");
    YelMemoryFree(level);
    std::string longName(100000, 'n');
    EXPECT_NE(Get(longName.c_str(), "jqt_basiclogger"), nullptr);
}

// Threads fetching the same new objects, wiring and unwiring them while
// others log through them: every call comes back and the logger still works.
TEST_F(MisuseExports, fetch_configure_and_log_from_many_threads) {
    Open();
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::string file = dir_.path() + "/mt.log";
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; !stop && i < 200; ++i) {
                std::string name = "mt.h" + std::to_string(i % 5);
                JqtObj* h = JqtGetObject(name.c_str(), "jqt_filehandler");
                JqtObj* l = JqtGetObject("mt.logger", "jqt_basiclogger");
                if (t % 2) {
                    JqtSetObjProp(h, "fileName", file.c_str());
                    JqtSetObjProp(l, "listenerNames", i % 2 ? name.c_str() : "");
                    JqtSetObjProp(l, "level", "ALL");
                } else {
                    Log(JqtLogWarnVA, l, bundle_.c_str(), "one", u"mt");
                }
                // No export gives a reference back; let these go here so the
                // test leaves the counts as it found them.
                fyrccl::locked::JqtReleaseObject(h);
                fyrccl::locked::JqtReleaseObject(l);
            }
        });
    for (auto& t : threads) t.join();
    JqtObj* l = Get("mt.logger", "jqt_basiclogger");
    ASSERT_NE(l, nullptr);
    JqtSetObjProp(Get("mt.h0", "jqt_filehandler"), "fileName", file.c_str());
    JqtSetObjProp(l, "listenerNames", "mt.h0");
    JqtSetObjProp(l, "level", "ALL");
    EXPECT_EQ(Log(JqtLogWarnVA, l, bundle_.c_str(), "one", u"last").errorKind, '-');
    EXPECT_NE(outtest::ReadFile(file).find("ABC1234W last"), std::string::npos);
}
