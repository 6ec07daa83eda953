// Translatable messages through a genrb-built bundle, and parameters.
#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/uloc.h>
#include <unicode/umsg.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "CxUString.h"
#include "JqtI18Msg.h"
#include "JqtParm.h"
#include "test_support.h"

using namespace fyrccl;

namespace {

// Formats message with the given arguments; "(null)" when there is no text.
std::string Format(JqtI18Msg* m, ...) {
    va_list args;
    va_start(args, m);
    UChar* text = JqtI18MsgFormat(m, args);
    va_end(args);
    if (text == nullptr) return "(null)";
    char* bytes = CxUStringDupUCharToStr(text);
    std::string out = bytes;
    YelMemoryFree(bytes);
    YelMemoryFree(text);
    return out;
}

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = uloc_getDefault();
        UErrorCode st = U_ZERO_ERROR;
        uloc_setDefault("en_US", &st);
        ucal_setDefaultTimeZone(u"UTC", &st);
    }
    void TearDown() override {
        UErrorCode st = U_ZERO_ERROR;
        uloc_setDefault(saved_.c_str(), &st);
    }
    std::string saved_;
};

}  // namespace

TEST_F(MessagesTest, bundle_messages_format_numbers_and_dates) {
    JqtI18Msg* m = JqtI18MsgCreate(FYRCCL_TEST_BUNDLE, "count", nullptr);
    EXPECT_EQ(Format(m, int32_t{1234567}, u"queue A"), "KLM0042I Counted 1,234,567 items in queue A");
    EXPECT_EQ(m->status, 0);
    JqtI18MsgFree(m);

    m = JqtI18MsgCreate(FYRCCL_TEST_BUNDLE, "when", nullptr);
    // 2024-02-29 13:45:10 UTC
    EXPECT_EQ(Format(m, 1709214310000.0, 2.5), "Run at 2024-02-29 13:45 took 2.5 s");
    JqtI18MsgFree(m);
}

TEST_F(MessagesTest, the_message_locale_picks_the_translation) {
    JqtI18Msg* m = JqtI18MsgCreate(FYRCCL_TEST_BUNDLE, "count", nullptr);
    JqtI18MsgSetLocale(m, "de");
    EXPECT_EQ(Format(m, int32_t{1234567}, u"Q"), "KLM0042I 1.234.567 Eintr\xC3\xA4ge in Q gez\xC3\xA4hlt");
    // A key only the root has falls back to it.
    JqtI18Msg* g = JqtI18MsgCreate(FYRCCL_TEST_BUNDLE, "plain", nullptr);
    JqtI18MsgSetLocale(g, "de");
    EXPECT_EQ(Format(g), "ABCD123W plain text");
    JqtI18MsgFree(g);
    JqtI18Msg* copy = JqtI18MsgCopy(m);
    JqtI18MsgFree(copy);
    EXPECT_STREQ(m->locale, "de");
    EXPECT_EQ(Format(m, int32_t{1}, u"Q"), "KLM0042I 1 Eintr\xC3\xA4ge in Q gez\xC3\xA4hlt");
    JqtI18MsgFree(m);
}

TEST_F(MessagesTest, missing_key_or_bundle_leaves_the_icu_status) {
    JqtI18Msg* m = JqtI18MsgCreate(FYRCCL_TEST_BUNDLE, "no_such_key", nullptr);
    EXPECT_EQ(Format(m), "(null)");
    EXPECT_EQ(m->status, U_MISSING_RESOURCE_ERROR);
    JqtI18MsgFree(m);
    m = JqtI18MsgCreate("/nonexistent/dir/fyrccl_no_bundle", "greeting", nullptr);
    EXPECT_EQ(Format(m, u"x"), "(null)");
    EXPECT_GT(m->status, 0);
    JqtI18MsgFree(m);
}

TEST_F(MessagesTest, a_bundle_path_falls_back_to_its_last_component) {
    // The directory does not exist; ICU finds the last component in its own
    // data path, here pointed at the test bundles' parent.
    std::string dir = FYRCCL_TEST_BUNDLE;
    std::string parent = dir.substr(0, dir.rfind('/'));
    std::string leaf = dir.substr(dir.rfind('/') + 1);
    u_setDataDirectory(parent.c_str());
    JqtI18Msg* m = JqtI18MsgCreate(("C:\\no\\such\\dir\\" + leaf).c_str(), "greeting", nullptr);
    EXPECT_EQ(Format(m, u"there"), "Hello there");
    JqtI18MsgFree(m);
}

TEST_F(MessagesTest, trace_patterns_format_twice_from_one_argument_list) {
    JqtI18Msg* m = JqtI18MsgCreate(nullptr, nullptr, u"{0} then {1,number,integer}");
    auto twice = [m](const UChar* first, ...) {
        va_list args;
        va_start(args, first);
        UChar* a = JqtI18MsgFormat(m, args);
        UChar* b = JqtI18MsgFormat(m, args);
        va_end(args);
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
        if (a && b) {
            EXPECT_EQ(std::u16string(a), std::u16string(b));
        }
        YelMemoryFree(a);
        YelMemoryFree(b);
    };
    twice(nullptr, u"first", int32_t{7});
    EXPECT_EQ(Format(m, u"first", int32_t{7}), "first then 7");
    JqtI18MsgFree(m);
    JqtI18Msg* empty = JqtI18MsgCreate(nullptr, nullptr, u"");
    EXPECT_EQ(Format(empty), "(null)");
    EXPECT_EQ(empty->status, 0);
    JqtI18MsgFree(empty);
    JqtI18Msg* nothing = JqtI18MsgCreate(nullptr, nullptr, nullptr);
    EXPECT_EQ(Format(nothing), "(null)");
    JqtI18MsgFree(nothing);
}

namespace {

// Arguments in every pattern below: 0 a text, 1 an integer, 2 a text.
std::u16string OursFor(const UChar* pattern, const char* locale, ...) {
    JqtI18Msg* m = JqtI18MsgCreate(nullptr, nullptr, pattern);
    JqtI18MsgSetLocale(m, locale);
    va_list args;
    va_start(args, locale);
    UChar* text = JqtI18MsgFormat(m, args);
    va_end(args);
    std::u16string out = text ? std::u16string(text) : u"(null)";
    YelMemoryFree(text);
    JqtI18MsgFree(m);
    return out;
}

std::u16string IcuFor(const UChar* pattern, const char* locale, ...) {
    UErrorCode st = U_ZERO_ERROR;
    UMessageFormat* f = umsg_open(pattern, -1, locale, nullptr, &st);
    UChar buf[1024];
    va_list args;
    va_start(args, locale);
    int32_t n = U_SUCCESS(st) ? umsg_vformat(f, buf, 1024, args, &st) : 0;
    va_end(args);
    umsg_close(f);
    return U_SUCCESS(st) && n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : u"(null)";
}

}  // namespace

// Common patterns are formatted without ICU's message format; the text must
// be ICU's to the unit, in every locale, also for patterns that go to ICU.
TEST_F(MessagesTest, message_texts_are_those_of_icu_message_format) {
    const UChar* patterns[] = {
        u"Record {1,number,integer} of the {0} run, formatted",
        u"{0}",
        u"{0}{1,number,integer}{2}",
        u"{1,number,integer} and {1,number,integer} of {0}",
        u"x {2} y {0} z {1,number,integer}",
        u"it''s {0} {1,number,integer}",       // quoting: ICU
        u"{ 0 } {1, number, integer}",           // blanks inside: ICU
        u"{0} {1,number} {2}",                   // a double: ICU reads it as such
    };
    const char* locales[] = {nullptr, "en_US", "de_DE", "fr_FR", "ar_EG", "hi_IN"};
    const int32_t numbers[] = {0, 7, -12345, 1234567, INT32_MIN, INT32_MAX};
    const UChar* texts[] = {u"", u"text with {braces}, 'quotes' and \u00e9"};
    for (const UChar* p : patterns) {
        bool isDouble = std::u16string(p).find(u"{1,number}") != std::u16string::npos;
        for (const char* loc : locales)
            for (int32_t n : numbers)
                for (const UChar* t : texts) {
                    std::u16string ours = isDouble ? OursFor(p, loc, t, static_cast<double>(n), t)
                                                   : OursFor(p, loc, t, n, t);
                    std::u16string icu = isDouble ? IcuFor(p, loc, t, static_cast<double>(n), t)
                                                  : IcuFor(p, loc, t, n, t);
                    EXPECT_EQ(ours, icu) << std::string(p, p + std::u16string(p).size()) << " " << (loc ? loc : "-")
                                         << " " << n;
                }
    }
    // A missing text is ICU's failure, and no text at all.
    EXPECT_EQ(OursFor(u"{0}", nullptr, static_cast<const UChar*>(nullptr)), u"(null)");
}

// Integers of every digit count and sign, in locales whose grouping starts
// late, groups unevenly, uses other digits or another minus: ICU's text.
TEST_F(MessagesTest, integers_of_every_length_are_those_of_icu) {
    const UChar* pattern = u"Record {1,number,integer} of the {0} run, formatted";
    const char* locales[] = {nullptr, "en_US", "es_ES", "pl_PL", "hi_IN", "de_CH", "sv_SE", "fa_IR", "ar_EG", "bn_BD"};
    std::vector<int32_t> numbers = {0, INT32_MIN, INT32_MAX, -1};
    for (int64_t p10 = 1; p10 <= 1000000000; p10 *= 10)
        for (int64_t n : {p10, 2 * p10 - 1, 10 * p10 - 1, 7 * p10 + 3})
            if (n <= INT32_MAX) {
                numbers.push_back(static_cast<int32_t>(n));
                numbers.push_back(static_cast<int32_t>(-n));
            }
    for (int round = 0; round < 2; ++round)  // the second round formats from what the first learned
        for (const char* loc : locales)
            for (int32_t n : numbers)
                EXPECT_EQ(OursFor(pattern, loc, u"x", n), IcuFor(pattern, loc, u"x", n)) << (loc ? loc : "-") << " " << n;
}

// A locale id from a settings file is outside input: ids ICU cannot read
// (some crash ICU while it builds a date format) format as the root locale,
// and well-formed ones keep their meaning.
TEST_F(MessagesTest, locale_ids_icu_cannot_read_format_as_the_root_locale) {
    const UChar* pattern = u"{0,date,full} {0,time} {1,number}";
    const UDate when = 1.5e12;
    const std::u16string root = IcuFor(pattern, "", when, 1234.5);
    const std::string long_id(300, 'a');
    for (const char* id : {"ade = passthru", "x = passthru", "ade  passthru", "ade=passthru", "@=",
                           "deRrepcladde", ".ERdRe;a.;;lcn_=a", long_id.c_str()})
        EXPECT_EQ(OursFor(pattern, id, when, 1234.5), root) << id;
    struct {
        const char* given;
        const char* same_as;
    } kept[] = {{"de", "de"},
                {"de_DE.UTF-8", "de_DE"},
                {"ja_JP@calendar=japanese", "ja_JP@calendar=japanese"},
                {"sr_Latn_RS", "sr_Latn_RS"},
                {"en_US_POSIX", "en_US_POSIX"}};
    for (const auto& k : kept) EXPECT_EQ(OursFor(pattern, k.given, when, 1234.5), IcuFor(pattern, k.same_as, when, 1234.5)) << k.given;
}

TEST_F(MessagesTest, copies_are_deep) {
    JqtI18Msg* m = JqtI18MsgCreate("b", "k", u"p");
    JqtI18MsgSetLocale(m, "fr");
    JqtParm p{};
    p.type = kJqtParmText;
    p.value.s = const_cast<char*>("text");
    JqtParmList::Append(JqtI18MsgGetParms(m), &p);
    m->status = 7;
    JqtI18Msg* c = JqtI18MsgCopy(m);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->locale, m->locale);
    EXPECT_STREQ(c->locale, "fr");
    EXPECT_EQ(c->status, 7);
    EXPECT_EQ(c->parms->count, 1);
    JqtI18MsgFree(c);
    EXPECT_STREQ(m->locale, "fr");
    EXPECT_STREQ(JqtParmList::ItemAt(m->parms, 0)->value.s, "text");
    JqtI18MsgSetLocale(m, nullptr);
    EXPECT_EQ(m->locale, nullptr);
    JqtI18MsgFree(m);
    EXPECT_EQ(JqtI18MsgCopy(nullptr), nullptr);
}

TEST(Parms, text_forms_and_equality) {
    JqtParm c{kJqtParmChar, {}};
    c.value.c = 'x';
    JqtParm i{kJqtParmInt, {}};
    i.value.i = -42;
    JqtParm f{kJqtParmFloat, {}};
    f.value.f = 1.5f;
    JqtParm d{kJqtParmDouble, {}};
    d.value.d = 2.0;
    JqtParm s{kJqtParmText, {}};
    s.value.s = const_cast<char*>("abc");
    JqtParm unknown{999, {}};
    const struct {
        JqtParm* p;
        const char* text;
    } forms[] = {{&c, "x"}, {&i, "-42"}, {&f, "1.500000"}, {&d, "2.000000"}, {&s, "abc"}};
    for (const auto& form : forms) {
        char* t = JqtParmToText(form.p);
        EXPECT_STREQ(t, form.text);
        YelMemoryFree(t);
    }
    EXPECT_EQ(JqtParmToText(&unknown), nullptr);
    JqtParm* s2 = JqtParmCopy(&s);
    EXPECT_TRUE(JqtParmEquals(&s, s2));
    EXPECT_NE(s2->value.s, s.value.s);
    JqtParmFree(s2);
    JqtParm i2 = i;
    i2.type = kJqtParmInt2;
    EXPECT_FALSE(JqtParmEquals(&i, &i2));
    EXPECT_TRUE(JqtParmEquals(nullptr, nullptr));
    EXPECT_FALSE(JqtParmEquals(&i, nullptr));
    EXPECT_FALSE(JqtParmEquals(&unknown, &unknown));
}

TEST(WriteUTextLine, writes_the_text_and_a_line_feed_and_leaves_the_stream_open) {
    fyrtest::TempDir dir;
    std::string path = dir.path() + "/out.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    JqtWriteUTextLine(f, u"first");
    JqtWriteUTextLine(f, u"second");
    EXPECT_EQ(std::fputs("tail", f), 1);
    std::fclose(f);
    f = std::fopen(path.c_str(), "r");
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "first\nsecond\ntail");
}

// Sub-messages nested a few levels format; nesting deeper than any message
// needs is refused before ICU's parser, which would run off the stack, and
// gives no text. Quoted braces do not count as nesting.
TEST_F(MessagesTest, deeply_nested_patterns_are_refused_not_parsed) {
    auto nested = [](int depth) {
        std::u16string p;
        for (int i = 0; i < depth; ++i) p += u"{0,choice,0#";
        p += u"x";
        return p + std::u16string(static_cast<size_t>(depth), u'}');
    };
    struct Case {
        std::u16string pattern;
        std::string text;
    } cases[] = {
        {nested(3), "x"},
        {nested(64), "x"},
        {nested(65), "(null)"},
        {nested(200000), "(null)"},
        {u"'" + std::u16string(100000, u'{') + u"' {0,choice,0#y}", std::string(100000, '{') + " y"},
        // An apostrophe ICU reads as closing a quote opened where only it
        // quotes (any apostrophe in a style, "'|" in a choice, "'#" in a
        // plural) is not the start of a new quote hiding what follows.
        {u"{0,number,'a}'}" + nested(200000), "(null)"},
        {u"{0,choice,0#'|a'}" + nested(200000), "(null)"},
        {u"{0,plural,other{'#a'}}" + nested(200000), "(null)"},
        {u"{0,number,'a}'} " + nested(3), "a}0 x"},
        {u"{0,choice,0#'|a'}" + nested(3), "|ax"},
    };
    for (const Case& c : cases) {
        JqtI18Msg* m = JqtI18MsgCreate(nullptr, nullptr, c.pattern.c_str());
        EXPECT_EQ(Format(m, int32_t{0}), c.text) << c.pattern.size();
        JqtI18MsgFree(m);
    }
}
