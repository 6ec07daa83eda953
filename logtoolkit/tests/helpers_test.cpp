// Error texts, memory, conversions, tokens, text buffers and pair tables.
#include <gtest/gtest.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "CxError.h"
#include "CxStr.h"
#include "CxStringBuff.h"
#include "CxStringPairs.h"
#include "CxUString.h"
#include "JqtStrings.h"
#include "UCharBuffer.h"

using namespace fyrccl;

namespace {

// Each token arrives as a heap copy that belongs to the caller, so it is released as soon as the
// vector holds its own.
std::vector<std::string> Tokens(const char* text, const char* delims) {
    std::vector<std::string> out;
    for (JqtStrTok t = JqtStrTokInit(text, delims); JqtStrTokHasMore(t); t = JqtStrTokAdvance(t)) {
        char* tok = JqtStrTokNext(t);
        out.emplace_back(tok);
        YelMemoryFree(tok);
    }
    return out;
}

// Goes by the stored length, not by a terminator, so a stray NUL byte would show up in a
// comparison. A buffer that was never filled, or was detached, has null data and reads as empty
// text.
std::string Bytes(const CxStringBuff& b) { return b.data ? std::string(b.data, b.length) : std::string(); }

}  // namespace

// Both 'p' and 'w' take the number as an errno value and must give the C library's own wording;
// '-' is the kind that stands for no error, so it has no text.
TEST(PlatformErrors, only_runtime_and_system_kinds_have_text) {
    EXPECT_EQ(JqtGetPlatformErrStr('-', 0), nullptr);
    EXPECT_EQ(JqtGetPlatformErrStr('x', 2), nullptr);
    ASSERT_NE(JqtGetPlatformErrStr('p', 2), nullptr);
    EXPECT_STREQ(JqtGetPlatformErrStr('p', 2), std::strerror(2));
    ASSERT_NE(JqtGetPlatformErrStr('w', 13), nullptr);
    EXPECT_STREQ(JqtGetPlatformErrStr('w', 13), std::strerror(13));
}

TEST(Memory, zero_sizes_give_null_and_realloc_keeps_the_block) {
    // Null is the answer to a zero size as well, so a caller that may ask for zero bytes cannot
    // take null alone as a sign of exhausted memory.
    EXPECT_EQ(CxMemAlloc(0), nullptr);
    EXPECT_EQ(CxMemCalloc(0, 4), nullptr);
    EXPECT_EQ(CxMemCalloc(4, 0), nullptr);
    void* b = CxMemAlloc(8);
    ASSERT_NE(b, nullptr);
    // The C library's realloc may free the block when asked for size 0; this one must not, or the
    // release that follows would free it twice.
    EXPECT_EQ(CxMemRealloc(b, 0), nullptr);
    YelMemoryFree(b);  // still ours: a failed resize leaves it
    YelMemoryFree(nullptr);
}

TEST(UnicodeCopies, round_trip_and_empty_text) {
    // Empty text still yields an allocated, terminated string. Null comes back for null input, so
    // the two stay distinguishable.
    UChar* empty = CxUStringDupStrToUChar("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    YelMemoryFree(empty);
    EXPECT_EQ(CxUStringDupStrToUChar(nullptr), nullptr);
    UChar* u = CxUStringDupStrToUChar("logger.name");
    UChar* dup = CxUStringDup(u);
    char* back = CxUStringDupUCharToStr(dup);
    EXPECT_STREQ(back, "logger.name");
    YelMemoryFree(u);
    YelMemoryFree(dup);
    YelMemoryFree(back);
}

// Plain texts are converted without the converter; every text must come
// out as the converter itself gives it, whichever way it went.
TEST(UnicodeCopies, every_text_converts_as_the_converter_does) {
    // The cases sit at the edges of the UTF-8 lengths: U+07FF is the last two-byte character,
    // U+0800 the first and U+FFFF the last of three bytes. U+1D11E takes a surrogate pair and four
    // bytes, and the lone halves have no valid encoding.
    const std::u16string texts[] = {u"", u"plain ascii ~", u"caf\u00e9 \u07ff", u"\u0800 \u20ac \uffff",
                                    u"clef \U0001D11E", u"lone \xd834 high", u"lone \xdd1e low", u"\u00e9"};
    for (const std::u16string& t : texts) {
        // u_austrcpy is given no size, so this array must hold the longest converted text with its
        // terminator; enlarge it before adding a longer case.
        char expected[64];
        u_austrcpy(expected, t.c_str());
        char* got = CxUStringDupUCharToStr(t.c_str());
        EXPECT_STREQ(got, expected) << t.size();
        YelMemoryFree(got);
    }
    // The last two are not valid UTF-8: 0xFF can occur in no sequence, and the other text stops
    // after two bytes of a three-byte one.
    const char* bytes[] = {"", "plain ascii ~", "caf\xc3\xa9", "bad \xff byte", "cut \xe2\x82"};
    for (const char* b : bytes) {
        UChar expected[64];
        u_uastrcpy(expected, b);
        UChar* got = CxUStringDupStrToUChar(b);
        // Wrapped in strings because comparing the bare pointers would compare addresses.
        EXPECT_EQ(std::u16string(got), std::u16string(expected)) << b;
        YelMemoryFree(got);
        // Appended after plain text, a text the fast way cannot take leaves
        // nothing of its own attempt behind.
        UCharBuffer buf{};
        UCharBufferAppendStr(&buf, "ab");
        UCharBufferAppendStr(&buf, b);
        EXPECT_EQ(std::u16string(buf.data), u"ab" + std::u16string(expected)) << b;
        UCharBufferFree(&buf);
    }
}

TEST(Tokenizer, walks_tokens_like_the_property_lists_need) {
    // A run of delimiters separates just once, and leading or trailing ones produce no empty
    // tokens.
    EXPECT_EQ(Tokens("  a  bb\tc \n", " \t\n"), (std::vector<std::string>{"a", "bb", "c"}));
    EXPECT_TRUE(Tokens(" \t ", " \t").empty());
    EXPECT_TRUE(Tokens("", " ").empty());
    EXPECT_TRUE(Tokens(nullptr, " ").empty());
    // With null or empty delimiters nothing separates the characters, yet the text is not taken
    // whole: each character becomes a token.
    EXPECT_EQ(Tokens("ab", nullptr), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Tokens("ab", ""), (std::vector<std::string>{"a", "b"}));
}

TEST(Join, skips_null_entries) {
    // The count passed below includes the null entry. That entry is dropped together with its
    // separator, giving "a, c" and not "a, , c".
    const char* texts[] = {"a", nullptr, "c"};
    char* j = JqtJoinStrings(3, texts, ", ");
    EXPECT_STREQ(j, "a, c");
    YelMemoryFree(j);
    j = JqtJoinStrings(3, texts, nullptr);
    EXPECT_STREQ(j, "ac");
    YelMemoryFree(j);
}

TEST(StringBuff, grows_by_doubling_once_past_the_first_block) {
    CxStringBuff b{};
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(CxStringBuffAppendChar(&b, 'x'));
    // 2000 characters and the terminator need 2001 bytes; 1024 is too small, so doubling ends at
    // 2048.
    EXPECT_EQ(b.length, 2000);
    EXPECT_EQ(b.capacity, 2048);
    // Shrinking cuts the capacity to length plus terminator. A second call has nothing left to
    // give back and reports that with false.
    EXPECT_TRUE(CxStringBuffShrink(&b));
    EXPECT_EQ(b.capacity, 2001);
    EXPECT_FALSE(CxStringBuffShrink(&b));
    CxStringBuffFree(&b);
    EXPECT_EQ(b.data, nullptr);
}

TEST(StringBuff, code_points_follow_the_31_bit_utf8_table) {
    // Most entries are the first or last value of a length: 0x7FF ends two bytes, 0x10000 starts
    // four, 0x200000 starts five, 0x7FFFFFFF ends six. Unicode itself stops at 0x10FFFF, so the
    // five and six byte forms exist only in the older table. As an example, 0xE9 splits into 00011
    // and 101001, giving 0xC0+0x03 = 0xC3 and 0x80+0x29 = 0xA9.
    struct Case {
        uint32_t cp;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {0x41, {0x41}},
        {0x7FF, {0xDF, 0xBF}},
        {0x800, {0xE0, 0xA0, 0x80}},
        {0xE9, {0xC3, 0xA9}},
        {0x10000, {0xF0, 0x90, 0x80, 0x80}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (const auto& c : cases) {
        CxStringBuff b{};
        ASSERT_TRUE(CxStringBuffAppendCodePoint(&b, c.cp));
        // Copied as unsigned char because plain char may be signed, and 0xC3 would then compare as
        // a negative number.
        std::vector<unsigned char> got(b.data, b.data + b.length);
        EXPECT_EQ(got, c.bytes) << std::hex << c.cp;
        CxStringBuffFree(&b);
    }
}

TEST(StringBuff, numbers_bytes_and_insert) {
    CxStringBuff b{};
    // The smallest value has no positive counterpart in 64 bits, so a conversion that simply
    // negates it would overflow.
    CxStringBuffAppendInt64(&b, INT64_MIN);
    CxStringBuffAppendChar(&b, ' ');
    CxStringBuffAppendUInt64(&b, 0);
    CxStringBuffAppendChar(&b, ' ');
    CxStringBuffAppendBytes(&b, "abcdef", 3);
    // The count is an upper limit: copying ends at the NUL after "xy". The literal holds only five
    // bytes, so taking all ten would read past its end.
    CxStringBuffAppendBytes(&b, "xy\0z", 10);
    EXPECT_EQ(Bytes(b), "-9223372036854775808 0 abcxy");
    CxStringBuffClear(&b);
    CxStringBuffAppendStr(&b, "ac");
    EXPECT_TRUE(CxStringBuffInsert(&b, "b", 1));
    // A position equal to the length is valid and appends; one further is refused and leaves the
    // text as it was.
    EXPECT_TRUE(CxStringBuffInsert(&b, "_", b.length));
    EXPECT_FALSE(CxStringBuffInsert(&b, "_", b.length + 1));
    EXPECT_EQ(Bytes(b), "abc_");
    CxStringBuffClear(&b);
    // EBCDIC has the minus sign at 0x60 and the digits from 0xF0 up, so -12 becomes 60 F1 F2.
    CxStringBuffAppendEbcdicInt64(&b, -12);
    EXPECT_EQ(Bytes(b), std::string("\x60\xF1\xF2"));
    // Detaching passes the block to the caller and leaves the buffer empty, so the text is freed
    // here and the buffer is not.
    char* d = CxStringBuffDetach(&b);
    EXPECT_EQ(b.data, nullptr);
    YelMemoryFree(d);
}

// A buffer's own text, or a part of it, appended or inserted into the
// buffer: the source lives in the memory that growing moves (it was read
// after being freed) and that the insertion shifts.
TEST(StringBuff, own_text_appended_or_inserted_into_itself) {
    const std::string start(700, 'a');  // past half the first block: the next append of it grows
    // Each operation looks up the buffer's data when it runs, since the address exists only after
    // the first append. In the last case offset 698 of 702 characters is "aaxy"; inserting it at 1
    // shifts the source itself by four, and the result must be one a, "aaxy", the other 699 a's
    // and "xy".
    const struct {
        const char* what;
        const char* end;  // appended to start before
        bool (*op)(CxStringBuff*);
        std::string want;
    } cases[] = {
        {"append whole", "", [](CxStringBuff* b) { return CxStringBuffAppendStr(b, b->data); }, start + start},
        {"append tail", "xy", [](CxStringBuff* b) { return CxStringBuffAppendStr(b, b->data + 2); },
         start + "xy" + start.substr(2) + "xy"},
        {"append bytes", "", [](CxStringBuff* b) { return CxStringBuffAppendBytes(b, b->data + 1, 600); },
         start + start.substr(1, 600)},
        {"insert whole at the front", "", [](CxStringBuff* b) { return CxStringBuffInsert(b, b->data, 0); },
         start + start},
        {"insert tail in the middle", "xy", [](CxStringBuff* b) { return CxStringBuffInsert(b, b->data + 698, 1); },
         "a" + std::string("aaxy") + start.substr(1) + "xy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CxStringBuff b{};
        CxStringBuffAppendStr(&b, (start + c.end).c_str());
        ASSERT_TRUE(c.op(&b));
        EXPECT_EQ(Bytes(b), c.want);
        EXPECT_EQ(b.length, static_cast<int32_t>(c.want.size()));
        CxStringBuffFree(&b);
    }
    UCharBuffer u{};
    const std::u16string units(700, u'z');
    UCharBufferAppendUStr(&u, units.c_str());
    // The source pointer is passed by value, so it goes stale if growing moves the block; the
    // append has to allow for that.
    ASSERT_TRUE(UCharBufferAppendUStr(&u, u.data));
    EXPECT_EQ(std::u16string(u.data, u.length), units + units);
    UCharBufferFree(&u);
}

TEST(UCharBuffer, detach_hands_over_the_text_and_empties_the_buffer) {
    UCharBuffer b{};
    // A buffer that never held text detaches as null, not as an empty string.
    EXPECT_EQ(UCharBufferDetach(&b), nullptr);
    UCharBufferAppendStr(&b, "n=");
    UCharBufferAppendInt32(&b, -42);
    UCharBufferAppendChar(&b, ';');
    UCharBufferAppendUInt64(&b, 7);
    UCharBufferAppendBytes(&b, "xyz", 2);
    UChar* text = UCharBufferDetach(&b);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0u);
    char* bytes = CxUStringDupUCharToStr(text);
    EXPECT_STREQ(bytes, "n=-42;7xy");
    YelMemoryFree(bytes);
    YelMemoryFree(text);
}

// A buffer that found no room is whole again once cleared: reused, it
// hands on its next text.
TEST(UCharBuffer, a_cleared_buffer_is_whole_again) {
    UCharBuffer b{};
    ASSERT_TRUE(UCharBufferAppendStr(&b, "lost"));
    // The real length is kept so that it can be put back after the failure is staged.
    const uint32_t kept = b.length;
    // Pretending to be nearly full makes the append fail at the bound without really allocating
    // gigabytes.
    b.length = UINT32_MAX / 2 - 1;  // no room left below the buffer's bound
    EXPECT_FALSE(UCharBufferAppendStr(&b, "more"));
    EXPECT_TRUE(b.failed);
    b.length = kept;
    UCharBufferClear(&b);
    ASSERT_TRUE(UCharBufferAppendStr(&b, "next"));
    // Getting the text rather than null shows that the earlier failure no longer marks the buffer.
    UChar* text = UCharBufferDetachWhole(&b);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"next");
    YelMemoryFree(text);
}

TEST(UCharBuffer, number_patterns_in_the_default_locale) {
    // Copied into a string because ICU returns a pointer to its own storage. The default locale
    // belongs to the whole process, so it must be put back at the end or later tests would format
    // differently.
    std::string saved = uloc_getDefault();
    UErrorCode st = U_ZERO_ERROR;
    uloc_setDefault("en_US", &st);
    UCharBuffer b{};
    UCharBufferAppendMillis(&b, 1234.7);
    UCharBufferAppendChar(&b, ' ');
    UCharBufferAppendNumber(&b, 2.123456789);
    UCharBufferAppendChar(&b, ' ');
    UCharBufferAppendNumber(&b, 1e40);  // longer than the usual 33 units
    char* bytes = CxUStringDupUCharToStr(b.data);
    std::string got = bytes;
    // Millis round to whole numbers without grouping (1234.7 gives 1235), and numbers keep five
    // decimals here. These 14 characters include the first digit of 1e40; its other 40 digits make
    // up the rest of the size.
    EXPECT_EQ(got.substr(0, 14), "1235 2.12346 1");
    EXPECT_EQ(got.size(), 14u + 40u);
    YelMemoryFree(bytes);
    UCharBufferFree(&b);
    uloc_setDefault(saved.c_str(), &st);
}

TEST(StringPairs, set_get_remove_and_iterate) {
    CxStringPairs t{};
    EXPECT_TRUE(CxStringPairsSet(&t, "a", "1"));
    EXPECT_TRUE(CxStringPairsSet(&t, "b", "2"));
    EXPECT_TRUE(CxStringPairsSet(&t, "c", "3"));
    // Setting a key that exists replaces its value and adds no pair; the count of 102 further down
    // depends on this.
    EXPECT_TRUE(CxStringPairsSet(&t, "b", "two"));
    bool found = false;
    EXPECT_STREQ(CxStringPairsGet(&t, "b", &found), "two");
    EXPECT_TRUE(found);
    EXPECT_EQ(CxStringPairsGet(&t, "zz", &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(CxStringPairsRemove(&t, "a"));
    EXPECT_FALSE(CxStringPairsRemove(&t, "a"));
    CxStringPairsIter it = CxStringPairsBegin(&t);
    EXPECT_STREQ(CxStringPairsIterKey(it), "c");  // the last pair filled the gap
    EXPECT_TRUE(CxStringPairsIterNextValid(it));
    it = CxStringPairsIterAdvance(it);
    EXPECT_STREQ(CxStringPairsIterKey(it), "b");
    EXPECT_FALSE(CxStringPairsIterNextValid(it));
    // Stepping past the last pair yields an iterator with a null table, which still answers a
    // request for its value with null.
    it = CxStringPairsIterAdvance(it);
    EXPECT_EQ(it.table, nullptr);
    EXPECT_EQ(CxStringPairsIterValue(it), nullptr);
    // The hundred keys are all new, so with "b" and "c" the table must hold 102 pairs however
    // often it grew.
    for (int i = 0; i < 100; ++i) CxStringPairsSet(&t, std::to_string(i).c_str(), "v");
    EXPECT_EQ(t.count, 102);
    CxStringPairsFreeAll(&t);
    EXPECT_EQ(t.count, 0);
    EXPECT_FALSE(CxStringPairsReadProps("/nonexistent", nullptr, nullptr));
}

TEST(TextFunctions, nulls_are_tolerated) {
    // Null equals nothing, not even another null: a null first argument gives 1, a null second one
    // -1.
    EXPECT_EQ(CxStrICmp(nullptr, nullptr), 1);
    EXPECT_EQ(CxStrICmp("a", nullptr), -1);
    EXPECT_EQ(CxStrICmp("ABC", "abc"), 0);
    EXPECT_EQ(CxStrNICmp("ABCd", "abcX", 3), 0);
    EXPECT_EQ(CxStrCmp(nullptr, "a"), 1);
    EXPECT_EQ(CxStrLen(nullptr), 0u);
    EXPECT_EQ(CxStrDup(nullptr), nullptr);
    EXPECT_EQ(CxStrCSpn(nullptr, "a"), -1);
    // With a null set no character stops the scan, so it covers the whole length, 3. For CxStrSpn
    // a null set accepts no character, hence 0.
    EXPECT_EQ(CxStrCSpn("abc", nullptr), 3);
    EXPECT_EQ(CxStrSpn("aab", nullptr), 0);
    EXPECT_EQ(CxStrSpn("aab", "a"), 2);
    EXPECT_EQ(CxStrStr(nullptr, "a"), nullptr);
    char buf[16] = "ab";
    EXPECT_EQ(CxStrCat(nullptr, "x"), nullptr);
    CxStrCat(buf, nullptr);
    // The limit counts the characters appended, not the size of the target: "ab" gains "cd" and
    // the rest is dropped.
    CxStrNCat(buf, "cdef", 2);
    EXPECT_STREQ(buf, "abcd");
    CxStrCpy(buf, nullptr);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(CxSprintf(buf, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buf, "7-x");
}
