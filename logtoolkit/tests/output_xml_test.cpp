// The XML formatter: record layout, typed message arguments, once-only
// stamps, and hostile texts that must stay data (checked with xmllint).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CxSystem.h"
#include "JqtI18Msg.h"
#include "UCharBuffer.h"
#include "output/JqtXmlFormatter.h"
#include "output_support.h"

using namespace fyrccl;
using outtest::Utf8;

namespace {

// The same instant is spelled three ways, here and in kTimeElement, so a change to one needs the
// others. A double holds this count of whole milliseconds exactly, so the digits of Millis come
// out without rounding.
constexpr double kTime = 1155718135123.0;  // 2006-08-16 08:48:55.123 UTC
constexpr const char* kTimeElement = " <Time Millis=\"1155718135123\">2006-08-16 08:48:55.123+00:00</Time>\n";

// Passes its variable arguments on as a va_list, copies the result to UTF-8 and frees the
// formatter's buffer, which the caller of JqtXmlFormat owns. A null result turns into "<null>", so
// a comparison fails with readable text. The arguments after the event must have the C types the
// pattern asks for: int for {1,number,integer}, double for {2,number}, UTF-16 text for a plain
// {0}.
std::string Format(JqtObj* f, JqtEvent* e, ...) {
    va_list ap;
    va_start(ap, e);
    UChar* t = JqtXmlFormat(f, e, ap);
    va_end(ap);
    std::string out = t ? Utf8(t) : "<null>";
    YelMemoryFree(t);
    return out;
}

// Member order matters: the session opens before xml_ is fetched from it. TearDown releases xml_
// while the session still stands, since members are destroyed only afterwards, in reverse order,
// the directory after the session. The bundle is made in SetUp, when all members exist.
class Xml : public ::testing::Test {
  protected:
    void SetUp() override { bundle_ = outtest::MakeBundle(dir_.path(), kBundle); }
    // An event that names its text by bundle and key and has no pattern of its own. Its time is
    // overwritten with kTime so that whole records can be compared. The caller frees it with
    // JqtEventFree.
    JqtEvent* Message(int32_t level, const char* key) {
        JqtEvent* e = JqtEventCreate(level, bundle_.c_str(), key, nullptr);
        e->time = kTime;
        return e;
    }
    // The counterpart of Message: the pattern is given directly, without bundle or key. The tests
    // below get a Trace record from such an event unless a force property says otherwise.
    JqtEvent* Trace(int32_t level, const char16_t* pattern) {
        JqtEvent* e = JqtEventCreate(level, nullptr, nullptr, pattern);
        e->time = kTime;
        return e;
    }

    // "typed" and "dated" begin with a message id, the other two do not. "gap" leaves out {1} on
    // purpose, and "shouting" varies the case and blanks of the keyword "integer".
    static constexpr const char* kBundle =
        "  typed { \"ABC1234E {0} got {1,number,integer} of {2,number}\" }\n"
        "  dated { \"XYZ100I {0} at {1,date}\" }\n"
        "  gap { \"{0} and {2}\" }\n"
        "  shouting { \"{0,number,INTEGER} {1} {2,number, Integer }\" }\n";
    // Keeps the local time at the +00:00 that kTimeElement expects, whatever zone the machine is
    // set to.
    outtest::ZoneGuard zone_{u"GMT"};
    fyrtest::TempDir dir_;
    std::string bundle_;
    fyrtest::ToolkitSession session_{""};
    JqtObj* xml_ = JqtGetObject("t.xml", "jqt_xmlformatter");
    void TearDown() override { JqtReleaseObject(xml_); }
};

}  // namespace

TEST_F(Xml, message_record_with_typed_parameters) {
    JqtEvent* e = Message(7000, "typed");
    // The types in the pattern decide how each argument is taken from the list: box as text, 12 as
    // an int, 2.5 as a double. The id shows up twice, as the Id attribute and still at the start
    // of LogText.
    EXPECT_EQ(Format(xml_, e, u"box", 12, 2.5),
              "<Message Id=\"ABC1234E\" Severity=\"ERROR\">\n" + std::string(kTimeElement) +
                  " <LogText><![CDATA[ABC1234E box got 12 of 2.5]]></LogText>\n"
                  " <TranslationInfo ResourceBundle=\"" + bundle_ + "\" MsgKey=\"typed\">"
                  "<Param><![CDATA[box]]></Param><Param><![CDATA[12]]></Param><Param><![CDATA[2.5]]></Param>"
                  "</TranslationInfo>\n</Message>\n");
    JqtEventFree(e);
}

TEST_F(Xml, parameters_end_at_the_first_argument_without_type) {
    JqtEvent* dated = Message(4000, "dated");
    // ICU takes a date argument as a double of milliseconds, hence 0.0. A date has no parameter
    // type, so the list ends after "job" although the message text uses both arguments.
    std::string out = Format(xml_, dated, u"job", 0.0);
    EXPECT_NE(out.find("MsgKey=\"dated\"><Param><![CDATA[job]]></Param></TranslationInfo>"), std::string::npos) << out;
    JqtEventFree(dated);
    JqtEvent* gap = Message(4000, "gap");
    // The pattern never mentions {1}, so its type is unknown, and a va_list cannot be stepped past
    // an argument of unknown type. Hence "c" is not written either, although {2} has a type.
    out = Format(xml_, gap, u"a", u"b", u"c");
    EXPECT_NE(out.find("MsgKey=\"gap\"><Param><![CDATA[a]]></Param></TranslationInfo>"), std::string::npos) << out;
    EXPECT_NE(out.find("<Message Id=\"None\" Severity=\"INFO\">"), std::string::npos) << out;
    JqtEventFree(gap);
}

// Argument types the message formatting accepts in any letter case and
// with blanks must be read the same way for the parameters.
TEST_F(Xml, parameters_read_as_the_message_formatting_reads_them) {
    JqtEvent* e = Message(4000, "shouting");
    // 12 and 7 are passed as ints. A parameter reader that missed "INTEGER" or " Integer " would
    // take them for plain numbers and fetch doubles that were never passed.
    std::string out = Format(xml_, e, 12, u"text", 7);
    EXPECT_NE(out.find("<LogText><![CDATA[12 text 7]]></LogText>"), std::string::npos) << out;
    EXPECT_NE(out.find("<Param><![CDATA[12]]></Param><Param><![CDATA[text]]></Param><Param><![CDATA[7]]></Param>"),
              std::string::npos)
        << out;
    JqtEventFree(e);
}

// A bundle's pattern nested deeper than ICU's parser can follow is not
// parsed for its parameter types either, however its quotes fall: the
// record is written without parameters.
TEST_F(Xml, parameters_of_a_pattern_nested_too_deep_are_not_learnt) {
    std::string deep;
    // Each round adds 12 characters and one open brace, which makes 2.4 million characters before
    // the "x". The 200000 closing braces then balance them, so only the depth is at fault, not the
    // syntax.
    for (int i = 0; i < 200000; ++i) deep += "{0,choice,0#";
    deep += "x" + std::string(200000, '}');
    fyrtest::TempDir dir;
    const std::string bundle = outtest::MakeBundle(
        dir.path(), "  deep { \"{0} " + deep + "\" }\n  quoted { \"{0} {0,number,'a}'}" + deep + "\" }\n");
    // In "quoted" a brace stands between apostrophes, as in 'a}', so a depth count that ignored
    // quoting would get out of step there. Both patterns start with a plain {0}, yet not even
    // "job" may appear: nothing learnt before the deep part is used.
    for (const char* key : {"deep", "quoted"}) {
        JqtEvent* e = JqtEventCreate(4000, bundle.c_str(), key, nullptr);
        e->time = kTime;
        std::string out = Format(xml_, e, u"job");
        EXPECT_NE(out.find("MsgKey=\"" + std::string(key) + "\"></TranslationInfo>\n</Message>\n"), std::string::npos)
            << out.substr(0, 300);
        JqtEventFree(e);
    }
}

TEST(XmlArgTypes, learnt_from_patterns) {
    struct Case {
        const char16_t* pattern;
        bool ok;
        const char* types;  // one letter per argument 0-9: - none, s, i, n
    };
    // Arguments inside a choice count too: in the second row {0} is a number both as the choice
    // and within its branch. Text in apostrophes does not count, so '{0}' leaves argument 0
    // without a type, while the doubled apostrophe in it''s is a literal one and opens no quote.
    const Case cases[] = {
        {u"{0} {1,number,integer} {2,number}", true, "sin-------"},
        {u"{1 , number , currency}{0,choice,0#none|1#{0,number} one}", true, "nn--------"},
        {u"'{0}' {1}", true, "-s--------"},
        {u"it''s {0}", true, "s---------"},
        {u"{0,date} {0}", true, "s---------"},  // the last use counts
        {u"{0,time}", true, "----------"},
        {u"{x}", false, "----------"},
        {u"{01234567890}", false, "----------"},
        {u"{0{1}}", false, "----------"},
        {u"{12} {0}", true, "s---------"},  // above 9 ignored
        {u"{}", false, "----------"},
        // Keywords as the message formatting reads them.
        {u"{0,number,INTEGER} {1,number, Integer } {2,NUMBER}", true, "iin-------"},
        {u"{0,number,#,##0} {1,Choice,0#a|1#b}", true, "nn--------"},
        {u"{0} {1,plural,one{#}other{#}}", true, "s---------"},
    };
    for (const Case& c : cases) {
        JqtXmlArgType types[10];
        EXPECT_EQ(JqtXmlLearnArgTypes(c.pattern, types), c.ok) << Utf8(c.pattern);
        std::string got;
        // Uses the enumerator as an index into "-sin", so the values of JqtXmlArgType must stay 0
        // to 3 in the order none, string, integer, number.
        for (JqtXmlArgType t : types) got += "-sin"[t];
        if (c.ok) {
            EXPECT_EQ(got, c.types) << Utf8(c.pattern);
        }
    }
}

TEST_F(Xml, trace_without_level_or_source) {
    // A level of -9999 yields no Level attribute at all. The Source element is written even so,
    // with "None" for both names and without Line.
    JqtEvent* e = Trace(-9999, u"plain");
    EXPECT_EQ(Format(xml_, e), "<Trace>\n" + std::string(kTimeElement) +
                                   " <LogText><![CDATA[plain]]></LogText>\n"
                                   " <Source FileName=\"None\" Method=\"None\"/>\n</Trace>\n");
    JqtEventFree(e);
}

TEST_F(Xml, trace_with_source_thread_process_and_free_attributes) {
    JqtEvent* e = Trace(2000, u"t");
    JqtEventSetProp(e, kJqtPropSrcFile, "a.c");
    JqtEventSetProp(e, kJqtPropSrcFunction, "f");
    JqtEventSetPropInt(e, kJqtPropSrcLine, 7);
    JqtEventSetProp(e, "threadId", "11");
    JqtEventSetPropInt(e, "processId", 22);
    JqtEventSetProp(e, "my key", "<v>");
    // Set after "my key" but written before it: the elements have a fixed order, not that of the
    // calls. A property with an element of its own must not turn up again under LogAttribs.
    JqtEventSetProp(e, "product", "hidden as attribute");
    JqtEventSetProp(e, "correlationId", "c-1");
    JqtEventSetProp(e, "client", "me");
    std::string out = Format(xml_, e);
    EXPECT_EQ(out, "<Trace Level=\"MID\">\n" + std::string(kTimeElement) +
                       " <ProductId>hidden as attribute</ProductId>\n"
                       " <LogText><![CDATA[t]]></LogText>\n"
                       " <LogAttribs><Key>my key</Key><Value>&lt;v&gt;</Value></LogAttribs>\n"
                       " <Source FileName=\"a.c\" Method=\"f\" Line=\"7\"/>\n"
                       " <Thread>11</Thread>\n <Process>22</Process>\n"
                       " <CorrelationId>c-1</CorrelationId>\n <Principal>me</Principal>\n</Trace>\n");
    JqtEventFree(e);
}

TEST_F(Xml, forced_kind_and_both_forces_leave_the_event_to_decide) {
    JqtEvent* e = Trace(3000, u"t");
    JqtSetObjProp(xml_, "forceAsMessage", "true");
    // rfind with position 0 tests only the start of the record. The severity here is MIN, so a
    // trace level keeps its name when the event is forced into a Message.
    EXPECT_EQ(Format(xml_, e).rfind("<Message Id=\"None\" Severity=\"MIN\">", 0), 0u);
    JqtSetObjProp(xml_, "forceAsTrace", "true");
    EXPECT_EQ(Format(xml_, e).rfind("<Trace Level=\"MIN\">", 0), 0u);
    JqtSetObjProp(xml_, "forceAsMessage", "maybe");  // not "true": false
    EXPECT_EQ(Format(xml_, e).rfind("<Trace Level=\"MIN\">", 0), 0u);
    JqtEventFree(e);
}

TEST_F(Xml, single_server_is_written_once_per_output) {
    JqtSetObjProp(xml_, "singleServer", "true");
    JqtEvent* e = Trace(3000, u"t");
    JqtEventSetProp(e, "server", "h1.example");
    JqtEventSetProp(e, "serverFormat", "IP");
    const std::string server = " <Server Format=\"IP\">h1.example</Server>\n";
    std::string first = Format(xml_, e);
    EXPECT_EQ(first.rfind(server + "<Trace", 0), 0u) << first;
    std::string second = Format(xml_, e);
    EXPECT_EQ(second.find("<Server"), std::string::npos);
    // Fetching the head starts a new output, so the server is due again with the next record. The
    // head's text itself is not looked at, only freed.
    YelMemoryFree(JqtXmlFormatterGetHead(xml_));  // a new output
    EXPECT_EQ(Format(xml_, e).rfind(server, 0), 0u);
    JqtEventFree(e);
}

// Records written by a file handler, wrapped in a root element, must parse,
// and hostile texts must come back as the same characters.
TEST_F(Xml, hostile_texts_stay_data_in_a_file_that_xmllint_accepts) {
    outtest::Wired w("jqt_filehandler");
    std::string file = dir_.path() + "/out.xml";
    w.Set("fileName", file);
    w.Set("formatterName", "t.xml");
    JqtObj* pd = JqtGetObject("t.pd", "jqt_pdlogger");
    JqtSetObjProp(pd, "level", "ALL");
    JqtSetObjProp(pd, "product", "P<&>\"'");
    JqtSetObjProp(pd, "server", "h]]>1");
    JqtAddListener(pd, w.handler());

    // Begins with a CDATA end and finishes with one that has extra brackets before it. The "&amp;"
    // must come back as those five characters, not as a single ampersand.
    const char16_t* hostile = u"]]> <b>&amp;\"'</b> ]]]]>";
    JqtLogResult r = JqtLogError(pd, bundle_.c_str(), "typed", hostile, 3, 1.25);
    EXPECT_EQ(r.errorKind, '-');
    // The hostile text goes in as an argument, not as the pattern, where its apostrophe would be
    // read as quoting.
    JqtTraceMin(pd, "x\"<y>.c", "f&g", 3, u"{0}", hostile);
    JqtTraceMin(pd, nullptr, nullptr, 0, u"ctl\u0001char");
    JqtReleaseObject(pd);

    std::string wrapped = dir_.path() + "/wrapped.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before xmllint opens it.
    std::ofstream(wrapped) << "<Log>\n" << outtest::ReadFile(file) << "</Log>\n";
    int rc = -1;
    std::string lint = outtest::Shell("xmllint --noout '" + wrapped + "' 2>&1", &rc);
    EXPECT_EQ(rc, 0) << lint << outtest::ReadFile(file);

    const std::string text = "]]> <b>&amp;\"'</b> ]]]]>";
    struct Probe {
        const char* xpath;
        std::string expected;
    };
    const Probe probes[] = {
        {"string(/Log/Message/TranslationInfo/Param[1])", text},
        {"string(/Log/Message/TranslationInfo/Param[2])", "3"},
        {"string(/Log/Message/TranslationInfo/Param[3])", "1.25"},
        {"string(/Log/Message/LogText)", "ABC1234E " + text + " got 3 of 1.25"},
        {"string(/Log/Trace[1]/LogText)", text},
        {"string(/Log/Trace[1]/Source/@FileName)", "x\"<y>.c"},
        {"string(/Log/Trace[1]/Source/@Method)", "f&g"},
        {"string(/Log/Message/ProductId)", "P<&>\"'"},
        {"string(/Log/Message/Server)", "h]]>1"},
        {"string(/Log/Message/@Id)", "ABC1234E"},
        // XML cannot carry a control character at all: it is replaced.
        {"string(/Log/Trace[2]/LogText)", "ctl\xEF\xBF\xBD" "char"},
    };
    for (const Probe& p : probes) {
        // The query stands in single quotes for the shell, so a probe must not contain one. The
        // exit code is not compared: a query without an answer gives empty text, which no probe
        // expects.
        std::string got = outtest::Shell("xmllint --xpath '" + std::string(p.xpath) + "' '" + wrapped + "' 2>/dev/null", &rc);
        if (!got.empty() && got.back() == '\n') got.pop_back();  // xmllint ends its answer with one
        EXPECT_EQ(got, p.expected) << p.xpath;
    }
}

// Millis is the time for programs to read: a number in ASCII digits also
// where the default locale writes numbers in digits of its own.
TEST_F(Xml, millis_are_ascii_digits_whatever_the_default_locale) {
    outtest::LocaleGuard keep(uloc_getDefault());
    outtest::Wired w("jqt_filehandler");
    std::string file = dir_.path() + "/digits.xml";
    w.Set("fileName", file);
    w.Set("formatterName", "t.xml");
    // These records carry the clock's time, not kTime, so the value can only be checked to lie
    // between two readings.
    const double before = CxSystemTimeMillis();
    for (const char* locale : {"ar_EG", "fa_IR", "hi_IN@numbers=deva"}) {
        outtest::LocaleGuard::Set(locale);
        JqtTraceMin(w.logger(), nullptr, nullptr, 0, u"t");
    }
    const double after = CxSystemTimeMillis();
    std::string text = outtest::ReadFile(file);
    int records = 0;
    // The 8 added below is the length of Millis=" up to and including the quote. Digits are
    // asserted before std::stod, which throws on text it cannot read.
    for (size_t at = text.find("Millis=\""); at != std::string::npos; at = text.find("Millis=\"", at + 1)) {
        ++records;
        std::string millis = text.substr(at + 8, text.find('"', at + 8) - (at + 8));
        ASSERT_EQ(millis.find_first_not_of("0123456789"), std::string::npos) << millis;
        double value = std::stod(millis);
        EXPECT_GE(value, before);
        EXPECT_LE(value, after);
    }
    // Without this count the loop would also pass on a file with no records.
    EXPECT_EQ(records, 3) << text;
}

TEST(XmlEscaping, cdata_is_split_and_markup_is_escaped) {
    UCharBuffer buf{};
    // Each "]]>" is cut between the brackets and the ">": the section closes after "]]" and a new
    // one opens for ">". Both calls append to the same buffer, so the expected text is one string.
    JqtXmlAppendCData(&buf, u"a]]>b]]>");
    JqtXmlAppendEscaped(&buf, u"<&>\"'");
    EXPECT_EQ(Utf8(buf.data), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>&lt;&amp;&gt;&quot;&apos;");
    UCharBufferFree(&buf);
    EXPECT_STREQ(JqtXmlSeverityName(7000), "ERROR");
    EXPECT_STREQ(JqtXmlSeverityName(1000), "MAX");
    EXPECT_STREQ(JqtXmlSeverityName(1), "OTHER");
    EXPECT_FALSE(JqtIsFreeAttribute("product"));
    // The whole name has to match a reserved one; beginning with it is not enough.
    EXPECT_TRUE(JqtIsFreeAttribute("products"));
}
