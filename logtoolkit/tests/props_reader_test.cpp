// The properties file reader: bytes in, entries (or a failure) out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <map>
#include <string>

#include "CxStringPairs.h"
#include "JqtObjCfg.h"
#include "JqtReadProps.h"
#include "JqtToolkit.h"
#include "test_support.h"

using namespace fyrccl;

namespace {

using Entries = std::map<std::string, std::string>;

struct Case {
    // Doubles as the name of the file written for the case and as the label of a failure.
    const char* name;
    std::string bytes;
    bool ok;
    Entries entries;  // stored entries, also those before a failure
};

// Reads into a plain table, which JqtReadProps fills when it is given one; with a null table the
// entries go to the configuration tree instead. The pairs are copied out whether or not the read
// succeeded, so a case can also state what was stored before a failure.
Entries ReadIntoTable(const std::string& path, bool* ok) {
    CxStringPairs t{};
    CxError err{'-', 0};
    *ok = JqtReadProps(path.c_str(), &t, &err);
    // Malformed content is reported by the return value alone. The error stays untouched, since it
    // is meant for failures of the file itself.
    EXPECT_EQ(err.kind, '-');
    Entries out;
    // The map ignores the order of the pairs, and of two with the same key it keeps the later.
    for (int32_t i = 0; i < t.count; ++i) out[t.pairs[i].key] = t.pairs[i].value;
    CxStringPairsFreeAll(&t);
    return out;
}

}  // namespace

TEST(PropsReader, table_of_inputs) {
    // Some rows differ by very little. A bare key is accepted with an empty value only when the
    // file ends there; followed by a line end it fails. An "=" in the first column belongs to the
    // key, but after leading blanks it fails. Inputs with a zero byte give their length, since a
    // string built from a bare literal would stop at that byte: "x.y=1\n" is 6 bytes, "a.b" 3, the
    // zero 1 and ".c=1\n" 5, together 15.
    const Case cases[] = {
        {"simple", "a.b=c\n", true, {{"a.b", "c"}}},
        {"crlf_reads_like_lf", "a.b=1\r\nc.d = 2\r\n", true, {{"a.b", "1"}, {"c.d", "2"}}},
        {"lone_cr_ends_lines", "a.b=1\rc.d=2\r", true, {{"a.b", "1"}, {"c.d", "2"}}},
        {"colon_separator", "a.b : v\n", true, {{"a.b", "v"}}},
        {"blank_separator", "a.b  v w\n", true, {{"a.b", "v w"}}},
        {"blanks_around_equals", "a.b   =   v\n", true, {{"a.b", "v"}}},
        {"trailing_blanks_kept", "a.b=v  \n", true, {{"a.b", "v  "}}},
        {"separators_inside_value", "a.b==:x\n", true, {{"a.b", "=:x"}}},
        {"empty_value", "a.b=\n", true, {{"a.b", ""}}},
        {"comments_and_empty_lines", "# c\n! c\n   # indented\n\n\na.b=1\n\n", true, {{"a.b", "1"}}},
        {"empty_file", "", true, {}},
        {"later_value_wins", "a.b=1\na.b=2\n", true, {{"a.b", "2"}}},
        {"continuation_drops_leading_blanks", "a.b=first \\\n    second\n", true, {{"a.b", "first second"}}},
        {"continuation_then_empty_line", "a.b=x\\\n\n  y\n", true, {{"a.b", "xy"}}},
        {"continuation_right_after_separator", "a.b =\\\n  v\n", true, {{"a.b", "v"}}},
        {"continuation_at_end_of_file", "a.b=x\\\n", true, {{"a.b", "x"}}},
        {"unicode_escapes", "a.b=\\u0041\\u00e9\\U20AC\n", true, {{"a.b", "A\xC3\xA9\xE2\x82\xAC"}}},
        {"escaped_value_bytes", "a.b=\\\\ \\\" \\' \\ x\n", true, {{"a.b", "\\ \" '  x"}}},
        {"high_bytes_are_ordinary", "a.b=\xC3\xA9\n", true, {{"a.b", "\xC3\xA9"}}},
        {"escaped_key_bytes", "a\\=b\\ c\\:d.e=1\n", true, {{"a=b c:d.e", "1"}}},
        {"separator_first_on_line_is_key", "=a.b=1\n", true, {{"=a.b", "1"}}},
        {"unterminated_last_line", "a.b=v", true, {{"a.b", "v"}}},
        {"bare_key_on_last_line", "a.b", true, {{"a.b", ""}}},
        {"bare_key_then_blanks_on_last_line", "a.b   ", true, {{"a.b", ""}}},
        {"bare_key_with_line_end", "a.b\nc.d=1\n", false, {}},
        {"bare_key_then_blanks_and_line_end", "x.y=1\na.b  \n", false, {{"x.y", "1"}}},
        {"escaped_equals_in_value", "a.b=x\\=y\n", false, {}},
        {"letter_escape_in_value", "a.b=x\\ty\n", false, {}},
        {"letter_escape_in_key", "a\\x.b=1\n", false, {}},
        {"equals_after_leading_blanks", "  =x\n", false, {}},
        {"equals_first_then_line_end", "=a.b\n", false, {}},
        {"bad_hex_digit", "a.b=\\u00g1\n", false, {}},
        {"failure_keeps_earlier_entries", "a.b=1\nbad\nc.d=2\n", false, {{"a.b", "1"}}},
        // A zero byte would cut the stored text short and give another key
        // or value than the file holds.
        {"zero_byte_in_key", std::string("x.y=1\na.b\0.c=1\n", 15), false, {{"x.y", "1"}}},
        {"zero_byte_in_value", std::string("a.b=/var/log/x\0.old\n", 20), false, {}},
        {"escaped_zero_in_value", "a.b=x\\u0000y\n", false, {}},
        {"zero_byte_in_comment", std::string("# a\0b\na.b=1\n", 12), true, {{"a.b", "1"}}},
    };
    fyrtest::TempDir dir;
    for (const auto& c : cases) {
        std::string path = dir.Write(c.name, c.bytes);
        bool ok = false;
        Entries got = ReadIntoTable(path, &ok);
        EXPECT_EQ(ok, c.ok) << c.name;
        EXPECT_EQ(got, c.entries) << c.name;
    }
}

TEST(PropsReader, missing_file_reports_the_file_error) {
    CxStringPairs t{};
    CxError err{'-', 0};
    EXPECT_FALSE(JqtReadProps("/nonexistent/x.properties", &t, &err));
    EXPECT_EQ(err.kind, 'p');
    // Kind 'p' goes with an errno value: 2 is ENOENT, and 21 below is EISDIR.
    EXPECT_EQ(err.code, 2);
    // Reset so that the second check cannot pass on what the first call left behind.
    err = CxError{'-', 0};
    EXPECT_FALSE(JqtReadProps("/", &t, &err));  // a directory: the read fails
    EXPECT_EQ(err.kind, 'p');
    EXPECT_EQ(err.code, 21);
}

// Only a regular file of bounded size is read: a FIFO would block the open
// for ever, a device would never end.
TEST(PropsReader, anything_but_a_regular_file_of_bounded_size_is_an_error) {
    fyrtest::TempDir dir;
    std::string fifo = dir.path() + "/fifo.properties";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big = dir.path() + "/big.properties";
    std::ofstream(big) << "a.b=c\n";
    // Lengthens the file to 17 MiB without writing the data. The test pins only that this size is
    // refused, not where the limit lies. EFBIG shows that the size was the reason, as bad content
    // would leave the error at '-'.
    ASSERT_EQ(truncate(big.c_str(), 17 * 1024 * 1024), 0);  // sparse
    struct Case {
        std::string path;
        int code;
    } cases[] = {{fifo, EINVAL}, {"/dev/zero", EINVAL}, {big, EFBIG}};
    for (const Case& c : cases) {
        CxStringPairs t{};
        CxError err{'-', 0};
        EXPECT_FALSE(JqtReadProps(c.path.c_str(), &t, &err)) << c.path;
        EXPECT_EQ(err.kind, 'p') << c.path;
        EXPECT_EQ(err.code, c.code) << c.path;
        CxStringPairsFreeAll(&t);
    }
    // The open reports it and leaves the toolkit usable.
    CxError err{'-', 0};
    EXPECT_FALSE(JqtOpenToolkit(fifo.c_str(), &err));
    EXPECT_EQ(err.kind, 'p');
    EXPECT_EQ(err.code, EINVAL);
    // Only the result is checked, as err may still hold the FIFO's error.
    EXPECT_TRUE(JqtOpenToolkit(nullptr, &err));
    JqtCloseToolkit();
}

// Through the open: "a.b\0.c.level" would otherwise set the property "b" of
// the object "a", which the file never names.
TEST(PropsReader, open_fails_on_a_zero_byte_in_an_entry) {
    fyrtest::TempDir dir;
    std::string path = dir.Write("zero.properties", std::string("a.b\0.c.level = WARN\n", 20));
    CxError err{'-', 0};
    EXPECT_FALSE(JqtOpenToolkit(path.c_str(), &err));
    // The file could be read and only its content was refused, so no platform error is set, unlike
    // with the FIFO above.
    EXPECT_EQ(err.kind, '-');
    EXPECT_TRUE(JqtOpenToolkit(nullptr, &err));
    JqtCloseToolkit();
}

// The last dot parts the object's name from the property: "x.y.level" is "level" of "x.y". So
// ".level" has no object and "a." no property, and both fail. The plain table above takes such
// keys as "=a.b" because it does not split them.
TEST(PropsReader, keys_need_an_inner_dot_for_the_configuration_tree) {
    struct TreeCase {
        const char* bytes;
        bool ok;
    } cases[] = {
        {"a.b=1\n", true},
        {"a.b.c=1\n", true},
        {"level=1\n", false},
        {".level=1\n", false},
        {"a.=1\n", false},
    };
    fyrtest::TempDir dir;
    // The tree is shared state of the toolkit, so the lock is held from before the first tree is
    // created until the last one is destroyed.
    ASSERT_TRUE(JqtLockToolkit());
    for (const auto& c : cases) {
        // A new tree for each case, so that no entry of an earlier one is left in it.
        JqtCreateObjCfgTree();
        std::string path = dir.Write("t", c.bytes);
        EXPECT_EQ(JqtReadProps(path.c_str(), nullptr, nullptr), c.ok) << c.bytes;
        JqtDestroyObjCfgTree();
    }
    JqtCreateObjCfgTree();
    std::string path = dir.Write("t", "x.y.level = WARN\n");
    ASSERT_TRUE(JqtReadProps(path.c_str(), nullptr, nullptr));
    JqtObjCfg* node = JqtGetObjCfg("x.y");
    char* v = JqtGetObjCfgProp(node, "level", nullptr);
    EXPECT_STREQ(v, "WARN");
    // Marks a node whose settings came from the properties file.
    EXPECT_EQ(node->fromFile, 1);
    // The value is handed over to the caller and has to be freed here. The node is a counted
    // reference, given back before the tree goes.
    YelMemoryFree(v);
    JqtReleaseObjCfg(node);
    JqtDestroyObjCfgTree();
    JqtUnlockToolkit();
}
