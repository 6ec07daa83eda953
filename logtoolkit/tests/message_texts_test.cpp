// Messages and the texts made from them: the identifier that filters decide
// by and formatters print is the message's own, never text a caller
// inserted; a catalogue text that cannot be formatted is reported; and texts
// made from values or read from a settings file (typed properties, message
// parameters, escaped characters) come back whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdarg>
#include <string>
#include <vector>

#include "JqtObj.h"
#include "JqtParm.h"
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

// A choice sub-message nested depth levels deep.
std::string Nested(int depth) {
    std::string p = "x";
    for (int i = 0; i < depth; ++i) p = "{0,choice,0#" + p + "}";
    return p;
}

class MessageTexts : public fyrtest::HeldObjectsTest {
  protected:
    void SetUp() override {
        bundle_ = outtest::MakeBundle(dir_.path(),
                                      "  own { \"ABC1234E {0} failed\" }\n"
                                      "  lead { \"{0} failed to log in\" }\n"
                                      "  part { \"ABC12{0} failed\" }\n"
                                      "  unbalanced { \"ABC1234E {0\" }\n"
                                      "  badtype { \"ABC1234E {0,nosuchtype}\" }\n"
                                      "  deep { \"" + Nested(65) + "\" }\n"
                                      "  empty { \"\" }\n");
        CxError e{'-', 0};
        ASSERT_EQ(JqtOpenToolkit(nullptr, &e), 1);
    }
    std::string bundle_;
};

}  // namespace

// Two loggers write XML and trace records: a problem-determination logger,
// which stamps the identifier before its filter blocks information and
// warning identifiers ("*W *I"), and a basic logger, whose records the
// formatters identify themselves. An error whose inserted text merely looks
// like an identifier (a user name "ADM0001I") is neither dropped by the
// filter nor shown under that id, while the message's own identifier counts.
TEST_F(MessageTexts, inserted_text_never_becomes_the_message_id) {
    const std::string xml = dir_.path() + "/out.xml", trc = dir_.path() + "/out.trc";
    Get("x.fmt", "jqt_xmlformatter");
    Get("t.fmt", "jqt_keshtraceformatter");
    JqtObj* x = Get("x.out", "jqt_filehandler");
    JqtSetObjProp(x, "fileName", xml.c_str());
    JqtSetObjProp(x, "formatterName", "x.fmt");
    JqtObj* t = Get("t.out", "jqt_filehandler");
    JqtSetObjProp(t, "fileName", trc.c_str());
    JqtSetObjProp(t, "formatterName", "t.fmt");
    JqtObj* f = Get("blocks", "jqt_msgidfilter");
    JqtSetObjProp(f, "listenerNames", "x.out t.out");
    JqtObj* pd = Get("pd", "jqt_pdlogger");
    JqtSetObjProp(pd, "listenerNames", "blocks");
    JqtObj* plain = Get("plain", "jqt_basiclogger");
    JqtSetObjProp(plain, "listenerNames", "x.out t.out");

    struct Case {
        const char* key;
        const char16_t* insert;
        const char* shown;  // the trace record's message text
        const char* id;     // the XML record's Id ("None": no identifier)
    };
    const Case cases[] = {
        {"lead", u"ADM0001I", "ADM0001I failed to log in", "None"},
        {"lead", u"XYZ999W x", "XYZ999W x failed to log in", "None"},
        {"part", u"34I", "ABC1234I failed", "None"},
        {"own", u"ADM0001I", "ABC1234E ADM0001I failed", "ABC1234E"},
    };
    for (JqtObj* l : {pd, plain}) {
        JqtSetObjProp(l, "level", "ALL");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l == pd ? "pd: " : "plain: ") + c.shown);
            EXPECT_EQ(Error(l, bundle_.c_str(), c.key, c.insert).errorKind, '-');
            std::string xmlText = outtest::ReadFile(xml), trcText = outtest::ReadFile(trc);
            const size_t last = xmlText.rfind("<Message Id=");
            ASSERT_NE(last, std::string::npos);
            const std::string record = xmlText.substr(last);
            EXPECT_EQ(record.rfind(std::string("<Message Id=\"") + c.id + "\"", 0), 0u) << record;
            // The trace record ends with its id field (empty without one),
            // then the text.
            const std::string id = c.id == std::string("None") ? "" : c.id;
            const std::string tail = " - " + id + " - " + c.shown + "\n";
            ASSERT_GE(trcText.size(), tail.size());
            EXPECT_EQ(trcText.substr(trcText.size() - tail.size()), tail) << trcText;
        }
    }
    // The message's own identifier still decides.
    JqtSetObjProp(f, "msgIds", "*E");
    size_t before = outtest::ReadFile(trc).size();
    Error(pd, bundle_.c_str(), "own", u"x");
    EXPECT_EQ(outtest::ReadFile(trc).size(), before);
}

// A catalogue text the message formatting cannot read loses the record's
// text; the caller learns so from the format status, as for a missing key,
// instead of a result that says all went well. A text that is empty formats
// to nothing without a failure.
TEST_F(MessageTexts, unreadable_catalogue_text_is_reported) {
    const std::string log = dir_.path() + "/out.log";
    JqtObj* h = Get("b.out", "jqt_filehandler");
    JqtSetObjProp(h, "fileName", log.c_str());
    JqtObj* l = Get("b", "jqt_basiclogger");
    JqtSetObjProp(l, "level", "ALL");
    JqtSetObjProp(l, "listenerNames", "b.out");
    for (const char* key : {"unbalanced", "badtype", "deep", "no_such_key"}) {
        for (int again = 0; again < 2; ++again) {  // also once the thread keeps the text
            JqtLogResult r = Error(l, bundle_.c_str(), key, u"x");
            EXPECT_EQ(r.errorKind, '-') << key;
            EXPECT_GT(r.formatStatus, 0) << key;
        }
    }
    const char16_t* none = nullptr;
    EXPECT_GT(Error(l, bundle_.c_str(), "own", none).formatStatus, 0);
    for (const char* key : {"own", "empty"}) EXPECT_EQ(Error(l, bundle_.c_str(), key, u"x").formatStatus, 0) << key;
}

// A properties file writes a character beyond U+FFFF as two \u escapes,
// one per UTF-16 unit, as such files are written; the setting holds the
// character's UTF-8, not two halves that are no UTF-8 at all. An escape that
// opens no pair is still written as it stands.
TEST(SettingsFile, escaped_pairs_in_settings_become_one_character) {
    fyrccl::JqtCloseToolkit();
    fyrtest::TempDir dir;
    const std::string props = dir.Write("pairs.properties",
                                        "pd.className=jqt_pdlogger\n"
                                        "pd.product=a\\uD83D\\uDE00b\n"
                                        "pd.component=\\ud83d\\\n   \\ude00\n"
                                        "pd.client=\\uD83D\\uD83D\\uDE00\n"
                                        "pd.server=\\uD83Dx\\uDE00\n"
                                        "pd.organization=\\uD83D\n");
    CxError e{'-', 0};
    ASSERT_EQ(JqtOpenToolkit(props.c_str(), &e), 1);
    JqtObj* pd = JqtGetObject("pd", nullptr);
    ASSERT_NE(pd, nullptr);
    const std::string emoji = "\xF0\x9F\x98\x80", lead = "\xED\xA0\xBD", trail = "\xED\xB8\x80";
    const struct {
        const char* name;
        std::string value;
    } cases[] = {
        {"product", "a" + emoji + "b"},  {"component", emoji},          {"client", lead + emoji},
        {"server", lead + "x" + trail}, {"organization", lead},
    };
    for (const auto& c : cases) {
        char* v = JqtGetObjProp(pd, c.name, nullptr);
        EXPECT_EQ(std::string(v ? v : "(null)"), c.value) << c.name;
        YelMemoryFree(v);
    }
    fyrccl::locked::JqtReleaseObject(pd);
    fyrccl::JqtCloseToolkit();
}

// Numbers of any magnitude stored as typed properties read back as stored,
// and a parameter's text comes back whole, with its last character intact.
TEST_F(MessageTexts, typed_values_come_back_whole_at_any_length) {
    JqtObj* o = Get("values", "jqt_basiclogger");
    ASSERT_NE(o, nullptr);
    for (double d : {DBL_MAX, -DBL_MAX, 1e300, -1.5e200, 123.5}) {
        SCOPED_TRACE(d);
        fyrccl::JqtSetObjPropDouble(o, "d", d);
        bool found = false;
        EXPECT_DOUBLE_EQ(fyrccl::JqtGetObjPropDouble(o, "d", &found), d);
        EXPECT_TRUE(found);
    }
    for (float v : {FLT_MAX, -FLT_MAX}) {
        fyrccl::JqtSetObjPropFloat(o, "f", v);
        EXPECT_FLOAT_EQ(fyrccl::JqtGetObjPropFloat(o, "f", nullptr), v);
    }
    for (size_t n : {size_t{0}, size_t{254}, size_t{255}, size_t{300}, size_t{100000}}) {
        std::string text = std::string(n, 'a') + "\xF0\x9F\x98\x80" + "z";
        JqtParm p{};
        p.type = kJqtParmText;
        p.value.s = text.data();
        char* out = fyrccl::JqtParmToText(&p);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), text) << n;
        fyrccl::YelMemoryFree(out);
    }
}

// A translation is read from a file the program does not control, and may
// ask for more arguments than the call passes or for another kind of
// argument (a text where the call passes a number). The call's arguments are
// those of the bundle's root text: a translation that reads them otherwise
// is not used; the record carries the root text, formatted from what the
// call passed, in the plain and the XML record alike. A translation that
// reads the same arguments in another order, or fewer of them, is used,
// while the XML parameters remain the call's arguments. A translation the
// formatting refuses (a broken placeholder, an unknown type or style) gives
// way to the root text rather than leave the record without a text.
TEST(Translations, a_translation_never_reads_arguments_the_call_did_not_pass) {
    fyrccl::JqtCloseToolkit();
    fyrtest::TempDir dir;
    dir.Write("root.txt",
              "root {\n"
              "  extra { \"ABC0001I Hello {0}\" }\n"
              "  astext { \"ABC0002I {0,number,integer} items\" }\n"
              "  asnumber { \"ABC0003I user {0}\" }\n"
              "  asdate { \"ABC0004I took {0,number,#.#} s\" }\n"
              "  reordered { \"ABC0005I {0} has {1,number,integer}\" }\n"
              "  fewer { \"ABC0006I {0} and {1}\" }\n"
              "  broken { \"ABC0007I {0} broken\" }\n"
              "  cut { \"ABC0008I {0} cut\" }\n"
              "  badstyle { \"ABC0009I {0,number} styled\" }\n"
              "}\n");
    dir.Write("de.txt",
              "de {\n"
              "  extra { \"ABC0001I Hallo {0} und {1} und {2}\" }\n"
              "  astext { \"ABC0002I {0} Stueck\" }\n"
              "  asnumber { \"ABC0003I Benutzer {0,number}\" }\n"
              "  asdate { \"ABC0004I am {0,date}\" }\n"
              "  reordered { \"ABC0005I {1,number,integer} bei {0}\" }\n"
              "  fewer { \"ABC0006I nur {1}\" }\n"
              "  broken { \"{0,foo}\" }\n"
              "  cut { \"ABC0008I {0\" }\n"
              "  badstyle { \"ABC0009I {0,number,0.0.0}\" }\n"
              "}\n");
    const std::string cmd = "genrb -q -e UTF-8 -d '" + dir.path() + "' '" + dir.path() + "/root.txt' '" +
                            dir.path() + "/de.txt' > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string log = dir.path() + "/out.log", xml = dir.path() + "/out.xml";
    const std::string props = dir.Write("t.properties",
                                        "tr.className=jqt_basiclogger\n"
                                        "tr.level=ALL\n"
                                        "tr.listenerNames=tr.plain tr.xml\n"
                                        "tr.plain.className=jqt_filehandler\n"
                                        "tr.plain.fileName=" + log + "\n"
                                        "tr.plain.formatterName=tr.pfmt\n"
                                        "tr.pfmt.className=jqt_basicformatter\n"
                                        "tr.pfmt.locale=de\n"
                                        "tr.xml.className=jqt_filehandler\n"
                                        "tr.xml.fileName=" + xml + "\n"
                                        "tr.xml.formatterName=tr.xfmt\n"
                                        "tr.xfmt.className=jqt_xmlformatter\n"
                                        "tr.xfmt.locale=de\n");
    CxError e{'-', 0};
    ASSERT_EQ(JqtOpenToolkit(props.c_str(), &e), 1);
    JqtObj* logger = JqtGetObject("tr", nullptr);
    ASSERT_NE(logger, nullptr);
    const std::string bundle = dir.path() + "/";
    const char16_t* user = u"Welt";
    struct Case {
        const char* key;
        const char* text;   // end of the plain record
        const char* param;  // first XML parameter, if any
    } cases[] = {
        {"extra", "ABC0001I Hello Welt", "Welt"},
        {"astext", "ABC0002I 7 items", "7"},
        {"asnumber", "ABC0003I user Welt", "Welt"},
        {"asdate", "ABC0004I took 2,5 s", "2.5"},
        {"reordered", "ABC0005I 7 bei Welt", "Welt"},
        {"fewer", "ABC0006I nur 7", "Welt"},  // the call still passed it
        {"broken", "ABC0007I Welt broken", "Welt"},
        {"cut", "ABC0008I Welt cut", "Welt"},
        {"badstyle", "ABC0009I 2,5 styled", "2.5"},
    };
    for (int again = 0; again < 2; ++again) {  // also once the thread keeps the text
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            JqtLogResult r{};
            if (std::string(c.key) == "astext") r = Error(logger, bundle.c_str(), c.key, int32_t{7});
            else if (std::string(c.key) == "asdate" || std::string(c.key) == "badstyle")
                r = Error(logger, bundle.c_str(), c.key, 2.5);
            else if (std::string(c.key) == "reordered") r = Error(logger, bundle.c_str(), c.key, user, int32_t{7});
            else if (std::string(c.key) == "fewer") r = Error(logger, bundle.c_str(), c.key, user, u"7");
            else r = Error(logger, bundle.c_str(), c.key, user);
            EXPECT_EQ(r.formatStatus, 0);
            const std::vector<std::string> lines = outtest::Lines(outtest::ReadFile(log));
            ASSERT_FALSE(lines.empty());
            const std::string& last = lines.back();
            EXPECT_NE(last.find(c.text), std::string::npos) << last;
            if (c.param == nullptr) continue;
            const std::string x = outtest::ReadFile(xml);
            const size_t at = x.rfind("<TranslationInfo");
            ASSERT_NE(at, std::string::npos);
            EXPECT_EQ(x.find(std::string("<Param><![CDATA[") + c.param + "]]></Param>", at) != std::string::npos,
                      true)
                << x.substr(at);
        }
    }
    fyrccl::locked::JqtReleaseObject(logger);
    fyrccl::JqtCloseToolkit();
}
