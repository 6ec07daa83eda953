// Message identifiers at the start of message texts.
#include <gtest/gtest.h>

#include <string>

#include "CxError.h"
#include "JqtEvent.h"
#include "output/CxPWKID.h"

using namespace fyrccl;

// Checks how identifiers such as KLM0042I are recognised at the start of a message text and
// carried into events. CxPWKIDRecognize is tried first on a table of texts, then the two functions
// that return the identifier as a string to be freed, and last JqtEnsureMessageId, which formats
// an event's message and stores the identifier it begins with.
TEST(MessageIds, recognised_formats_and_lengths) {
    const struct {
        const char* text;
        // Letters, digits and the closing letter are counted as decimal places: ABCDEF123W has 6,
        // 3 and 1, hence 631. 0 means no identifier.
        int32_t format;
        const char* id;
    } cases[] = {
        {"ABCDEF123W", 631, "ABCDEF123W"},
        {"ABCDEF1234", 0, ""},
        {"ABCDE1234E rest", 541, "ABCDE1234E"},
        {"ABCDE123E", 531, "ABCDE123E"},
        {"ABCDE12I", 521, "ABCDE12I"},
        {"ABCD12345I", 451, "ABCD12345I"},
        {"ABCD1234W", 441, "ABCD1234W"},
        {"ABCD123E", 431, "ABCD123E"},
        {"ABC123456I", 361, "ABC123456I"},
        {"ABC12345W", 351, "ABC12345W"},
        {"KLM0042I", 341, "KLM0042I"},
        {"KLM0042I Counted things", 341, "KLM0042I"},
        {"KLM0042Ix", 341, "KLM0042I"},
        {"abc123E", 331, "abc123E"},
        {"ABC123i", 0, ""},
        {"ABC12", 0, ""},
        {"AB1234I", 0, ""},
        {"ABC12X4I", 0, ""},
        {"ABCDE1X3E", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        CxPWKIDResult r = CxPWKIDRecognize(c.text);
        EXPECT_EQ(r.format, c.format) << c.text;
        EXPECT_EQ(std::string(r.id), c.id) << c.text;
        EXPECT_EQ(r.length, static_cast<int32_t>(std::strlen(c.id))) << c.text;
    }
    EXPECT_EQ(CxPWKIDRecognize(nullptr).format, 0);
}

TEST(MessageIds, from_byte_and_unicode_text) {
    char* id = JqtMessageIdFromText("XYZ1234E failed");
    EXPECT_STREQ(id, "XYZ1234E");
    YelMemoryFree(id);
    // No match gives null here, not an empty string.
    EXPECT_EQ(JqtMessageIdFromText("no id here"), nullptr);
    id = JqtMessageIdFromUText(u"QRS123W x");
    EXPECT_STREQ(id, "QRS123W");
    YelMemoryFree(id);
    EXPECT_EQ(JqtMessageIdFromUText(nullptr), nullptr);
}

namespace {

// The arguments must match the message's placeholders in order and type, since they are read
// through the va_list.
void Ensure(JqtEvent* e, ...) {
    va_list args;
    va_start(args, e);
    JqtEnsureMessageId(nullptr, e, args);
    va_end(args);
}

}  // namespace

TEST(MessageIds, events_get_their_id_once) {
    JqtEvent* e = JqtEventCreate(4000, FYRCCL_TEST_BUNDLE, "count", nullptr);
    Ensure(e, int32_t{3}, u"q");
    EXPECT_STREQ(e->messageId, "KLM0042I");
    JqtEventFree(e);

    JqtEvent* plain = JqtEventCreate(4000, FYRCCL_TEST_BUNDLE, "greeting", nullptr);
    Ensure(plain, u"you");
    EXPECT_STREQ(plain->messageId, "");  // examined, nothing found
    JqtEventFree(plain);

    JqtEvent* given = JqtEventCreate(-9999, nullptr, nullptr, u"ABC123E text");
    // The text holds a valid ABC123E, so the result shows that an identifier set beforehand wins.
    JqtEventSetMessageId(given, "OWN0001I");
    Ensure(given);
    EXPECT_STREQ(given->messageId, "OWN0001I");
    JqtEventFree(given);
}
