// A piece of a record that finds no memory: the record is not written with
// the piece missing or empty, and the logging call answers ENOMEM. The pieces
// the toolkit makes in blocks of its own come from its allocation calls,
// which this program replaces: on demand they refuse blocks of one size on
// the calling thread, so one piece and no other finds no memory.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CxError.h"
#include "fyrccl.h"
#include "held_objects.h"
#include "output_support.h"

namespace {

thread_local size_t t_refuseSize = 0;  // 0: refuse nothing
thread_local int t_refuseLeft = 0;     // refusals still to make (-1: any number)
thread_local int t_refused = 0;        // refusals made

bool Refuse(size_t size) {
    if (t_refuseSize == 0 || size != t_refuseSize || t_refuseLeft == 0) return false;
    if (t_refuseLeft > 0) --t_refuseLeft;
    ++t_refused;
    return true;
}

}  // namespace

// The toolkit's allocation calls, in place of its own (same contract).
namespace fyrccl {

void* CxMemAlloc(size_t size) { return size == 0 || Refuse(size) ? nullptr : std::malloc(size); }

void* CxMemCalloc(size_t count, size_t size) {
    return count == 0 || size == 0 || Refuse(count * size) ? nullptr : std::calloc(count, size);
}

void* CxMemRealloc(void* block, size_t size) { return size == 0 || Refuse(size) ? nullptr : std::realloc(block, size); }

void YelMemoryFree(void* block) { std::free(block); }

}  // namespace fyrccl

namespace {

// Refuses blocks of size bytes on this thread while alive, times times (-1:
// every one).
struct NoBlocksOf {
    explicit NoBlocksOf(size_t size, int times = -1) {
        t_refuseSize = size;
        t_refuseLeft = times;
        t_refused = 0;
    }
    ~NoBlocksOf() { t_refuseSize = 0; }
    NoBlocksOf(const NoBlocksOf&) = delete;
    NoBlocksOf& operator=(const NoBlocksOf&) = delete;
};

JqtLogResult Error(JqtObj* logger, const char* bundle, const char* key, ...) {
    va_list ap;
    va_start(ap, key);
    JqtLogResult r = JqtLogErrorVA(logger, bundle, key, ap);
    va_end(ap);
    return r;
}

class RecordPiecesNoMemory : public fyrtest::HeldObjectsTest {
  protected:
    void SetUp() override {
        bundle_ = outtest::MakeBundle(dir_.path(), "  one { \"ABC1234E {0}\" }\n"
                                                     "  amount { \"ABC1235E {0,number}\" }\n");
        CxError e{'-', 0};
        ASSERT_EQ(JqtOpenToolkit(nullptr, &e), 1);
    }
    // The logger `name` of class cls (level ALL) writing file through a
    // formatter of class fmt.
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
    std::string bundle_;
};

}  // namespace

// Each case makes one piece find no memory: a separator beyond ASCII (its
// converted copy), a stamp written as XML (its converted copy), a number
// parameter too long for the formatting's own room. The record with the
// piece missing is not written, and the call says why; with memory back the
// same record is written whole.
TEST_F(RecordPiecesNoMemory, a_piece_without_memory_leaves_out_the_record_and_gives_enomem) {
    std::string wideSeparator;
    for (int i = 0; i < 100; ++i) wideSeparator += "\xc3\xa9";  // 100 times e acute: 200 bytes
    const std::string product(150, 'p');
    struct Case {
        const char* name;
        const char* formatter;
        const char* key;
        size_t refused;      // the size of the piece's own block
        std::string shown;   // what the piece writes
    };
    const Case cases[] = {
        {"sep", "jqt_basicformatter", "one", 2 * wideSeparator.size() + 2, wideSeparator + "ABC1234E whole"},
        {"stamp", "jqt_xmlformatter", "one", 2 * product.size() + 2, "<ProductId>" + product + "</ProductId>"},
        // 1e300 written out in full: 301 digits.
        {"param", "jqt_xmlformatter", "amount", 2 * (301 + 1), "<Param><![CDATA[1" + std::string(300, '0') + "]]>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.path() + "/" + c.name + ".log";
        JqtObj* logger = Wire(c.name, "jqt_pdlogger", c.formatter, file);
        JqtSetObjProp(Get(std::string(c.name) + ".fmt"), "separator", wideSeparator.c_str());
        JqtSetObjProp(logger, "product", product.c_str());
        auto log = [&] {
            return std::string(c.key) == "amount" ? Error(logger, bundle_.c_str(), c.key, 1e300)
                                                  : Error(logger, bundle_.c_str(), c.key, u"whole");
        };
        ASSERT_EQ(log().errorKind, '-');
        const std::string before = outtest::ReadFile(file);
        JqtLogResult r{'-', 0, 0};
        {
            NoBlocksOf none(c.refused);
            r = log();
            EXPECT_GT(t_refused, 0) << "the piece took no block of its own";
        }
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_EQ(outtest::ReadFile(file), before) << "a record went out with a piece missing";
        EXPECT_EQ(log().errorKind, '-');
        const std::string after = outtest::ReadFile(file);
        ASSERT_GT(after.size(), before.size());
        EXPECT_NE(after.find(c.shown, before.size()), std::string::npos) << after.substr(before.size());
    }
}

// Stamps written once per output go out with the first record written: one
// left out for want of memory leaves them due for the next.
TEST_F(RecordPiecesNoMemory, once_only_stamps_of_a_record_left_out_stay_due) {
    const std::string file = dir_.path() + "/once.xml";
    JqtObj* logger = Wire("once", "jqt_pdlogger", "jqt_xmlformatter", file);
    JqtSetObjProp(Get("once.fmt"), "singleProduct", "true");
    const std::string product(150, 'p');
    JqtSetObjProp(logger, "product", product.c_str());
    {
        NoBlocksOf none(2 * product.size() + 2);  // the stamp's converted copy
        EXPECT_EQ(Error(logger, bundle_.c_str(), "one", u"lost").errorCode, ENOMEM);
        EXPECT_GT(t_refused, 0);
    }
    EXPECT_EQ(Error(logger, bundle_.c_str(), "one", u"first").errorKind, '-');
    EXPECT_EQ(Error(logger, bundle_.c_str(), "one", u"second").errorKind, '-');
    const std::string text = outtest::ReadFile(file);
    const size_t stamp = text.find("<ProductId>" + product + "</ProductId>");
    ASSERT_NE(stamp, std::string::npos) << text;
    EXPECT_LT(stamp, text.find("<Message"));
    EXPECT_EQ(text.find("<ProductId>", stamp + 1), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);
}

// A file name whose base ends in a digit is written with "_" after the
// digit. When the guarded name finds no memory part-way, the handler has no
// name: the logging call answers ENOMEM, and nothing goes to a file of
// another name (the "_" and extension alone made "_.log", in the current
// directory).
TEST_F(RecordPiecesNoMemory, a_file_name_that_cannot_be_guarded_is_no_name) {
    JqtObj* logger = Wire("app", "jqt_basiclogger", "jqt_basicformatter", dir_.path() + "/first.log");
    JqtObj* out = Get("app.out");
    const std::string name = dir_.path() + "/app2.log";
    {
        NoBlocksOf none(1024, 1);  // the guarded name's first block
        JqtSetObjProp(out, "fileName", name.c_str());
        EXPECT_EQ(t_refused, 1);
    }
    JqtLogResult r = Error(logger, bundle_.c_str(), "one", u"lost");
    EXPECT_EQ(r.errorKind, 'p');
    EXPECT_EQ(r.errorCode, ENOMEM);
    EXPECT_FALSE(outtest::Exists(dir_.path() + "/app2_.log"));
    // Set again with memory back, the name is the guarded one.
    JqtSetObjProp(out, "fileName", name.c_str());
    EXPECT_EQ(Error(logger, bundle_.c_str(), "one", u"kept").errorKind, '-');
    EXPECT_NE(outtest::ReadFile(dir_.path() + "/app2_.log").find("ABC1234E kept"), std::string::npos);
}

namespace {

// The fixture's logger `name` (a basic logger) and its file, with its
// bundle's keys of the given sizes.
class TextlessRecords : public RecordPiecesNoMemory {
  protected:
    void SetUp() override {
        RecordPiecesNoMemory::SetUp();
        // Texts of lengths no other block of the call has: 200 units plain,
        // 215 with the number 7 put in.
        bundle_ = outtest::MakeBundle(dir_.path(), "  one { \"ABC1234E {0}\" }\n"
                                                     "  six { \"ABCDEF123E {0}\" }\n"
                                                     "  plain { \"ABC1236E " + std::string(191, 'p') + "\" }\n"
                                                     "  counted { \"ABC1237E {0,number} " + std::string(204, 'c') +
                                                     "\" }\n");
    }
};

}  // namespace

// The formatted text of a message is a block of its own, whether the text
// is copied as it stands, put together from its pieces, or formatted by
// ICU. One that finds no memory is not taken for the empty text: the record
// is not written without its text, and the call answers ENOMEM.
TEST_F(TextlessRecords, a_message_text_without_memory_leaves_out_the_record) {
    const std::u16string arg(150, u'w');
    struct Case {
        const char* key;
        size_t units;  // the formatted text's length
    };
    const Case cases[] = {{"one", 9 + 150}, {"plain", 200}, {"counted", 215}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string file = dir_.path() + "/" + c.key + ".log";
        JqtObj* logger = Wire(c.key, "jqt_basiclogger", "jqt_basicformatter", file);
        auto log = [&] {
            return std::string(c.key) == "counted" ? Error(logger, bundle_.c_str(), c.key, 7.0)
                                                   : Error(logger, bundle_.c_str(), c.key, arg.c_str());
        };
        ASSERT_EQ(log().errorKind, '-');
        const std::string before = outtest::ReadFile(file);
        JqtLogResult r{'-', 0, 0};
        {
            NoBlocksOf none(2 * (c.units + 1));
            r = log();
            EXPECT_GT(t_refused, 0) << "the text took no block of its own";
        }
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_EQ(r.formatStatus, U_MEMORY_ALLOCATION_ERROR);
        EXPECT_EQ(outtest::ReadFile(file), before) << "a record went out without its text";
    }
}

// The identifier a record shows (XML Id, trace id field) is recognised in
// its text and copied for the record. A copy that finds no memory is not
// taken for a message without one ("None", an empty field).
TEST_F(TextlessRecords, an_identifier_without_memory_leaves_out_the_record) {
    for (const char* fmt : {"jqt_xmlformatter", "jqt_keshtraceformatter"}) {
        SCOPED_TRACE(fmt);
        const std::string name = std::string("id.") + fmt;
        const std::string file = dir_.path() + "/" + name + ".log";
        JqtObj* logger = Wire(name, "jqt_basiclogger", fmt, file);
        ASSERT_EQ(Error(logger, bundle_.c_str(), "six", u"whole").errorKind, '-');
        const std::string before = outtest::ReadFile(file);
        ASSERT_NE(before.find("ABCDEF123E"), std::string::npos);
        JqtLogResult r{'-', 0, 0};
        {
            NoBlocksOf none(sizeof "ABCDEF123E");
            r = Error(logger, bundle_.c_str(), "six", u"lost");
            EXPECT_GT(t_refused, 0);
        }
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_EQ(outtest::ReadFile(file), before) << "a record went out without its identifier";
    }
}

// A message-id filter whose record's identifier finds no memory knows no
// identifier to judge by: it neither passes a record it would block nor
// drops one it would pass in silence. The record is left out and the call
// answers ENOMEM.
TEST_F(TextlessRecords, a_filter_without_the_identifier_leaves_out_the_record_and_says_why) {
    struct Case {
        const char* mode;
        const char* ids;
    };
    // The identifier passes both filters.
    const Case cases[] = {{"BLOCK", "XYZ*"}, {"PASSTHRU", "ABCDEF*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string name = std::string("filtered.") + c.mode;
        const std::string file = dir_.path() + "/" + name + ".log";
        Wire(name, "jqt_basiclogger", "jqt_basicformatter", file);
        JqtObj* filter = Get(name + ".ids", "jqt_msgidfilter");
        JqtSetObjProp(filter, "mode", c.mode);
        JqtSetObjProp(filter, "msgIds", c.ids);
        JqtSetObjProp(filter, "listenerNames", (name + ".out").c_str());
        JqtObj* logger = Get(name);
        JqtSetObjProp(logger, "listenerNames", (name + ".ids").c_str());
        ASSERT_EQ(Error(logger, bundle_.c_str(), "six", u"passes").errorKind, '-');
        const std::string before = outtest::ReadFile(file);
        ASSERT_NE(before.find("ABCDEF123E passes"), std::string::npos);
        JqtLogResult r{'-', 0, 0};
        {
            NoBlocksOf none(sizeof "ABCDEF123E");
            r = Error(logger, bundle_.c_str(), "six", u"unknown");
            EXPECT_GT(t_refused, 0);
        }
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_EQ(outtest::ReadFile(file), before);
        // With memory back the same record is judged by its identifier.
        EXPECT_EQ(Error(logger, bundle_.c_str(), "six", u"again").errorKind, '-');
        EXPECT_NE(outtest::ReadFile(file).find("ABCDEF123E again"), std::string::npos);
    }
}

// The language a formatter writes in is the event's while it formats: the
// formatter's locale is copied onto the event, and from it onto the message.
// A copy that finds no memory would leave the text in the default language
// (here the root text): the record is left out instead.
TEST_F(TextlessRecords, a_formatter_locale_without_memory_leaves_out_the_record) {
    // Given as a tag, the locale is copied as given onto the event and as
    // ICU's id onto the message: blocks of two sizes.
    const std::string tag = "de-DE-u-co-phonebk";
    UErrorCode st = U_ZERO_ERROR;
    char id[ULOC_FULLNAME_CAPACITY];
    uloc_forLanguageTag(tag.c_str(), id, sizeof id, nullptr, &st);
    ASSERT_TRUE(U_SUCCESS(st));
    ASSERT_NE(std::strlen(id), tag.size());
    const std::string file = dir_.path() + "/de.log";
    JqtObj* logger = Wire("de", "jqt_basiclogger", "jqt_basicformatter", file);
    JqtSetObjProp(Get("de.fmt"), "locale", tag.c_str());
    ASSERT_EQ(Error(logger, FYRCCL_TEST_BUNDLE, "greeting", u"Welt").errorKind, '-');
    const std::string before = outtest::ReadFile(file);
    ASSERT_NE(before.find("Hallo Welt"), std::string::npos) << before;
    for (size_t copy : {tag.size() + 1, std::strlen(id) + 1}) {
        SCOPED_TRACE(copy);
        JqtLogResult r{'-', 0, 0};
        {
            NoBlocksOf none(copy);
            r = Error(logger, FYRCCL_TEST_BUNDLE, "greeting", u"world");
            EXPECT_GT(t_refused, 0);
        }
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_EQ(outtest::ReadFile(file), before) << "a record went out in another language";
    }
    EXPECT_EQ(Error(logger, FYRCCL_TEST_BUNDLE, "greeting", u"wieder").errorKind, '-');
    EXPECT_NE(outtest::ReadFile(file).find("Hallo wieder"), std::string::npos);
}

// A file name is split into directory, base name and extension, each its
// own block. A piece that finds no memory is no name: the handler's opens
// answer ENOMEM, and nothing goes to a file of another name (without its
// extension, or in the current directory).
TEST_F(TextlessRecords, a_file_name_whose_pieces_find_no_memory_is_no_name) {
    const std::string dir = dir_.path() + "/a_directory_of_its_own_length";
    const std::string base(53, 'b'), ext(37, 'e');
    const std::string name = dir + "/" + base + "." + ext;
    struct Case {
        const char* piece;
        size_t size;
    };
    const Case cases[] = {{"extension", ext.size() + 1}, {"directory", dir.size() + 1}, {"base", base.size() + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.piece);
        const std::string handler = std::string("named.") + c.piece;
        JqtObj* logger = Wire(handler, "jqt_basiclogger", "jqt_basicformatter", dir_.path() + "/first.log");
        JqtObj* out = Get(handler + ".out");
        {
            NoBlocksOf none(c.size, 1);
            JqtSetObjProp(out, "fileName", name.c_str());
            EXPECT_EQ(t_refused, 1);
        }
        JqtLogResult r = Error(logger, bundle_.c_str(), "one", u"lost");
        EXPECT_EQ(r.errorKind, 'p');
        EXPECT_EQ(r.errorCode, ENOMEM);
        EXPECT_FALSE(outtest::Exists(dir + "/" + base));
        EXPECT_FALSE(outtest::Exists(base + "." + ext));  // the current directory
        std::remove((dir + "/" + base).c_str());
        std::remove((base + "." + ext).c_str());
        // Set again with memory back, the name is whole.
        JqtSetObjProp(out, "fileName", name.c_str());
        EXPECT_EQ(Error(logger, bundle_.c_str(), "one", u"kept").errorKind, '-');
        EXPECT_NE(outtest::ReadFile(name).find("ABC1234E kept"), std::string::npos);
        JqtSetObjProp(out, "fileName", (dir_.path() + "/first.log").c_str());
        std::remove(name.c_str());
    }
}
