// A piece of a record that finds no memory: the record is not written with
// the piece missing or empty, and the logging call answers ENOMEM. The pieces
// the toolkit makes in blocks of its own come from its allocation calls,
// which this program replaces: on demand they refuse blocks of one size on
// the calling thread, so one piece and no other finds no memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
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

const char* JqtGetPlatformErrStr(char kind, int32_t code) {
    if (kind != kCxRuntime && kind != kCxSystem) return nullptr;
    thread_local char text[512];
    const char* msg = strerror_r(static_cast<int>(code), text, sizeof text);
    if (msg != text) {
        std::strncpy(text, msg, sizeof text - 1);
        text[sizeof text - 1] = '\0';
    }
    return text;
}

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
