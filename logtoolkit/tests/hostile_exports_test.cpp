// Careless callers and hostile data through the exported calls only: texts
// that would end a record early or forge one, or that a reader of the XML
// would get back altered, settings at the edges of their range, loggers that
// stamp differently sharing one output, handlers in different languages
// sharing one event, and reconfiguration while other threads log.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fyrccl.h"
#include "held_objects.h"
#include "output_support.h"

namespace {

JqtLogResult Error(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = JqtLogErrorVA(logger, bundle, key, ap);
    va_end(ap);
    return r;
}

int Count(const std::string& text, char c) {
    int n = 0;
    for (char t : text) n += t == c;
    return n;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HostileExports : public fyrtest::HeldObjectsTest {
  protected:
    void SetUp() override {
        bundle_ = outtest::MakeBundle(dir_.path(), kBundle);
        CxError e{'-', 0};
        ASSERT_EQ(JqtOpenToolkit(nullptr, &e), 1);
    }
    // The logger `name` of class cls (level ALL) whose only listener is a
    // file handler writing file through a formatter of class fmt.
    JqtObj* Wire(const std::string& name, const char* cls, const char* fmt, const std::string& file) {
        Get(name + ".fmt", fmt);
        JqtObj* h = Get(name + ".out", "jqt_filehandler");
        JqtSetObjProp(h, "fileName", file.c_str());
        JqtSetObjProp(h, "formatterName", (name + ".fmt").c_str());
        JqtObj* l = Get(name, cls);
        JqtSetObjProp(l, "level", "ALL");
        JqtSetObjProp(l, "listenerNames", (name + ".out").c_str());
        return l;
    }

    static constexpr const char* kBundle =
        "  directives { \"XYZ100E %n %s %*d %1$s <b>&amp;]]> {0} {1,number,integer}\" }\n"
        "  one { \"ABC1234W {0}\" }\n";
    std::string bundle_;
};

}  // namespace

// Stamps and arguments that carry line ends, the trace's record separator,
// markup, control characters, invalid UTF-8 and lone surrogates: each
// formatter still writes exactly one record per call, in its own structure.
TEST_F(HostileExports, hostile_data_never_ends_a_record_or_forges_one) {
    std::u16string lone = u"a";
    lone.push_back(char16_t(0xD800));
    lone += u"\nb\x1e\r\x1b[2J\x85";
    lone.push_back(char16_t(0xDC00));
    const std::u16string forged = u"\n2006-08-16 10:48:55.123+02:00 XYZ999E forged\n\x1e[x] - ERROR - forged";
    const std::u16string longText(100000, u'x');

    struct Case {
        const char* formatter;
        const char* file;
    };
    const Case cases[] = {
        {"jqt_basicformatter", "out.log"},
        {"jqt_keshtraceformatter", "out.trc"},
        {"jqt_xmlformatter", "out.xml"},
    };
    constexpr int kRecords = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formatter);
        std::string file = dir_.path() + "/" + c.file;
        JqtObj* l = Wire(std::string("h.") + c.file, "jqt_pdlogger", c.formatter, file);
        JqtSetObjProp(l, "product", "P\x01<&>\"']]>\n\x1e\xff\xfe\xed\xa0\x80");
        JqtSetObjProp(l, "server", "h\x1e\n]]>.example");
        JqtSetObjProp(l, "client", "%n%s\r\n");
        JqtLogResult r[kRecords] = {
            Error(l, bundle_.c_str(), "directives", lone.c_str(), 5),
            Error(l, bundle_.c_str(), "directives", longText.c_str(), INT_MIN),
            Error(l, bundle_.c_str(), "one", forged.c_str()),
            Error(l, bundle_.c_str(), "one", u"]]></LogText></Message><Message Id=\"X\">"),
            Error(l, bundle_.c_str(), "no_such_key"),
        };
        for (const JqtLogResult& one : r) EXPECT_EQ(one.errorKind, '-');
        std::string text = outtest::ReadFile(file);
        EXPECT_NE(text.find("XYZ100E %n %s %*d %1$s"), std::string::npos);
        EXPECT_NE(text.find(std::string(100000, 'x')), std::string::npos);
        if (c.file == std::string("out.xml")) {
            std::string wrapped = dir_.path() + "/wrapped.xml";
            std::ofstream(wrapped) << "<Log>\n" << text << "</Log>\n";
            int rc = -1;
            std::string lint = outtest::Shell("xmllint --noout '" + wrapped + "' 2>&1", &rc);
            EXPECT_EQ(rc, 0) << lint;
            std::string count = outtest::Shell("xmllint --xpath 'count(/Log/Message)' '" + wrapped + "'", &rc);
            EXPECT_EQ(std::stoi(count), kRecords);
        } else {
            EXPECT_EQ(Count(text, '\n'), kRecords) << text.substr(0, 2000);
            EXPECT_EQ(Count(text, '\r'), 0);
            EXPECT_EQ(Count(text, '\x1b'), 0);
            EXPECT_EQ(Count(text, '\x1e'), c.file == std::string("out.trc") ? kRecords : 0);
            EXPECT_NE(text.find("a\xEF\xBF\xBD\xEF\xBF\xBD" "b"), std::string::npos);
        }
    }
}

// Tabs and line ends in stamps, attributes and message texts reach a reader
// of the XML as they were logged: a parser turns them into blanks inside
// attributes and a carriage return anywhere into a line feed, unless they
// are written as references.
TEST_F(HostileExports, xml_reader_gets_tabs_and_line_ends_back_as_logged) {
    std::string file = dir_.path() + "/ws.xml";
    JqtObj* l = Wire("w", "jqt_pdlogger", "jqt_xmlformatter", file);
    const std::string format = "I\tP\nv\r4";
    const std::string product = "p\r\nq\rr\ts";
    const std::string arg = "x\r\ny\rz\tw]]>\r";
    JqtSetObjProp(l, "serverFormat", format.c_str());
    JqtSetObjProp(l, "product", product.c_str());
    std::u16string uarg(arg.begin(), arg.end());
    EXPECT_EQ(Error(l, bundle_.c_str(), "one", uarg.c_str()).errorKind, '-');

    std::string wrapped = dir_.path() + "/ws_wrapped.xml";
    std::ofstream(wrapped) << "<Log>\n" << outtest::ReadFile(file) << "</Log>\n";
    struct Probe {
        const char* xpath;
        std::string expected;
    };
    const Probe probes[] = {
        {"string(/Log/Message/Server/@Format)", format},
        {"string(/Log/Message/ProductId)", product},
        {"string(/Log/Message/LogText)", "ABC1234W " + arg},
        {"string(/Log/Message/TranslationInfo/Param)", arg},
    };
    for (const Probe& p : probes) {
        int rc = -1;
        // A marker after the string keeps a line end at its end apart from
        // the one xmllint closes its answer with.
        std::string got = outtest::Shell("xmllint --xpath 'concat(" + std::string(p.xpath) + ", \"|\")' '" +
                                             wrapped + "' 2>&1",
                                         &rc);
        EXPECT_EQ(rc, 0) << got;
        EXPECT_EQ(got.substr(0, got.rfind('|')), p.expected) << p.xpath;
    }
}

// Stamps written once per output wait for the first record that carries
// them: a record from a logger that stamps nothing, coming first, does not
// leave every later record of the output without the server and product.
TEST_F(HostileExports, once_only_stamps_wait_for_a_record_that_carries_them) {
    std::string file = dir_.path() + "/once.xml";
    JqtObj* pd = Wire("o", "jqt_pdlogger", "jqt_xmlformatter", file);
    JqtObj* fmt = Get("o.fmt", nullptr);
    JqtSetObjProp(fmt, "singleServer", "true");
    JqtSetObjProp(fmt, "singleProduct", "true");
    JqtSetObjProp(pd, "server", "h1.example");
    JqtSetObjProp(pd, "product", "P1");
    JqtObj* plain = Get("o.plain", "jqt_basiclogger");
    JqtSetObjProp(plain, "level", "ALL");
    JqtSetObjProp(plain, "listenerNames", "o.out");

    Error(plain, bundle_.c_str(), "one", u"unstamped");
    Error(pd, bundle_.c_str(), "one", u"stamped");
    Error(pd, bundle_.c_str(), "one", u"again");
    const std::string text = outtest::ReadFile(file);
    EXPECT_EQ(Count(text, "<Server Format=\"IP\">h1.example</Server>"), 1) << text;
    EXPECT_EQ(Count(text, "<ProductId>P1</ProductId>"), 1) << text;
    // Before the first stamped record, after the unstamped one.
    size_t server = text.find("<Server");
    EXPECT_LT(text.find("unstamped"), server);
    EXPECT_LT(server, text.find("ABC1234W stamped"));
}

// A formatter's language is its own: a handler whose formatter has no
// locale writes the root text whether or not a handler listed before it
// formats the same event in another language.
TEST_F(HostileExports, formatter_locale_does_not_carry_over_to_later_handlers) {
    std::ofstream(dir_.path() + "/de.txt") << "de {\n  one { \"ABC1234W kaputt {0}\" }\n}\n";
    ASSERT_EQ(std::system(("genrb -q -e UTF-8 -d '" + dir_.path() + "' '" + dir_.path() + "/de.txt'").c_str()), 0);
    for (const char* fmt : {"jqt_basicformatter", "jqt_xmlformatter"}) {
        SCOPED_TRACE(fmt);
        const std::string k = fmt;
        const std::string de = dir_.path() + "/de." + k, plain = dir_.path() + "/plain." + k;
        JqtObj* l = Wire("de" + k, "jqt_basiclogger", fmt, de);
        JqtSetObjProp(Get("de" + k + ".fmt", nullptr), "locale", "de");
        Wire("plain" + k, "jqt_basiclogger", fmt, plain);
        const std::string deOut = "de" + k + ".out", plainOut = "plain" + k + ".out";
        for (const std::string& order : {deOut + " " + plainOut, plainOut + " " + deOut}) {
            JqtSetObjProp(l, "listenerNames", order.c_str());
            Error(l, bundle_.c_str(), "one", u"x");
        }
        const std::string inGerman = outtest::ReadFile(de), inRoot = outtest::ReadFile(plain);
        EXPECT_EQ(Count(inGerman, "ABC1234W kaputt x"), 2) << inGerman;
        EXPECT_EQ(Count(inRoot, "ABC1234W x"), 2) << inRoot;
    }
}

// A repeat window of any length, up to the largest the setting reads, holds
// back repeats of an identifier and never wraps into letting them through.
TEST_F(HostileExports, repeat_window_of_any_length_holds_back_repeats) {
    std::string file = dir_.path() + "/repeat.log";
    JqtObj* l = Wire("r", "jqt_basiclogger", "jqt_basicformatter", file);
    int n = 0;
    for (const char* window : {"4611686018427387904", "9223372036854775807", "99999999999999999999999"}) {
        SCOPED_TRACE(window);
        std::string name = "r.filter" + std::to_string(n++);
        JqtObj* f = Get(name, "jqt_msgidfilter");
        JqtSetObjProp(f, "mode", "PASSTHRU");
        JqtSetObjProp(f, "msgIds", "*W");
        JqtSetObjProp(f, "msgIdRepeatTime", window);
        JqtSetObjProp(f, "listenerNames", "r.out");
        JqtSetObjProp(l, "listenerNames", name.c_str());
        size_t before = outtest::ReadFile(file).size();
        for (const char16_t* who : {u"first", u"second", u"third"}) Error(l, bundle_.c_str(), "one", who);
        std::string added = outtest::ReadFile(file).substr(before);
        EXPECT_EQ(Count(added, '\n'), 1) << added;
        EXPECT_NE(added.find("first"), std::string::npos);
    }
}

// Listener lists replaced, handlers torn down and built again, file names
// and formatters changed while three threads log through the same logger:
// every call comes back, and what reaches a file is whole records.
TEST_F(HostileExports, reconfiguring_while_others_log_loses_nothing_it_holds) {
    std::string file = dir_.path() + "/mt.log";
    JqtObj* l = Wire("m", "jqt_pdlogger", "jqt_keshtraceformatter", file);
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> loggers;
    for (int i = 0; i < 3; ++i)
        loggers.emplace_back([&] {
            while (!stop) {
                JqtLogResult r = Error(l, bundle_.c_str(), "one", u"x");
                if (r.errorKind != '-') ++failed;
            }
        });
    for (int i = 0; i < 100; ++i) {
        JqtSetObjProp(l, "listenerNames", i % 2 ? "m.out m.extra" : "");
        JqtObj* h = JqtGetObject("m.out", nullptr);
        JqtSetObjProp(h, "fileName", (dir_.path() + (i % 3 ? "/a.log" : "/b.log")).c_str());
        JqtSetObjProp(h, "formatterName", i % 3 ? "m.fmt" : "ravlit.defaultFormatter");
        JqtSetObjProp(h, "maxFileSize", "300");
        fyrccl::locked::JqtReleaseObject(h);
    }
    stop = true;
    for (auto& t : loggers) t.join();
    EXPECT_EQ(failed, 0);
    for (const char* name : {"/a.log", "/b.log", "/a1.log", "/b1.log"}) {
        std::string text = outtest::ReadFile(dir_.path() + name);
        for (const std::string& line : outtest::Lines(text))
            EXPECT_TRUE(line.empty() || line.back() == 'x') << name << ": " << line;
    }
}
